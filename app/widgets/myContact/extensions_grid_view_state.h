#pragma once
// The extensions page's logic (hub page 0), without a window: the two system entries, loading the user's
// extensions from the selected node, the default join for a user without nodes, the main-bus actions, the
// selection rule (911 sheet, dial, or the AI assistant), the emergency notice, the layout switch and the
// pages it opens (search, keypad, detail).
//
// The extension lists, the selected node and account and the session come from the context the hub hands
// it (ExtensionsContext); the lists outlive the page and the node link changes them in place (presence) or
// replaces them (a pushed list). The view is told to redraw through changed(); it finds what changed itself.
// Presence comes in floods (a node may push thousands of CONTACT_STATUS a second): a notice that names its
// extension redraws only that extension's tiles (tilesChanged()), one that does not redraws them all; both
// are coalesced to at most one redraw per kPresenceRefreshInterval, which shows the statuses as they stand
// then, the last one of each extension. Every other change redraws at once.
//
// Lives on the UI thread; the view owns it. Coroutines started here check a guard before touching it again.

#include "core/bus.h"
#include "widgets/myContact/extensions_context.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

class ExtensionModel;

class ExtensionsGridViewState : public QObject {
    Q_OBJECT
public:
    static inline const QString kGrid = QStringLiteral("grid");
    static inline const QString kList = QStringLiteral("list");
    static inline const QString kEmergencyNumber = QStringLiteral("911");

    explicit ExtensionsGridViewState(ExtensionsContext context, QObject *parent = nullptr);
    ~ExtensionsGridViewState() override;

    // Subscribes to the main bus and the application's state, rebuilds the system entries, then loads the
    // user's extensions (or runs the default join first when no node is selected).
    void initState();
    // Cancels the subscriptions; later replies change nothing.
    void dispose();
    bool isShown() const { return !m_disposed; }

    // One display frame: presence updates redraw at most once in this time.
    static constexpr std::chrono::milliseconds kPresenceRefreshInterval{16};

    // The delay of the default join; tests shorten it.
    std::chrono::milliseconds defaultJoinDelay{1000};

    // "911" and "100" "Support" on the selected node (the default join host when none is selected).
    void fillSystemEntries();
    // The user's extensions from the selected node; one request per call, the last reply wins.
    void _loadMoreMyContactExtensionsHttp();
    QCoro::Task<void> _showJoinsPage();

    enum class Selection { EmergencySheet, Dialled, AiChat };
    // What a tap on ext does; starts the dial (not awaited) or posts "action=show_ai_chat".
    Selection onSelectDone(std::shared_ptr<ExtensionModel> ext);

    static bool isReachable(const ExtensionModel &ext);
    // nodeHost: the selected node's, which keeps the pictures of extensions without a user.
    static QString avatarAddress(const ExtensionModel &ext, const QString &nodeHost);
    enum class Band { Hold, Blocked, Plain };
    static Band bandFor(const ExtensionModel &ext);

    bool isGrid() const;
    void toggleLayout();

    const ExtensionsContext &context() const { return m_context; }
    QString nodeHost() const;
    // The lists as they stand now (empty when the context has none).
    QList<std::shared_ptr<ExtensionModel>> systemEntries() const;
    QList<std::shared_ptr<ExtensionModel>> userEntries() const;

    // "Dial 911": the notice to the front desk, then the telephone link, whatever the notice's outcome.
    QCoro::Task<void> _http911Notifiy();
    QCoro::Task<void> openSearch();
    QCoro::Task<void> openKeypad();
    // The list row's information button; a "reload" result reloads the list.
    QCoro::Task<void> openDetail(std::shared_ptr<ExtensionModel> ext);

    void didChangeAppLifecycleState(Qt::ApplicationState state);
    Qt::ApplicationState lastLifecycleState() const { return m_lifecycle; }

    int loadsStarted() const { return m_loadsStarted; }

Q_SIGNALS:
    void changed();
    // Presence changed the records of these numbers only (changed() covers every record).
    void tilesChanged(const QSet<QString> &numbers);
    // The view shows the emergency notice sheet.
    void emergencySheetRequested();

private:
    QCoro::Task<void> runLoad();
    void onMainBus(const QString &message);
    // changed() now; a presence redraw still due is covered by it.
    void redraw();
    // A redraw within kPresenceRefreshInterval of the last one, once for every update until then: of the
    // numbers' tiles, or of all of them when a notice named none.
    void presenceChanged(const QString &number);
    void presenceDue();

    ExtensionsContext m_context;
    Subscription m_mainBus;
    bool m_disposed = false;
    bool m_lifecycleObserved = false;
    Qt::ApplicationState m_lifecycle = Qt::ApplicationActive;
    int m_loadsStarted = 0;
    QTimer m_presenceRefresh;
    QElapsedTimer m_sinceRedraw;
    QSet<QString> m_presenceNumbers;
    bool m_presenceAll = false;
};
