#pragma once
// The conversation page: the header (back arrow, the peer's name and avatar), the painted message list and
// the composer (the "Send a message" field and the send button, enabled while the field holds text). The
// logic is CvChatPageState; this view draws it and hands the taps back. The back arrow and Escape lead back
// to the inbox, both when the hub shows the page and when compose opened it over the hub.
//
// Controls by objectName: "chatBack", "chatPeerName", "messageList", "messageField", "sendButton".

#include "widgets/chat/chat_page_state.h"

#include <QWidget>

class ChatMessageList;
class QLabel;
class QLineEdit;
class QToolButton;

namespace ui {
class Avatar;
}

class CvChatPage : public QWidget {
    Q_OBJECT
public:
    CvChatPage(CvInboxModel row, CvContactModel contact, HomePageContext context, QWidget *parent = nullptr);
    ~CvChatPage() override;

    CvChatPageState *state() const { return m_state; }
    ChatMessageList *list() const { return m_list; }
    QLineEdit *messageField() const { return m_field; }
    QToolButton *sendButton() const { return m_send; }
    QToolButton *backButton() const { return m_back; }
    ui::Avatar *avatar() const { return m_avatar; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void submit();
    void goBack();

    CvChatPageState *m_state;
    ChatMessageList *m_list = nullptr;
    QLineEdit *m_field = nullptr;
    QToolButton *m_send = nullptr;
    QToolButton *m_back = nullptr;
    QLabel *m_name = nullptr;
    ui::Avatar *m_avatar = nullptr;
};
