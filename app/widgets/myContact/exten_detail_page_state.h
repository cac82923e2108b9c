#pragma once
// The extension detail page's logic, without a window: which controls its viewer gets, and the requests to
// the node behind them (rename, public, delete or remove from the list, block, the avatar's upload). A
// successful rename, public change, delete or removal asks the page to close with "reload".
//
// The record is the opener's own (a shared ExtensionModel), so the changes made to it (public, blocked) are
// seen by the list too. The node is the one selected when the page opened; the session is read as each
// request goes out. One request at a time: while one runs the others are refused.

#include "widgets/myContact/extensions_context.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <memory>

class ExtensionModel;
class SipJoinModel;

class ExtenDetailPageState : public QObject {
    Q_OBJECT
public:
    static inline const QString kReload = QStringLiteral("reload");

    // Which controls a viewer gets.
    struct Controls {
        bool upload = false;
        bool nameField = false;     // otherwise the name as plain text
        bool deleteCard = false;    // otherwise "Remove from list"
        bool publicBox = false;
        bool operator==(const Controls &) const = default;
    };
    static Controls controlsFor(bool admin, bool own);

    // exten: null shows an empty record. context: the opener's; its selected node is kept.
    ExtenDetailPageState(std::shared_ptr<ExtensionModel> exten, ExtensionsContext context, QObject *parent = nullptr);

    const ExtensionModel &extension() const { return *m_exten; }
    Controls controls() const { return controlsFor(m_admin, m_own); }
    bool viewerIsAdmin() const { return m_admin; }
    bool viewerIsOwner() const { return m_own; }
    QString title() const { return m_title; }
    QString shownName() const { return m_shownName; }
    QString blockText() const;
    QString deleteText() const;
    bool isPublic() const;
    // The confirmation asked before a delete or removal, and its answer that goes ahead.
    QString deleteQuestion() const;
    QString deleteAnswer() const;
    // A request to the node runs: block, delete and public take no second press meanwhile.
    bool isBusy() const { return m_busy; }

    // The name as the field should show it (trimmed); renames when it is new, not empty and nothing runs.
    QCoro::Task<QString> rename(QString typed);
    QCoro::Task<void> toggleBlock();
    QCoro::Task<void> setPublic(bool on);
    QCoro::Task<void> deleteOrRemove();
    // Uploads the picture at path; true when the node took it.
    QCoro::Task<bool> uploadAvatar(QString path);
    // A new picture was taken: the image cache lets the old one go.
    void pictureReplaced();

    // The node's address of the extension's picture (what the upload replaces), and where it is shown from.
    QString avatarAddress() const;
    QCoro::Task<std::optional<QString>> avatarPicture() const;

Q_SIGNALS:
    // The labels, the busy state or the public box changed.
    void changed();
    // A request to the node came back.
    void requestFinished(const QString &type, bool ok);
    void closeRequested(const QVariant &result);

private:
    QCoro::Task<bool> nodeRequest(QString type, QString member, QString value);
    void setBusy(bool on);
    QString sessionUsername() const;
    QString sessionId() const;

    std::shared_ptr<ExtensionModel> m_exten;
    ExtensionsContext m_context;
    std::shared_ptr<SipJoinModel> m_join;
    QString m_nodeAddress;
    QString m_title;
    QString m_shownName;
    bool m_admin = false;
    bool m_own = false;
    bool m_busy = false;
};
