#pragma once
// The conversation's logic (hub page 13, or a page over the hub after compose), without a window: the
// MESSAGES_MORE pages (newest first), the composer (NEW_MESSAGE), the reloads and the attachment rule.
//
// Reloads (a new-message notice, the return to the foreground, a sent message) ask for the newest page and
// merge it: the fresh page replaces the newest messages held and the older pages already loaded stay, each
// message once. Older pages are asked for with skip = the number held; one that overlaps what is held (new
// messages moved the node's offsets meanwhile) adds only what is not held yet.
//
// A send the node did not take puts its text back into an empty composer and says so in a snack bar.
//
// Lives on the UI thread; the view owns it. Coroutines check a guard before touching it again.

#include "core/bus.h"
#include "globals/cv_contact_model.h"
#include "records/cv_inbox_model.h"
#include "ui/text_controller.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

class CvChatPageState : public QObject {
    Q_OBJECT
public:
    // How close (in pixels) to the oldest end of the list asks for an older page.
    static constexpr int kLoadMoreThreshold = 100;
    static inline const QString kEndOfPage = QStringLiteral("endOfPage");

    CvChatPageState(CvInboxModel row, CvContactModel contact, QObject *parent = nullptr);
    ~CvChatPageState() override;

    // Subscribes to the main bus (once), observes the application's state and loads the newest page.
    void initState();
    // Cancels the subscriptions; later replies change nothing.
    void dispose();

    CvContactModel _contact;
    CvInboxModel inboxRow;
    // Index 0 is the newest.
    QList<CvMessageModel> messages;
    bool composing = false;
    bool loading = true;
    int lastOffset = 0;
    ui::TextController field;

    // One page from skip (0: the newest, merged as described above). tag only names the caller.
    void _loadMore(int skip, const QString &tag = QString());
    // The list reached its oldest end: one older page, unless a load is under way.
    void askOlder();
    // The composer's send: sends the trimmed text, which stays in the field (and the send off) until the node
    // has taken it; a field of only blanks is cleared and nothing is sent.
    void _handleSubmitted(const QString &text);
    QCoro::Task<void> _send(QString text);
    Qt::ApplicationState lastLifecycleState() const { return m_lifecycle; }
    void didChangeAppLifecycleState(Qt::ApplicationState state);

    // Where a message's picture comes from.
    struct Attachment {
        enum class Kind { None, Fetch, Refused };
        Kind kind = Kind::None;
        QUrl url; // Fetch only
    };
    // An absolute http(s) address is fetched; a path beginning with "/" is taken from the central service;
    // any other address (another scheme, a bare name) is refused.
    static Attachment attachmentOf(const CvMessageModel &message);

    int loadsStarted() const { return m_loadsStarted; }
    // Loads that have ended, whatever their outcome (tests wait for these).
    int loadsFinished() const { return m_loadsFinished; }

Q_SIGNALS:
    // The messages changed; those from firstChanged on (by index) are new or moved.
    void messagesChanged(int firstChanged);
    // composing or loading changed.
    void changed();

private:
    QCoro::Task<void> runLoad(int skip);
    QCoro::Task<void> loadOnce(int skip);
    void applyPage(int skip, const QList<CvMessageModel> &page);
    void onMainBus(const QString &message);
    void reload();
    void setLoading(bool on);
    void updateComposing();

    Subscription m_mainBus;
    bool m_disposed = false;
    bool m_sending = false;
    bool m_lifecycleObserved = false;
    Qt::ApplicationState m_lifecycle = Qt::ApplicationActive;
    int m_loadsStarted = 0;
    int m_loadsFinished = 0;
};
