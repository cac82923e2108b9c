#pragma once
// The chat inbox's logic (hub page 2), without a window: the INBOX_MORE load from the selected node (ping
// first, the node's keys fetched once when missing), the rows as data the view draws, the row tap that opens
// a conversation, the compose flow, and the reloads (main bus, return to the foreground).
//
// Loads may overlap (a bus reload while one runs); each reply is applied whole when it arrives, so the last
// reply decides the rows.
//
// Lives on the UI thread; the view owns it. Coroutines check a guard before touching it again.

#include "globals/cv_contact_model.h"
#include "records/cv_inbox_model.h"
#include "widgets/chat/chat_node.h"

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

    // context: the node and the user the inbox loads for, the buses, the image cache.
    explicit CvChatInbox2PageState(HomePageContext context, QObject *parent = nullptr);
    ~CvChatInbox2PageState() override;

    // Subscribes to the main bus (once), observes the application's state and loads.
    void initState();
    // Cancels the subscriptions; later replies change nothing.
    void dispose();

    QList<CvInboxModel> rows;
    bool loading = true;
    Qt::ApplicationState lastLifecycleState() const { return m_screen.lastLifecycleState(); }
    void didChangeAppLifecycleState(Qt::ApplicationState state) { m_screen.lifecycleChanged(state); }
    // The picture of a row's avatar address (rowsShown), as the image cache found it.
    QCoro::Task<std::optional<QString>> picture(QString address) const { return m_screen.picture(std::move(address)); }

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
    void onMainBus(const QString &action);

    chat::ChatScreen m_screen;
    bool m_disposed = false;
    int m_loadsStarted = 0;
};
