#pragma once
// One node user (pushed by the users list): the picture, name and user name, "Edit" for an administrator,
// "Chat" and "Call", the user's extensions each with a delete button, the block row and "Remove this user".
// The logic is CvUserDetailPageState; the page closes with what it asks for ("reload", "edit").
//
// Controls by objectName: "detailAvatar", "detailName", "detailUsername", "editButton", "chatButton",
// "callButton", "extensionsCard" with one "extensionRow" per extension (its "extensionTitle" and
// "deleteExtension"), "blockRow", "removeRow".

#include "widgets/cvUsers/cv_user_detail_state.h"

#include <QList>
#include <QWidget>

class QToolButton;
class QVBoxLayout;

namespace ui {
class Avatar;
}
namespace users {
class TileButton;
}

class CvUserDetailPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 430;
    static constexpr int kAvatarRadius = 50;

    // user on node, as the signed-in user of session sees it.
    CvUserDetailPage(std::shared_ptr<CvUserModel> user, std::shared_ptr<SipJoinModel> node, std::shared_ptr<SessionModel> session,
                     QWidget *parent = nullptr);
    ~CvUserDetailPage() override;

    CvUserDetailPageState *state() const { return m_state; }
    QList<QWidget *> extensionRows() const { return m_extensionRows; }
    users::TileButton *blockRow() const { return m_block; }
    users::TileButton *removeRow() const { return m_remove; }
    QToolButton *editButton() const { return m_edit; }

private:
    // The constructor's parts, top to bottom: the user's card (with "Edit" when editable), Chat and Call,
    // the extensions' card, then the block and remove rows the viewer gets.
    QWidget *buildHead(QWidget *host, bool editable);
    QWidget *buildActions(QWidget *host);
    QWidget *buildExtensionsCard(QWidget *host);
    void buildDangerRows(QVBoxLayout *column, QWidget *host, const CvUserDetailPageState::Controls &controls);
    void render();

    CvUserDetailPageState *m_state;
    ui::Avatar *m_avatar = nullptr;
    QToolButton *m_edit = nullptr;
    QWidget *m_extensionsCard = nullptr;
    QVBoxLayout *m_extensionsLayout = nullptr;
    QList<QWidget *> m_extensionRows;
    users::TileButton *m_block = nullptr;
    users::TileButton *m_remove = nullptr;
};
