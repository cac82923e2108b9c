#pragma once
// The AI chat (hub page 16): the history of questions and answers, the floating chat and search buttons,
// the message sheet (a multi-line field with a microphone, close and "Send") and the extension sheet (the
// last answer, a field, "Send" and "Live Person"). The logic is ExtensionAIPageState.
//
// Controls by objectName: "aiHistory" (the scroll area), "aiEntry" (one exchange; labels "aiQuery" and
// "aiResponse"), "aiChatButton", "aiSearchButton"; in the message sheet "aiMessageField", "aiMicButton",
// "aiCloseButton", "aiSendButton"; in the extension sheet "aiPrompt", "aiExtensionField",
// "aiExtensionSend", "aiLivePerson".

#include <QPointer>
#include <QWidget>

class ExtensionAIPageState;
struct ExtensionsContext;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

class ExtensionAIPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxHistoryWidth = 430;
    // The history is this much lower than the window.
    static constexpr int kHeightAllowance = 90;
    static constexpr int kScrollMs = 300;

    explicit ExtensionAIPage(const ExtensionsContext &context, QWidget *parent = nullptr);
    ~ExtensionAIPage() override;

    ExtensionAIPageState *state() const { return m_state; }
    QScrollArea *history() const { return m_scroll; }
    // The content of the open sheets (null while closed).
    QWidget *messageSheet() const { return m_messageSheet; }
    QWidget *extensionSheet() const { return m_extensionSheet; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void renderHistory();
    void renderButtons();
    void placeButtons();
    void sizeHistory();
    void showMessageSheet();
    void showExtensionSheet();
    void scrollToEnd();

    ExtensionAIPageState *m_state;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_entries = nullptr;
    int m_shownEntries = 0;
    QWidget *m_buttons = nullptr;
    QToolButton *m_chat = nullptr;
    QToolButton *m_search = nullptr;
    QPointer<QWidget> m_messageSheet;
    QPointer<QWidget> m_extensionSheet;
};
