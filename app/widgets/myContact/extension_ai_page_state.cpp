/*
 * Turns typed or spoken questions into assistant requests and hands the outcome to the view
 * through signals and public fields. Both send paths go through _AIChat, which reports its own
 * failures and then yields an empty text; one path records the exchange in the history and has it
 * spoken, the other puts the answer in the prompt. The two sheets share the one input field, so
 * text is cleared when the message sheet opens and after each answer. Each coroutine keeps a
 * QPointer to the object and tests it after an await before reading any member.
 */
#include "widgets/myContact/extension_ai_page_state.h"

#include "core/async.h"
#include "globals/common.h"
#include "core/console.h"
#include "globals/services.h"
#include "core/settings.h"
#include "models/myContact/extension_model.h"
#include "models/sip/sip_actions.h"
#include "models/sip/sip_join_model.h"
#include "models/sip/sip_model.h"
#include "models/user/session_model.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "widgets/myContact/extensions_search_page.h"
#include "widgets/myContact/google_tts.h"

#include <platform/speech_recognition.h>

#include <QPointer>
#include <QTimer>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

namespace {

platform::SpeechRecognition *speech() { return services::get<platform::SpeechRecognition>(); }

// Built on every call, so the address comes from the settings in force at that moment.
QString failureText()
{
    return QStringLiteral("There was an error processing your request. Admin has been notified. "
                          "Please try again later or email ")
           + DeploymentSettings::current().supportEmailAddress;
}

void logSpeechError(const QString &error) { consoleLog(QStringLiteral("Speech Error: %1").arg(error)); }
void logSpeechStatus(const QString &status) { consoleLog(QStringLiteral("Speech Status: %1").arg(status)); }

} // namespace

// The context is first copied into m_context and then moved into m_loader. This relies on
// m_context being declared before m_loader, because members are initialised in declaration order.
// The picked extension starts as an empty model, not null, so the extension sheet can read its
// name and number without a check.
ExtensionAIPageState::ExtensionAIPageState(ExtensionsContext context, QObject *parent)
    : QObject(parent), picked(std::make_shared<ExtensionModel>()), m_context(context), m_speaker(new GoogleTTS(this)),
      m_loader(std::move(context))
{
    // The answer stays in the history; the user learns why it was not heard.
    connect(m_speaker, &GoogleTTS::notSpoken, this, [this](const QString &text) {
        if (!m_disposed)
            ui::SnackBars::show(text, kErrorSnackMs);
    });
}

ExtensionAIPageState::~ExtensionAIPageState() { dispose(); }

// A node counts as selected only when it has a non-empty hostname; a join without one takes the
// same path as no join at all. The speech check is detached, so loading does not wait for the
// recogniser.
void ExtensionAIPageState::initState()
{
    async::detached(checkSpeech(), QStringLiteral("ExtensionAIPage: speech"));
    const std::shared_ptr<SipJoinModel> join = m_context.joinNow();
    if (join && !join->hostname.isEmpty())
        m_loader._loadMoreMyContactExtensionsHttp();
    else
        async::detached(m_loader._showJoinsPage(), QStringLiteral("ExtensionAIPage: _showJoinsPage"));
}

// May be called by the view and again by the destructor; the flag makes the second call do
// nothing.
void ExtensionAIPageState::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    if (listening)
        stopListening();
    m_loader.dispose();
}

// Without a platform service the coroutine never suspends and reports speech as not available. The
// answer is announced through changed() either way.
QCoro::Task<void> ExtensionAIPageState::checkSpeech()
{
    QPointer<ExtensionAIPageState> self(this);
    platform::SpeechRecognition *service = speech();
    // The co_await stands in its own statement: gcc 12 mis-builds one inside a short-circuit && (see async.h).
    bool available = false;
    if (service)
        available = co_await service->initialize(logSpeechError, logSpeechStatus);
    if (!self)
        co_return;
    speechEnabled = available;
    m_speechChecked = true;
    if (!available)
        consoleLog(QStringLiteral("Speech recognition not available!"));
    Q_EMIT changed();
}

QList<ExtensionAIPageState::FloatingButton> ExtensionAIPageState::floatingButtons() const
{
    QList<FloatingButton> buttons{FloatingButton::Chat};
    const std::shared_ptr<ExtensionModel> chosen = m_context.chosenExtension();
    // Reachability is read at each call, so the view has to ask again after a change to learn that
    // the search button came or went.
    if (chosen && ExtensionsGridViewState::isReachable(*chosen))
        buttons << FloatingButton::Search;
    return buttons;
}

