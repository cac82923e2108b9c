#pragma once
// The node users page's logic (hub page 8, "Users"), without a window: the rows it draws from the users
// list of its context, loading them from the node (MORE_USERS), the main-bus actions and the app's resume,
// and the pages it opens (a user's detail and from there the edit form, the add form, the extension search).
//
// The rows live in the context's users list, which the hub keeps from one page to the next: a new page first
// shows what an earlier one left there. Loads are not serialised; each clears and refills the same list, the last reply wins. A load
// whose request fails puts the rows back it found (unless another load refilled the list meanwhile) and says
// so, so a failure never looks like a node without users.
//
// Lives on the UI thread; the view owns it. Work started here goes on when the page closes; only the steps
// that touch the page check a guard first.

#include "core/bus.h"
#include "widgets/hub_pages.h"

#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class CvUserModel;
class MoreCvUsersModel;
class SessionModel;
class SipJoinModel;
class SipModel;

class CvUsersPageState : public QObject {
    Q_OBJECT
public:
    // Wider windows show the list in a column this wide.
    static constexpr int kListWidth = 430;
    // A subtitle longer than this is cut and ends in "...".
    static constexpr int kSubtitleLength = 30;
    static inline const QString kReload = QStringLiteral("reload");
    static inline const QString kEdit = QStringLiteral("edit");
    static inline const QString kNoNetwork = QStringLiteral("502: No network connection!");
    static inline const QString kLoadFailed = QStringLiteral("Unable to load users.");
    static constexpr int kNoNetworkMs = 4000;

    struct Row {
        std::shared_ptr<CvUserModel> user;
        QString title;     // "Me", the name, or "Unknown"
        QString subtitle;  // the extension numbers; empty: no subtitle
        QString avatarUrl; // the picture's address on the uploads service
        bool operator==(const Row &) const = default;
    };

    // Of the context: join is the node whose users are listed (kept as it was handed), users the list the rows
    // live in, session the signed-in user (its row reads "Me"); sip is kept and not used.
    explicit CvUsersPageState(const HomePageContext &context, QObject *parent = nullptr);
    ~CvUsersPageState() override;

    // Subscribes to the main bus and the application's state, then loads (a second later when the page was
    // handed no node).
    void initState();
    // Cancels the subscriptions; later results no longer touch the page.
    void dispose();
    bool isShown() const { return !m_disposed; }

    // The wait before the first load of a page that was handed no node; tests shorten it.
    std::chrono::milliseconds firstLoadDelay{1000};

    QString titleFor(const CvUserModel &user) const;
    static QString subtitleFor(const CvUserModel &user);
    static QString avatarAddress(const QString &username);
    QList<Row> rows() const;
    // Whether a load is waiting for the node.
    bool loading() const { return m_loadsRunning > 0; }
    // The picture to show for address, as the image cache found it; nothing without one.
    QCoro::Task<std::optional<QString>> picture(QString address) const { return m_live.pictureOf(std::move(address)); }
    int loadsStarted() const { return m_loadsStarted; }
    std::shared_ptr<SipJoinModel> node() const { return m_sipj; }
    std::shared_ptr<SessionModel> session() const { return m_session; }

    void _loadMoreHttp();
    QCoro::Task<void> _showJoinsPage();

    // The row's information button: the detail, and from its "edit" the edit form; "reload" from either
    // loads again.
    QCoro::Task<void> openDetail(std::shared_ptr<CvUserModel> user);
    QCoro::Task<void> openSearch();
    QCoro::Task<void> openAdd();

    void didChangeAppLifecycleState(Qt::ApplicationState state);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> runLoad();
    void onMainBus(const QString &message);
    void redraw();

    // The context's list, or one of the page's own when it was handed none.
    const std::shared_ptr<MoreCvUsersModel> &usersList();

    std::shared_ptr<SipJoinModel> m_sipj;
    std::shared_ptr<SipModel> m_sip;
    SignedInContext m_live; // the selection as it is now, the buses
    std::shared_ptr<SessionModel> m_session;
    std::shared_ptr<MoreCvUsersModel> m_users;
    Subscription m_mainBus;
    bool m_disposed = false;
    bool m_lifecycleObserved = false;
    Qt::ApplicationState m_lifecycle = Qt::ApplicationActive;
    int m_loadsStarted = 0;
    int m_loadsRunning = 0;
};
