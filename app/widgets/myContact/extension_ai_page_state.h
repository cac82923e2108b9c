#pragma once
// The AI chat's logic (hub page 16), without a window: questions to the central service's assistant
// ("AI_CHAT2"), typed or spoken, addressed to the extension the user tapped; the history of "You:" and "AI:"
// lines; each answer spoken aloud (an answer that cannot be spoken for a reason on this computer, such as a
// full disk, says so in a snack bar); and a second sheet that asks about an extension picked in the search and
// can call it ("Live Person").
//
// Answers come back as plain text and are shown as such. The sheets are the view's: the state asks for them
// (messageSheetRequested, extensionSheetRequested) and for the message sheet to close; everything they do
// is a call here. The floating buttons are data the view draws.
//
// Speech recognition is the platform's: whether it is there is found once at start; a press on the
// microphone when it is not says so in a snack bar (the symbol still toggles).
//
// Lives on the UI thread; the view owns it. Coroutines check a guard before touching it again. The page
// holds no bus subscription and does not follow the application's state.

#include "ui/text_controller.h"
#include "widgets/myContact/extensions_grid_view_state.h"

#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

class ExtensionModel;
class GoogleTTS;

class ExtensionAIPageState : public QObject {
    Q_OBJECT
public:
    static inline const QString kFirstPrompt = QStringLiteral("How may I help you?");
    static inline const QString kNotAvailableText =
        QStringLiteral("Speech recognition is not available on this computer (no microphone or no speech model).");
    static constexpr int kErrorSnackMs = 4000;

    struct Exchange {
        QString query;
        QString response;
        bool operator==(const Exchange &) const = default;
    };
    enum class FloatingButton { Chat, Search };

    // context: the extensions the hub hands the page (the tapped one, the selected node and account).
    explicit ExtensionAIPageState(ExtensionsContext context, QObject *parent = nullptr);
    ~ExtensionAIPageState() override;

    // Asks for speech recognition (not awaited) and loads the user's extensions, or runs the default join
    // when no node is selected, as the extensions page does.
    void initState();
    // Stops listening; later replies change nothing.
    void dispose();

    // In the order they are stacked, top first: the chat button, and the search button only while the
    // selected extension is reachable.
    QList<FloatingButton> floatingButtons() const;

    // Message sheet.
    void openMessageSheet();
    QCoro::Task<void> toggleMicrophone();
    void closeMessageSheet();
    QCoro::Task<void> sendMessage();

    // The assistant's answer to query, "" when query is empty or the request fails (then a snack bar).
    QCoro::Task<QString> _AIChat(QString calledName, QString calledNum, QString query);

    // Extension sheet.
    QCoro::Task<void> openSearch();
    void onSelectDone(std::shared_ptr<ExtensionModel> ext);
    QCoro::Task<void> sendFromExtensionSheet();
    // Dials the picked extension on the next turn of the event loop when the field is not empty.
    void livePerson();

    // In the order the answers arrived.
    QList<Exchange> history;
    // The text of both sheets' fields.
    ui::TextController input;
    bool speechEnabled = false;
    bool listening = false;
    QString prompt = kFirstPrompt;
    std::shared_ptr<ExtensionModel> picked;
    // The extension sheet's request is under way (its Send waits for it).
    bool asking = false;

    GoogleTTS *speaker() const { return m_speaker; }
    // Whether the first speech check has answered.
    bool speechChecked() const { return m_speechChecked; }

Q_SIGNALS:
    void changed();
    void messageSheetRequested();
    void messageSheetCloseRequested();
    void extensionSheetRequested();
    // After an answer: the view scrolls the history to its end after the next frame.
    void scrollToEndRequested();

private:
    QCoro::Task<void> checkSpeech();
    void stopListening();

    ExtensionsContext m_context;
    GoogleTTS *m_speaker;
    ExtensionsGridViewState m_loader;
    bool m_disposed = false;
    bool m_speechChecked = false;
};
