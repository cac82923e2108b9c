#pragma once
// The conversation's message list: one painted view, newest message at the bottom, older ones above. Only
// the elements in sight are painted, so a conversation of thousands of messages costs one widget and a list
// of element heights. Scrolling to within CvChatPageState::kLoadMoreThreshold pixels of the top (or wheeling
// past it) asks the state for an older page; while the user is not at the bottom, new rows keep the view
// where it was.
//
// Pictures come through ui::ImageStore once an element is in sight; a refused address draws a placeholder.

#include "widgets/chat/chat_page_state.h"
#include "widgets/chat/message_bubble.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QPixmap>
#include <QSet>
#include <QVector>

class ChatMessageList : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kListPadding = 16;

    explicit ChatMessageList(CvChatPageState *state, QWidget *parent = nullptr);

    // The element of message index (0: newest) in viewport coordinates; empty when it is not laid out.
    QRect elementRect(int index) const;
    MessageBubble::Geometry geometry(int index) const;
    int contentHeight() const { return m_contentHeight; }
    void scrollToBottom();
    // Pictures fetched and shown so far (tests).
    int picturesShown() const { return int(m_pictures.size()); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void messagesChanged(int firstChanged);
    void relayout(int firstChanged);
    void rebuildOffsets();
    void updateScrollRange();
    void maybeAskOlder();
    QSize pictureFor(int index) const;
    void requestPicture(const QUrl &url);
    int topOf(int index) const; // content coordinates

    CvChatPageState *m_state;
    QVector<MessageBubble::Geometry> m_geometry; // by message index
    QVector<QString> m_times;
    QVector<int> m_belowTop;   // by message index: height of the messages newer than it (below it)
    int m_contentHeight = 0;
    int m_layoutWidth = -1;
    QHash<QString, QPixmap> m_pictures;
    QSet<QString> m_asked;
};
