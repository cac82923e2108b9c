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

#include "widgets/myContact/exten_detail_page_state.h"

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <memory>

class ExtensionModel;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {
class Avatar;
}

// The page of ExtenDetailPageState: it draws the state and passes the controls' presses to it; the name's
// field, the confirmation and the file picker are its own.
class ExtenDetailPage : public QWidget {
    Q_OBJECT
public:
    static inline const QString kReload = ExtenDetailPageState::kReload;

    // context: the opener's (its selected node and session).
    ExtenDetailPage(std::shared_ptr<ExtensionModel> exten, const ExtensionsContext &context, QWidget *parent = nullptr);

    ExtenDetailPageState *state() const { return m_state; }

    // The name field lost the focus: the state renames, the field shows the name trimmed.
    QCoro::Task<void> _onNameEdited();
    // Delete (administrators) or remove from the list (others), once the user confirms.
    QCoro::Task<void> _deleteOrRemove(bool confirmed = false);
    // Picks a picture and uploads it; true when the node took it.
    QCoro::Task<bool> _showCvPickerMacOs();

    QLineEdit *nameField() const { return m_nameField; }
    QPushButton *blockCard() const { return m_blockCard; }
    QPushButton *deleteOrRemoveCard() const { return m_deleteCard; }
    QCheckBox *publicBox() const { return m_public; }
    QPushButton *uploadButton() const { return m_upload; }
    ui::Avatar *avatar() const { return m_avatar; }

private:
    void render();
    void refreshAvatar();

    ExtenDetailPageState *m_state;
    ui::Avatar *m_avatar = nullptr;
    QLineEdit *m_nameField = nullptr;
    QPushButton *m_upload = nullptr;
    QPushButton *m_blockCard = nullptr;
    QPushButton *m_deleteCard = nullptr;
    QCheckBox *m_public = nullptr;
};