// ---- Message sheet -----------------------------------------------------------------------------------------

void ExtensionAIPageState::openMessageSheet()
{
    input.clear();
    Q_EMIT messageSheetRequested();
}

// The flag drops before the service is stopped, so a "done" status raised by the stop finds
// listening already false and emits nothing.
void ExtensionAIPageState::stopListening()
{
    listening = false;
    if (platform::SpeechRecognition *service = speech())
        service->stop();
}

// The flag flips before anything is known about the recogniser, so the symbol reacts at once.
// Switching on then goes through three gates: the result of the first check, a fresh initialize,
// and a last look at the flag after the await.
QCoro::Task<void> ExtensionAIPageState::toggleMicrophone()
{
    QPointer<ExtensionAIPageState> self(this);
    listening = !listening;
    Q_EMIT changed();
    if (!listening) {
        if (platform::SpeechRecognition *service = speech())
            service->stop();
        co_return;
    }
    platform::SpeechRecognition *service = speech();
    if (!speechEnabled || !service) {
        consoleLog(QStringLiteral("Speech recognition not initialized properly."));
        ui::SnackBars::show(kNotAvailableText);
        co_return;
    }
    // When the recogniser finishes by itself, this turns the microphone symbol off. The handler
    // holds a QPointer because the service can call it after the page is gone.
    auto onStatus = [self](const QString &status) {
        logSpeechStatus(status);
        if (self && status == QLatin1String(platform::SpeechRecognition::kDone) && self->listening) {
            self->listening = false;
            Q_EMIT self->changed();
        }
    };
    const bool ready = co_await service->initialize(logSpeechError, onStatus);
    // The order of the test matters: m_disposed is a member, so it may be read only once self is
    // known to be alive.
    if (!self || m_disposed)
        co_return;
    if (!ready) {
        consoleLog(QStringLiteral("Speech recognition unavailable."));
        co_return;
    }
    if (!listening)
        co_return; // turned off again while the recogniser was being asked
    // Each result replaces the whole field instead of being appended, so anything typed before is
    // overwritten by the recognised words.
    service->listen([self](const platform::SpeechResult &result) {
        if (self)
            self->input.setText(result.words);
    });
}

void ExtensionAIPageState::closeMessageSheet()
{
    stopListening();
    Q_EMIT changed();
    Q_EMIT messageSheetCloseRequested();
}

// The sheet closes before the field is read, so slots on the close signal must leave input alone.
// An empty or blank question therefore just closes the sheet.
QCoro::Task<void> ExtensionAIPageState::sendMessage()
{
    QPointer<ExtensionAIPageState> self(this);
    closeMessageSheet();
    const QString text = input.text().trimmed();
    if (text.isEmpty())
        co_return;
    const std::shared_ptr<SipJoinModel> join = m_context.joinNow();
    const std::shared_ptr<ExtensionModel> chosen = m_context.chosenExtension();
    const QString calledName = join ? join->name : QString();
    const QString calledNum = chosen ? chosen->name : QString();
    const QString answer = co_await _AIChat(calledName, calledNum, text);
    if (!self || m_disposed)
        co_return;
    // A failed request arrives as an empty answer and is still recorded, so the question stays in
    // the history with an empty response.
    history.append(Exchange{text, answer});
    input.clear();
    Q_EMIT changed();
    // The exchange is already visible through changed(); the scroll request follows only when
    // speak() has finished.
    co_await m_speaker->speak(answer);
    if (!self || m_disposed)
        co_return;
    Q_EMIT scrollToEndRequested();
}

// ---- The request -------------------------------------------------------------------------------------------

