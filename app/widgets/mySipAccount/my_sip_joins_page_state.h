#pragma once
// The joins page's logic, without a window: which nodes are listed under JOINED and AVAILABLE (the order of
// Globals::sip_joins), the default join of a first opening, a tap on a row (join the node, select it and tell
// the hub "action=joined"), the row menu (its buttons follow the node's status and whether it answers), the
// menu's Disconnect / Connect / Remove, and the join request to the central service with its host-name check.
//
// The page owns no data: every record lives in Globals::sip_joins and every operation is one of
// SipJoinModel's. Nothing stops overlapping actions (a second tap while a join waits for the node); each acts
// on the record it was handed.
//
// Lives on the UI thread; the view owns it. Work started here goes on to its end when the page closes (a join
// is not given up halfway); only the steps that touch the page check a guard first, so a closed page changes
// nothing and is never drawn again.

#include "globals/bus.h"
#include "ui/text_controller.h"

#include <QList>
#include <QObject>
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

    // One row: what it shows, and the record a tap or its menu acts on.
    struct Row {
        std::shared_ptr<SipJoinModel> record;
        QString title;   // the node's name, or its host name when it has none
        QString logoUrl; // the node's picture (SipJoinModel::logourl)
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

    explicit MySIPJoinsPageState(QObject *parent = nullptr);
    ~MySIPJoinsPageState() override;

    // Subscribes to the main bus, then files and joins the default node (no join yet) or loads the joins.
    void initState();
    // Ends the subscription; later results no longer touch the page.
    void dispose();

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

    // A tap on a row: joins the node and, when it is reachable and accepted, makes it the working node and
    // tells the hub. Failures end in a snack bar (or, when the second reachability test fails, in nothing).
    QCoro::Task<void> _onTapShowExtensions(std::shared_ptr<SipJoinModel> record);
    void tapRow(const Row &row);

    // The row menu's buttons for the record (after reachability tests and a reload of the joins); nothing
    // when the node answered the first test but not the second (no menu then).
    QCoro::Task<std::optional<RowMenu>> _onTapShowMoreMenu(std::shared_ptr<SipJoinModel> record);
    // The buttons. Connect answers whether the sheet closes (the node is connected now).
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

private:
    void onMainBus(const QString &message);
    void redraw();

    Subscription m_mainBus;
    bool m_disposed = false;
};

Q_DECLARE_METATYPE(MySIPJoinsPageState::MenuButton)
