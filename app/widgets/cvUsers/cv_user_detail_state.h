#pragma once
// A node user's detail, without a window: which controls the viewer gets (an administrator edits and removes
// users; anybody but the user blocks or unblocks them), and the administrator's requests on that user:
// remove the user, block or unblock, delete one of the user's extensions. Each is one encrypted request to
// the user's node whose reply "statusCode" 200 means done.
//
// Removing the user and deleting an extension ask first. A removal or a block change that the node took
// closes the page with "reload" (the list then loads again); a deleted extension leaves the record the list
// shares with the page and its row goes. A request the node refuses or does not answer changes nothing and
// says so in a snack bar. While a request of one button runs that button sends no second one.
//
// Lives on the UI thread; the view owns it. A request still running when the page closes goes on; its
// closing and redrawing steps are skipped then.

#include "core/json_util.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>

class CvUserModel;
class SessionModel;
class SipJoinModel;

class CvUserDetailPageState : public QObject {
    Q_OBJECT
public:
    static inline const QString kReload = QStringLiteral("reload");
    static inline const QString kEdit = QStringLiteral("edit");

    // Who sees what.
    struct Controls {
        bool edit = false;     // "Edit"
        bool block = false;    // "Block this Caller" / "Unblock this Caller"
        bool remove = false;   // "Remove this user"
        bool operator==(const Controls &) const = default;
    };
    static Controls controlsFor(bool admin, bool own);

    // The requests, one in flight per kind (per extension for deletes).
    enum class Request { DeleteUser, Block, DeleteExtension };

    // user on node; session is the signed-in user the requests name as the administrator (or the blocker).
    CvUserDetailPageState(std::shared_ptr<CvUserModel> user, std::shared_ptr<SipJoinModel> node, std::shared_ptr<SessionModel> session,
                          QObject *parent = nullptr);
    ~CvUserDetailPageState() override;

    std::shared_ptr<CvUserModel> user() const { return m_user; }
    std::shared_ptr<SipJoinModel> node() const { return m_sipj; }
    // The node's own node user is an administrator; the shown user is the signed-in one.
    bool viewerIsAdmin() const;
    bool showsSelf() const;
    Controls controls() const { return controlsFor(viewerIsAdmin(), showsSelf()); }

    QString shownName() const;  // the name, or "Unknown"
    QString blockText() const;
    QStringList extensionNumbers() const;
    QString avatarUrl() const;

    bool isBusy(Request request, const QString &number = {}) const;

    // "Edit": closes the page with "edit".
    void edit();
    // Each asks first unless confirmed; true when the node took it.
    QCoro::Task<bool> _adminDeleteUser(bool confirmed = false);
    QCoro::Task<bool> _blockCaller();
    QCoro::Task<bool> _deleteUserExtension(QString number, bool confirmed = false);

    void dispose() { m_disposed = true; }

Q_SIGNALS:
    void changed();
    // The view closes the page with this value.
    void closeRequested(const QString &value);

private:
    QCoro::Task<bool> send(QString key, Json body, QString failure);
    QString sessionUsername() const;
    QString sessionId() const;
    bool start(const QString &key);
    void finish(const QString &key);

    std::shared_ptr<CvUserModel> m_user;
    std::shared_ptr<SipJoinModel> m_sipj;
    std::shared_ptr<SessionModel> m_session;
    QSet<QString> m_running;
    bool m_disposed = false;
};