QCoro::Task<QString> ExtensionAIPageState::_AIChat(QString calledName, QString calledNum, QString query)
{
    // The arguments are taken by value, so they live in the coroutine's frame while the request is
    // under way.
    if (query.isEmpty())
        co_return QString();
    QPointer<ExtensionAIPageState> self(this);
    try {
        Json data = Json::object();
        const std::shared_ptr<SipModel> account = m_context.accountNow();
        // With no account the two fields are sent as empty texts, and with no session an empty
        // object is sent, so the request always has the same shape.
        data["hostname"] = json::s(account ? account->sip_server : QString());
        data["caller_num"] = json::s(account ? account->auth_user : QString());
        data["called_name"] = json::s(calledName);
        data["called_num"] = json::s(calledNum);
        data["query"] = json::s(query);
        Json body = Json::object();
        body["action"] = "AI_CHAT2";
        const std::shared_ptr<SessionModel> session = m_context.sessionNow();
        body["session"] = session ? session->toJson() : Json::object();
        body["data"] = data;
        const Json result = co_await httpApi(QStringLiteral("hotel"), body, this);
        if (!self)
            co_return QString();
        // Only the number 200 passes; a missing code, another code or the text "200" leads to the
        // snack bar.
        if (!(result.contains("statusCode") && result["statusCode"] == 200)) {
            ui::SnackBars::show(failureText(), kErrorSnackMs);
            co_return QString();
        }
        const Json &answer = result["data"];
        // A null answer is not a failure: the caller gets an empty text and no snack bar appears.
        if (answer.is_null())
            co_return QString();
        // The throw lands in the handler below, so a wrongly typed answer is logged and reported
        // like a failed call.
        if (!answer.is_string())
            throw json::TypeError("the answer is not a text");
        co_return QString::fromStdString(answer.get<std::string>());
    } catch (const std::exception &e) {
        // The page went: its question is given up, and nobody is left to tell.
        if (!self)
            co_return QString();
        consoleLog(QStringLiteral("129.1: ex=%1").arg(QString::fromUtf8(e.what())));
        consoleLog(QStringLiteral("129.2: stacktrace=%1").arg(QStringLiteral("_AIChat")));
    }
    // Reached only after a caught exception; the other paths have returned by now.
    ui::SnackBars::show(failureText(), kErrorSnackMs);
    co_return QString();
}

// ---- Extension sheet ---------------------------------------------------------------------------------------

QCoro::Task<void> ExtensionAIPageState::openSearch()
{
    QPointer<ExtensionAIPageState> self(this);
    ui::Navigator *navigator = ui::Navigator::root();
    if (!navigator)
        co_return;
    const std::optional<QVariant> result = co_await navigator->push(new ExtensionsSearchPage(m_context.joinNow(), m_context.sessionNow()));
    if (!self || m_disposed || !result)
        co_return;
    // A result without a usable "data" entry converts to a null pointer, and then no sheet opens.
    const auto ext = result->toMap().value(QStringLiteral("data")).value<std::shared_ptr<ExtensionModel>>();
    if (ext)
        onSelectDone(ext);
}

// Null is turned away here so that picked keeps pointing at a model, which sendFromExtensionSheet
// relies on.
void ExtensionAIPageState::onSelectDone(std::shared_ptr<ExtensionModel> ext)
{
    if (!ext)
        return;
    picked = std::move(ext);
    Q_EMIT extensionSheetRequested();
}

QCoro::Task<void> ExtensionAIPageState::sendFromExtensionSheet()
{
    QPointer<ExtensionAIPageState> self(this);
    const QString text = input.text().trimmed();
    if (text.isEmpty() || asking)
        co_return;
    // Set before the await, so a second press during the request returns at the check above.
    asking = true;
    Q_EMIT changed();
    const std::shared_ptr<ExtensionModel> to = picked;
    const QString answer = co_await _AIChat(to->name, to->number, text);
    if (!self || m_disposed)
        co_return;
    // Also reached after a failed request, since _AIChat returns an empty text instead of
    // throwing; otherwise Send would stay blocked.
    asking = false;
    prompt = answer;
    input.clear();
    Q_EMIT changed();
}

void ExtensionAIPageState::livePerson()
{
    QPointer<ExtensionAIPageState> self(this);
    // The field is read when the timer fires, not when the button is pressed. The text only
    // decides whether to dial: "  hello " is trimmed to "hello" in the field and the call goes
    // out, but the words are not passed to it.
    QTimer::singleShot(0, this, [self] {
        if (!self || self->m_disposed)
            return;
        const QString text = self->input.text().trimmed();
        self->input.setText(text);
        const std::shared_ptr<ExtensionModel> to = self->picked;
        if (!text.isEmpty() && to && !to->number.isEmpty())
            async::detached(sipActions::doDialExtension(self->m_context.accountNow(), to), QStringLiteral("Live Person"));
    });
}
