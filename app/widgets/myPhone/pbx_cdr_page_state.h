#pragma once
// The call records page's logic, without a window: the Recent / Missed / All tabs, the CDR_MORE loads the
// page sends to the selected node itself, the All tab's paging, the rows as data the view draws (and tests
// compare), redial, the dial pad and the main-bus actions.
//
// Loads overlap when the user changes tab or pages while one runs: each load takes a generation number and
// only the newest one's reply touches the rows, so two tabs' records never mix. The loading flag stands for
// the newest load.
//
// Lives on the UI thread; the view owns it. Coroutines started here check a guard before touching it again,
// so a page closed mid-load changes nothing.

#include "core/bus.h"
#include "widgets/hub_pages.h"
#include "widgets/myPhone/pbx_cdr_model.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

class PBXCDRPageState : public QObject {
    Q_OBJECT
public:
    enum Tab { Recent = 0, Missed = 1, All = 2 };
    enum class RowIcon { Forwarded, Callback, Missed };

    // What one row shows.
    struct Row {
        QString title;          // the other party
        bool answered = false;  // black title, green icon and a duration; red otherwise
        bool outgoing = false;
        QString timeText;       // time-ago of the call, empty when its date does not parse
        QString durationText;   // answered calls only
        RowIcon icon = RowIcon::Missed;
        QString avatarAddress;  // the picture asked of the image probe
        bool operator==(const Row &) const = default;
    };

    // context: the node the records come from, the account redials go out on, the session, the buses.
    PBXCDRPageState(QString ownExtension, HomePageContext context, QObject *parent = nullptr);
    ~PBXCDRPageState() override;

    // Subscribes to the main bus (once) and loads the Recent tab.
    void initState();
    // Cancels the subscription; later replies change nothing.
    void dispose();

    QList<PBXCDRModel> records;
    bool loading = false;
    QString searchText;
    int pageCount = 0;
    int total = 0;
    int pageNumber = 0;
    QString ownExtension;
    int tabIndex = Recent;

    void _loadRecentsOrMissed(const QString &g);
    void _loadAllPage(int pagenum);
    // Nothing while a load runs; else the current tab again (All from page 1).
    void _reload();
    void _handleTab(int index);
    void _handlePageUp();
    void _handlePageDown();

    bool showPaging() const { return tabIndex == All && total > 0 && pageCount > 1; }
    bool showBackButton() const { return showPaging() && pageNumber > 1; }
    bool showForwardButton() const { return showPaging() && pageNumber < pageCount; }

    // node: the selected node, whose extension pictures a number without a user name shows.
    static Row rowFor(const PBXCDRModel &record, const QString &ownExtension, const QDateTime &now,
                      const std::shared_ptr<SipJoinModel> &node = nullptr);
    QList<Row> rows(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
    // The address of the other party's picture (see the view for who fetches it).
    static QString avatarAddress(const PBXCDRModel &record, bool outgoing, const std::shared_ptr<SipJoinModel> &node);
    // The picture of an avatar address, as the image cache found it.
    QCoro::Task<std::optional<QString>> picture(QString address) const { return m_context.live.pictureOf(std::move(address)); }
    // calldate read as UTC; empty when it does not parse.
    static QString timeText(const QString &calldate, const QDateTime &now);

    // A tap on the row at index. Never throws; its failures go to the home bus or a snack bar.
    QCoro::Task<void> redial(PBXCDRModel record);
    void tapRow(int index);
    // The floating dial pad: the keypad's number is dialled.
    QCoro::Task<void> _handleDisplayDialpad();
    QCoro::Task<void> _handleShowUsers();
    QCoro::Task<void> _handleShowExtensions();

    quint64 generation() const { return m_generation; }

Q_SIGNALS:
    // Something the view draws changed.
    void changed();

private:
    enum class LoadKind { RecentsOrMissed, AllPage };
    QCoro::Task<void> runLoad(LoadKind kind, QString g, int pagenum, quint64 generation);
    void finishLoad(quint64 generation);
    void onMainBus(const QString &message);

    void tellHub(const QString &action, const bus::Params &params = {}) const;
    QString sessionUsername() const;

    HomePageContext m_context;
    Subscription m_mainBus;
    quint64 m_generation = 0;
    bool m_disposed = false;
};
