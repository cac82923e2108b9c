#pragma once
// The joins page's logic, without a window: which nodes are listed under JOINED and AVAILABLE (the order of
// Globals::sip_joins), the default join of a first opening, a tap on a row (join the node, select it and tell
// the hub "action=joined"), the row menu (its buttons follow the node's status and whether it answers), the
// menu's Disconnect / Connect / Remove, and the join request to the central service with its host-name check.
//
// The page owns no data: every record lives in Globals::sip_joins and every operation is one of
// SipJoinModel's. A load of the joins (the row menu's own, the hub's) replaces every record, so a row's
// actions look up the node's record of the moment by its host name instead of keeping the one the row was
// drawn from: a join of a replaced record would change nothing that is stored or reported. One action runs
// per node at a time; taps and menu presses on a node that is busy do nothing (the row shows it).
//
// Lives on the UI thread; the view owns it. Work started here goes on to its end when the page closes (a join
// is not given up halfway); only the steps that touch the page check a guard first, so a closed page changes
// nothing and is never drawn again.

#include "core/bus.h"
#include "ui/text_controller.h"
#include "widgets/hub_pages.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class SipJoinModel;
class SipModel;

class MySIPJoinsPageState : public QObject {
    Q_OBJECT
public:
    // Wider windows show the list in a column this wide, the rest of the width left empty.
    static constexpr int kListWidth = 430;

    // One row: what it shows, and the record it was drawn from (its actions act on the node's current one).
    struct Row {
        std::shared_ptr<SipJoinModel> record;
        QString title;   // the node's name, or its host name when it has none
        QString logoUrl; // the node's picture (SipJoinModel::logourl)
        bool busy = false; // an action on the node is under way
        bool operator==(const Row &) const = default;
    };
    struct Section {
        QString heading; // "JOINED" or "AVAILABLE"
        QList<Row> rows;
    };

    enum class MenuButton {
        Disconnect,
        Connect,
        Remove,            // a node that answers: disconnected first, then removed
        RemoveUnreachable, // a node that does not answer: only removed
    };
    struct RowMenu {
        QList<MenuButton> buttons;
        bool trailingSpace = false; // 20 of empty space after the buttons
        bool operator==(const RowMenu &) const = default;
    };
    static QString buttonText(MenuButton button);

    // context: the buses the page listens to and tells, the image cache for the nodes' logos.
    explicit MySIPJoinsPageState(HomePageContext context, QObject *parent = nullptr);
    ~MySIPJoinsPageState() override;

    // Subscribes to the main bus, then files and joins the default node (no join yet) or loads the joins.
    void initState();
    // Ends the subscription; later results no longer touch the page.
    void dispose();
    // The picture of a logo address, as the image cache found it.
    QCoro::Task<std::optional<QString>> picture(QString address) const { return m_context.live.pictureOf(std::move(address)); }

    bool loading = false;
    // The join-request sheet's host-name field; it keeps what was typed while the page lives.
    ui::TextController hostName;

    // What the page draws now (a section without rows is left out).
    QList<Section> sections() const;
    bool isEmpty() const;
    // Run by every draw of the add button: a selected node that is no longer approved stops being selected.
    void _buildFloatingActionButtons();

    void _attachStreamListener();
    void _reload();
    QCoro::Task<void> _assignDefaultExtensionIfNeeded();

    // Whether an action on the node runs now (a second one would do nothing).
    bool isBusy(const QString &hostname) const;

    // A tap on a row: joins the node and, when it is reachable and accepted, makes it the working node and
    // tells the hub. Failures end in a snack bar (or, when the second reachability test fails, in nothing).
    QCoro::Task<void> _onTapShowExtensions(std::shared_ptr<SipJoinModel> record);
    void tapRow(const Row &row);

    // The row menu's buttons for the node (after reachability tests and a reload of the joins); nothing when
    // the node answered the first test but not the second, when it is no longer listed after the reload, or
    // while another action on it runs (no menu then).
    QCoro::Task<std::optional<RowMenu>> _onTapShowMoreMenu(std::shared_ptr<SipJoinModel> record);
    // The buttons, each on the node's current record. Connect answers whether the sheet closes (the node is
    // connected now).
    QCoro::Task<void> disconnectNode(std::shared_ptr<SipJoinModel> record);
    QCoro::Task<bool> connectNode(std::shared_ptr<SipJoinModel> record);
    QCoro::Task<void> removeNode(std::shared_ptr<SipJoinModel> record, bool reachable);
    QCoro::Task<bool> _retryJoin(std::shared_ptr<SipJoinModel> record);

    // The join-request sheet: the host text it opens with (the default join host when there is no join yet).
    void _BSMAddWithTextInput();
    // The message shown under the host field, or nothing when the text is a host name or domain.
    static std::optional<QString> validateHostName(const QString &text);
    // "Submit Join Request" with a valid field: REQUEST_TO_JOIN for the trimmed text, on the next turn.
    QCoro::Task<void> submitJoinRequest();

    void _showSnackBar(const QString &text);

Q_SIGNALS:
    // Something the view draws changed.
    void changed();
    // An action on the node began or ended (the view marks its row without drawing the list again).
    void busyChanged(const QString &hostname, bool busy);

private:
    class BusyNode;

    void onMainBus(const QString &message);
    void redraw();
    // The record Globals::sip_joins holds now for the node of record; nothing when it is no longer listed.
    static std::shared_ptr<SipJoinModel> current(const std::shared_ptr<SipJoinModel> &record);

    HomePageContext m_context;
    Subscription m_mainBus;
    bool m_disposed = false;
    QSet<QString> m_busy; // host names of the nodes with an action under way
};

Q_DECLARE_METATYPE(MySIPJoinsPageState::MenuButton)
