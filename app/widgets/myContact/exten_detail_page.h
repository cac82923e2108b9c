#pragma once
// One extension of the selected node with the actions its viewer may take: its own user and the node's
// administrators upload its avatar and rename it; everybody blocks or unblocks it as a caller; an
// administrator deletes it or marks it public, everybody else removes it from their list. A successful
// rename, public change, delete or removal closes the page with "reload".
//
// The record shown is the caller's own (a shared ExtensionModel), so the changes the page makes to it
// (public, blocked) are seen by the list too.
//
// Controls by objectName: "uploadButton", "nameField", "shownName", "blockCard", "deleteCard",
// "removeCard", "publicBox", "chatButton", "callButton".

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <memory>

class ExtensionModel;
class SipJoinModel;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace ui {
class Avatar;
}

class ExtenDetailPage : public QWidget {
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

    explicit ExtenDetailPage(std::shared_ptr<ExtensionModel> exten, QWidget *parent = nullptr);

    bool viewerIsAdmin() const { return m_admin; }
    bool viewerIsOwner() const { return m_own; }
    QString shownName() const { return m_shownName; }
    QString blockText() const;

    // The name field lost the focus: trims it and renames when it holds a new, non-empty name.
    QCoro::Task<void> _onNameEdited();
    QCoro::Task<void> _toggleBlock();
    QCoro::Task<void> _setPublic(bool on);
    // Delete (administrators) or remove from the list (others), once the user confirms.
    QCoro::Task<void> _deleteOrRemove(bool confirmed = false);
    // Picks a picture and uploads it; true when the node took it.
    QCoro::Task<bool> _showCvPickerMacOs();
    QCoro::Task<bool> _uploadAvatarCv(QString path);

    QLineEdit *nameField() const { return m_nameField; }
    QPushButton *blockCard() const { return m_blockCard; }
    QPushButton *deleteOrRemoveCard() const { return m_deleteCard; }
    QCheckBox *publicBox() const { return m_public; }
    QPushButton *uploadButton() const { return m_upload; }
    // The node's address of the extension's picture (what the upload replaces).
    QString avatarAddress() const;
    ui::Avatar *avatar() const { return m_avatar; }
    // A request to the node runs: the block, delete and public controls take no second press meanwhile.
    bool isBusy() const { return m_busy; }

Q_SIGNALS:
    // A request the page sent came back (for tests and the busy state).
    void requestFinished(const QString &type, bool ok);

private:
    QCoro::Task<bool> nodeRequest(QString type, QString member, QString value);
    void closeWithReload();
    void refreshAvatar();
    void setBusy(bool on);

    std::shared_ptr<ExtensionModel> m_exten;
    std::shared_ptr<SipJoinModel> m_join;
    QString m_nodeAddress;
    QString m_shownName;
    bool m_admin = false;
    bool m_own = false;
    bool m_busy = false;

    ui::Avatar *m_avatar = nullptr;
    QLineEdit *m_nameField = nullptr;
    QPushButton *m_upload = nullptr;
    QPushButton *m_blockCard = nullptr;
    QPushButton *m_deleteCard = nullptr;
    QCheckBox *m_public = nullptr;
};
