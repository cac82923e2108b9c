#pragma once
// The chat inbox's logic (hub page 2), without a window: the INBOX_MORE load from the selected node (ping
// first, the node's keys fetched once when missing), the rows as data the view draws, the row tap that opens
// a conversation, the compose flow, and the reloads (main bus, return to the foreground).
//
// Loads may overlap (a bus reload while one runs); each reply is applied whole when it arrives, so the last
// reply decides the rows.
//
// Lives on the UI thread; the view owns it. Coroutines check a guard before touching it again.

#include "core/bus.h"
#include "globals/cv_contact_model.h"
#include "records/cv_inbox_model.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

class CvChatInbox2PageState : public QObject {
    Q_OBJECT
public:
    // Who the row is with: the addressee of the user's own rows, the sender of the others.
    struct Peer {
        QString username;
        QString name;
    };
    static Peer peerOf(const CvInboxModel &row);

    // What one row shows.
    struct Row {
        QString title;          // the peer's display name
        QString timeText;       // time-ago of the row, empty when its time does not parse
        QString subtitle;       // the last message
        QString avatarAddress;  // the picture probed for the avatar
        bool operator==(const Row &) const = default;
    };
    static Row rowFor(const CvInboxModel &row, const QDateTime &now);
    QList<Row> rowsShown(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;

    explicit CvChatInbox2PageState(QObject *parent = nullptr);
    ~CvChatInbox2PageState() override;

    // Subscribes to the main bus (once), observes the application's state and loads.
    void initState();
    // Cancels the subscriptions; later replies change nothing.
    void dispose();

    QList<CvInboxModel> rows;
    bool loading = true;
    Qt::ApplicationState lastLifecycleState() const { return m_lifecycle; }
    void didChangeAppLifecycleState(Qt::ApplicationState state);

    // One load of the first page (the inbox has no further paging). Never throws.
    QCoro::Task<void> _loadMore();
    // A tap: the conversation with the row's peer becomes the hub's, then "action=show_chat_page".
    void tapRow(int index);
    // The compose screen; a chosen recipient opens a conversation over the hub.
    QCoro::Task<void> _doCompose();

    int loadsStarted() const { return m_loadsStarted; }

Q_SIGNALS:
    void changed();

private:
    void onMainBus(const QString &message);

    Subscription m_mainBus;
    bool m_disposed = false;
    bool m_lifecycleObserved = false;
    Qt::ApplicationState m_lifecycle = Qt::ApplicationActive;
    int m_loadsStarted = 0;
};
