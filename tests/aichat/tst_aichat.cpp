// The AI chat's logic without a window: the AI_CHAT2 bodies of both sheets, the answers and failures of the
// central service, the message sheet's send and microphone, the search button rule and "Live Person"; the
// spoken answers through the speech service double: the signed assertion, the token kept for the hour, the
// audio in "tts.mp3", the key files that are refused and the failures that only reach the console.
#include "aichat_test_util.h"
#include "home/signed_in_extensions.h"

#include "core/console.h"
#include "models/myContact/extension_model.h"
#include "ui/navigator.h"
#include "widgets/myContact/extension_ai_page_state.h"
#include "widgets/myContact/google_tts.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <csignal>
#include <optional>
#include <sys/resource.h>

using namespace std::chrono_literals;
using doubles::Reply;
using exttest::extension;
using Button = ExtensionAIPageState::FloatingButton;

Q_DECLARE_METATYPE(Reply)

namespace {

const QString kFailure = QStringLiteral("There was an error processing your request. Admin has been notified. "
                                        "Please try again later or email help@corvane.test");

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
}

} // namespace

class TestAiChat : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    doubles::NodeDouble m_node;
    doubles::TtsDouble m_tts;
    jt::AppState m_app;
    std::unique_ptr<aitest::Platform> m_platform;
    std::unique_ptr<jt::FakeAgents> m_agents;
    std::unique_ptr<QTemporaryDir> m_dir;
    doubles::ServiceAccountFile m_account;
    std::shared_ptr<SipJoinModel> m_join;
    QWidget m_root;

    std::shared_ptr<SipModel> selectAccount()
    {
        std::shared_ptr<SipModel> account = jt::registeredAccount(m_node.hostname(), QStringLiteral("1001"));
        Globals::sips = {account};
        Globals::sipSelected = account;
        return account;
    }

    QString documents() const { return m_dir->filePath(QStringLiteral("Documents")); }
    QString ttsFile() const { return documents() + QStringLiteral("/tts.mp3"); }
    ht::PlayerDouble *playerOf(GoogleTTS &tts) const { return dynamic_cast<ht::PlayerDouble *>(tts.player()); }

    // A state that has finished its start-up: the speech check answered and the extensions were asked for.
    std::unique_ptr<ExtensionAIPageState> startedState()
    {
        auto state = std::make_unique<ExtensionAIPageState>(signedInExtensions());
        state->initState();
        [&] { QTRY_VERIFY(state->speechChecked()); }();
        return state;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("CORVANE_SUPPORT_EMAIL", "help@corvane.test");
        QVERIFY(m_central.start());
        QVERIFY(m_node.start());
        QVERIFY(m_tts.start());
        m_agents = std::make_unique<jt::FakeAgents>();
        m_root.resize(600, 800);
        ui::Navigator::setRootHost(&m_root);
        m_root.show();
    }

    void init()
    {
        jt::resetDoubles(m_central, m_node);
        m_tts.reset();
        m_tts.audio = QByteArrayLiteral("ID3\x03 speech double audio");
        m_tts.expiresIn = 3600;
        m_app.reset();
        m_platform = std::make_unique<aitest::Platform>();
        m_platform->addTo(m_app.platform->registry);
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir().mkpath(documents()));
        m_platform->paths.documents = documents();
        m_account = doubles::TtsDouble::writeAccount(m_dir->filePath(QStringLiteral("speaker.json")));
        QVERIFY(!m_account.path.isEmpty());
        m_tts.setAccount(m_account);
        aitest::setKeyFile(m_account.path);
        AccessTokens::clear();
        m_join = exttest::selectNode(m_node);
        m_join->name = QStringLiteral("Harbour Hotel");
        m_node.on(QStringLiteral("MORE_MYCONTACT_EXTENSIONS"),
                  Reply::json(exttest::moreReply(Json::array({extension("1002", "Bob", "Reachable")}))));
        Globals::more_extensions = std::make_shared<MoreExtensionsModel>();
        Globals::extenSelected.reset();
        hometest::clearSnacks();
    }

    void cleanup()
    {
        if (auto *nav = ui::Navigator::root())
            nav->popAll();
        // The popped pages go (deferred deletions) before the app closes.
        testenv::drainEvents();
        m_app.close();
        m_platform.reset();
        m_dir.reset();
    }

    void cleanupTestCase() { m_agents.reset(); }

    // ---- the request -------------------------------------------------------------------------------------

    // Both senders put the selected account as caller; they differ in whom they name as called.
    void requestBodies_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("selectedNumber");
        QTest::addColumn<QString>("selectedName");
        QTest::addColumn<QString>("calledName");
        QTest::addColumn<QString>("calledNum");
        QTest::newRow("message sheet, an unreachable extension")
            << "message" << "1003" << "Cyd Park" << "Harbour Hotel" << "Cyd Park";
        QTest::newRow("message sheet, the Support entry") << "message" << "100" << "Support" << "Harbour Hotel" << "Support";
        QTest::newRow("extension sheet, the picked extension") << "extension" << "100" << "Support" << "Bob Baker" << "1002";
    }
    void requestBodies()
    {
        QFETCH(QString, sender);
        QFETCH(QString, selectedNumber);
        QFETCH(QString, selectedName);
        QFETCH(QString, calledName);
        QFETCH(QString, calledNum);
        selectAccount();
        Globals::extenSelected = std::make_shared<ExtensionModel>(selectedNumber, selectedName, m_node.hostname());
        m_central.on(QStringLiteral("AI_CHAT2"), Reply::json(Json("We open at nine.")));
        auto state = startedState();
        QSignalSpy closes(state.get(), &ExtensionAIPageState::messageSheetCloseRequested);
        if (sender == QLatin1String("message")) {
            state->openMessageSheet();
            state->input.setText(QStringLiteral("  When do you open?  "));
            QVERIFY(testenv::await(state->sendMessage()));
            QCOMPARE(closes.count(), 1);
            QCOMPARE(state->history, (QList<ExtensionAIPageState::Exchange>{{"When do you open?", "We open at nine."}}));
            QCOMPARE(state->prompt, ExtensionAIPageState::kFirstPrompt);
        } else {
            state->onSelectDone(std::make_shared<ExtensionModel>(QStringLiteral("1002"), QStringLiteral("Bob Baker"), m_node.hostname()));
            state->input.setText(QStringLiteral("When do you open?"));
            QVERIFY(testenv::await(state->sendFromExtensionSheet()));
            QCOMPARE(closes.count(), 0); // the sheet stays open
            QVERIFY(state->history.isEmpty());
            QCOMPARE(state->prompt, QStringLiteral("We open at nine."));
        }
        QCOMPARE(state->input.text(), QString());
        const QList<doubles::Request> sent = aitest::aiRequests(m_central);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().path, QStringLiteral("/api/hotel"));
        const Json &body = sent.first().json;
        QCOMPARE(aitest::memberNames(body), (QStringList{"action", "session", "data"}));
        QCOMPARE(jt::dump(body["session"]), jt::dump(Globals::session->toJson()));
        const Json &data = body["data"];
        QCOMPARE(aitest::memberNames(data), (QStringList{"hostname", "caller_num", "called_name", "called_num", "query"}));
        QCOMPARE(json::q(data["hostname"]), m_node.hostname());
        QCOMPARE(json::q(data["caller_num"]), QStringLiteral("1001"));
        QCOMPARE(json::q(data["called_name"]), calledName);
        QCOMPARE(json::q(data["called_num"]), calledNum);
        QCOMPARE(json::q(data["query"]), QStringLiteral("When do you open?"));
        QVERIFY(ui::SnackBars::history().isEmpty());
    }

    // The answer is the reply's JSON text; anything else is an empty answer and the error snack bar.
    void answers_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("snack");
        QTest::addColumn<bool>("exceptionLines");
        QTest::newRow("a text") << Reply::json(Json("<b>Room 12</b> is free")) << "<b>Room 12</b> is free" << false << false;
        QTest::newRow("null") << Reply::raw("null", 200, "application/json") << "" << false << false;
        QTest::newRow("a JSON object") << Reply::json({{"answer", "hi"}}) << "" << true << true;
        QTest::newRow("a number") << Reply::json(Json(42)) << "" << true << true;
        QTest::newRow("not JSON") << Reply::raw("Internal oops") << "" << true << true;
        QTest::newRow("server error") << Reply::json(Json("ignored"), 500) << "" << true << false;
        QTest::newRow("connection dropped") << Reply::dropConnection() << "" << true << true;
    }
    void answers()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, answer);
        QFETCH(bool, snack);
        QFETCH(bool, exceptionLines);
        selectAccount();
        Globals::extenSelected = std::make_shared<ExtensionModel>(QStringLiteral("100"), QStringLiteral("Support"), m_node.hostname());
        m_central.on(QStringLiteral("AI_CHAT2"), reply);
        auto state = startedState();
        jt::ConsoleCapture console;
        state->openMessageSheet();
        state->input.setText(QStringLiteral("Is room 12 free?"));
        QVERIFY(testenv::await(state->sendMessage()));
        // Even a failed question stays in the history, with an empty answer.
        QCOMPARE(state->history.size(), 1);
        QCOMPARE(state->history.first().query, QStringLiteral("Is room 12 free?"));
        QCOMPARE(state->history.first().response, answer);
        QCOMPARE(ui::SnackBars::history(), snack ? QStringList{kFailure} : QStringList());
        if (snack)
            QCOMPARE(ui::SnackBars::queue().current()->durationMs, 4000);
        QCOMPARE(console.anyContains(QStringLiteral("129.1: ex=")), exceptionLines);
        QCOMPARE(console.anyContains(QStringLiteral("129.2: stacktrace=")), exceptionLines);
    }

    void emptyQueryAsksNothing()
    {
        auto state = startedState();
        QCOMPARE(testenv::await(state->_AIChat(QStringLiteral("a"), QStringLiteral("b"), QString())), QString());
        QCOMPARE(m_central.count(QStringLiteral("AI_CHAT2")), 0);
    }

    // ---- the message sheet ----------------------------------------------------------------------------------

    void blankSendClosesAndSendsNothing()
    {
        auto state = startedState();
        QSignalSpy closes(state.get(), &ExtensionAIPageState::messageSheetCloseRequested);
        state->openMessageSheet();
        state->input.setText(QStringLiteral("   \n  "));
        QVERIFY(testenv::await(state->sendMessage()));
        QCOMPARE(closes.count(), 1);
        testenv::nothingMoreWithin(50);
        QCOMPARE(m_central.count(QStringLiteral("AI_CHAT2")), 0);
        QVERIFY(state->history.isEmpty());
    }

    void openingTheSheetEmptiesTheField()
    {
        auto state = startedState();
        QSignalSpy opens(state.get(), &ExtensionAIPageState::messageSheetRequested);
        state->input.setText(QStringLiteral("left over"));
        state->openMessageSheet();
        QCOMPARE(opens.count(), 1);
        QCOMPARE(state->input.text(), QString());
    }

    // Answers are appended in the order they arrive, not in the order asked.
    void answersArriveInTheirOwnOrder()
    {
        selectAccount();
        // The first question's answer is held until the second's has been shown.
        auto slow = std::make_shared<doubles::Gate>();
        m_central.once(QStringLiteral("AI_CHAT2"), Reply::json(Json("slow")).until(slow));
        m_central.once(QStringLiteral("AI_CHAT2"), Reply::json(Json("fast")));
        auto state = startedState();
        state->input.setText(QStringLiteral("first"));
        auto first = state->sendMessage();
        QVERIFY(m_central.waitForRequests(QStringLiteral("AI_CHAT2"), 1));
        state->input.setText(QStringLiteral("second"));
        auto second = state->sendMessage();
        QTRY_COMPARE(state->history.size(), 1);
        QCOMPARE(state->history.at(0), (ExtensionAIPageState::Exchange{"second", "fast"}));
        slow->open();
        QTRY_COMPARE(state->history.size(), 2);
        QCOMPARE(state->history.at(0), (ExtensionAIPageState::Exchange{"second", "fast"}));
        QCOMPARE(state->history.at(1), (ExtensionAIPageState::Exchange{"first", "slow"}));
        QVERIFY(testenv::await(std::move(first)));
        QVERIFY(testenv::await(std::move(second)));
    }

    // Each answer is spoken and the history is scrolled to its end afterwards.
    void answerIsSpokenThenScrolled()
    {
        selectAccount();
        m_central.on(QStringLiteral("AI_CHAT2"), Reply::json(Json("Checkout is at eleven.")));
        auto state = startedState();
        QSignalSpy scrolls(state.get(), &ExtensionAIPageState::scrollToEndRequested);
        state->input.setText(QStringLiteral("When is checkout?"));
        QVERIFY(testenv::await(state->sendMessage()));
        QCOMPARE(scrolls.count(), 1);
        const QList<doubles::Request> synth = m_tts.received(doubles::TtsDouble::kSynthesizeKey);
        QCOMPARE(synth.size(), 1);
        QCOMPARE(json::q(synth.first().json["input"]["text"]), QStringLiteral("Checkout is at eleven."));
        QCOMPARE(readFile(ttsFile()), m_tts.audio);
    }

    // Without a key file the answer is shown, not spoken, and the failure reaches the console only.
    void withoutKeyFileTheAnswerIsOnlyShown()
    {
        selectAccount();
        aitest::setKeyFile(QString());
        m_central.on(QStringLiteral("AI_CHAT2"), Reply::json(Json("Sure.")));
        auto state = startedState();
        jt::ConsoleCapture console;
        state->input.setText(QStringLiteral("Can I?"));
        QVERIFY(testenv::await(state->sendMessage()));
        QCOMPARE(state->history.size(), 1);
        QCOMPARE(state->history.first().response, QStringLiteral("Sure."));
        QVERIFY(console.anyContains(QStringLiteral("Error in Google Wavenet TTS: no service-account key file is set")));
        QCOMPARE(m_tts.count(), 0);
        QVERIFY(!QFile::exists(ttsFile()));
        QVERIFY(ui::SnackBars::history().isEmpty());
    }

    // ---- the microphone -------------------------------------------------------------------------------------

    void microphone_data()
    {
        QTest::addColumn<bool>("service");
        QTest::addColumn<bool>("availableAtStart");
        QTest::addColumn<bool>("availableLater");
        QTest::addColumn<int>("listens");
        QTest::addColumn<QString>("consoleLine");
        QTest::addColumn<bool>("snack");
        QTest::newRow("available") << true << true << true << 1 << "" << false;
        QTest::newRow("gone since the start") << true << true << false << 0 << "Speech recognition unavailable." << false;
        QTest::newRow("not available") << true << false << false << 0 << "Speech recognition not initialized properly." << true;
        QTest::newRow("no speech service") << false << false << false << 0 << "Speech recognition not initialized properly." << true;
    }
    void microphone()
    {
        QFETCH(bool, service);
        QFETCH(bool, availableAtStart);
        QFETCH(bool, availableLater);
        QFETCH(int, listens);
        QFETCH(QString, consoleLine);
        QFETCH(bool, snack);
        doubles::FakeSpeechRecognition &speech = m_platform->speech;
        if (!service) {
            m_app.close();
            m_app.reset();
            m_platform->addTo(m_app.platform->registry, false);
        }
        speech.available = availableAtStart;
        jt::ConsoleCapture console;
        auto state = startedState();
        QCOMPARE(state->speechEnabled, availableAtStart);
        QCOMPARE(console.anyContains(QStringLiteral("Speech recognition not available!")), !availableAtStart);
        speech.available = availableLater;
        state->openMessageSheet();
        QVERIFY(testenv::await(state->toggleMicrophone()));
        // The symbol turns whatever the recogniser says.
        QVERIFY(state->listening);
        QCOMPARE(speech.listens, listens);
        if (!consoleLine.isEmpty())
            QVERIFY(console.anyContains(consoleLine));
        QCOMPARE(ui::SnackBars::history(), snack ? QStringList{ExtensionAIPageState::kNotAvailableText} : QStringList());
        QVERIFY(testenv::await(state->toggleMicrophone()));
        QVERIFY(!state->listening);
        QCOMPARE(speech.isListening(), false);
    }

    // Words replace the field as they come; a "done" status turns the symbol back.
    void recognisedWordsFillTheField()
    {
        doubles::FakeSpeechRecognition &speech = m_platform->speech;
        auto state = startedState();
        QSignalSpy changes(state.get(), &ExtensionAIPageState::changed);
        state->openMessageSheet();
        state->input.setText(QStringLiteral("typed"));
        QVERIFY(testenv::await(state->toggleMicrophone()));
        QCOMPARE(speech.initializations, 2);
        QVERIFY(speech.isListening());
        speech.say(QStringLiteral("what"));
        QCOMPARE(state->input.text(), QStringLiteral("what"));
        speech.say(QStringLiteral("what time is breakfast"), true);
        QCOMPARE(state->input.text(), QStringLiteral("what time is breakfast"));
        const int before = changes.count();
        jt::ConsoleCapture console;
        speech.status(QStringLiteral("notListening"));
        QVERIFY(state->listening);
        speech.status(QStringLiteral("done"));
        QVERIFY(!state->listening);
        QVERIFY(changes.count() > before);
        QVERIFY(console.anyContains(QStringLiteral("Speech Status: done")));
    }

    void closingTheSheetStopsListening()
    {
        doubles::FakeSpeechRecognition &speech = m_platform->speech;
        auto state = startedState();
        QSignalSpy closes(state.get(), &ExtensionAIPageState::messageSheetCloseRequested);
        state->openMessageSheet();
        QVERIFY(testenv::await(state->toggleMicrophone()));
        QVERIFY(speech.isListening());
        state->closeMessageSheet();
        QVERIFY(!state->listening);
        QVERIFY(!speech.isListening());
        QCOMPARE(closes.count(), 1);
    }

    // ---- the extension sheet and the buttons ----------------------------------------------------------------

    void searchButton_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("search");
        QTest::newRow("reachable") << true << "Reachable" << true;
        QTest::newRow("reachable, other case") << true << "REACHABLE" << true;
        QTest::newRow("unreachable") << true << "Unreachable" << false;
        QTest::newRow("no status (Support)") << true << "" << false;
        QTest::newRow("nothing selected") << false << "" << false;
    }
    void searchButton()
    {
        QFETCH(bool, selected);
        QFETCH(QString, status);
        QFETCH(bool, search);
        if (selected) {
            Globals::extenSelected = std::make_shared<ExtensionModel>(QStringLiteral("1002"), QStringLiteral("Bob"), m_node.hostname());
            Globals::extenSelected->status = status;
        }
        ExtensionAIPageState state(signedInExtensions());
        QCOMPARE(state.floatingButtons(), search ? (QList<Button>{Button::Chat, Button::Search}) : QList<Button>{Button::Chat});
    }

    void livePerson_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("dialled");
        QTest::newRow("a question dials") << "  Is Bob in?  " << "1002" << false << true;
        QTest::newRow("an empty field calls nobody") << "   " << "1002" << false << false;
        QTest::newRow("nothing picked") << "Is Bob in?" << "" << false << false;
        QTest::newRow("a held extension") << "Is Bob in?" << "1002" << true << false;
    }
    void livePerson()
    {
        QFETCH(QString, text);
        QFETCH(QString, number);
        QFETCH(bool, held);
        QFETCH(bool, dialled);
        std::shared_ptr<SipModel> account = selectAccount();
        auto state = startedState();
        if (!number.isEmpty()) {
            auto ext = std::make_shared<ExtensionModel>(number, QStringLiteral("Bob"), m_node.hostname());
            ext->onHold = held;
            state->onSelectDone(ext);
        }
        state->input.setText(text);
        state->livePerson();
        // Nothing happens before the next turn of the event loop.
        QCOMPARE(state->input.text(), text);
        QTRY_COMPARE(state->input.text(), text.trimmed());
        sip::FakeUserAgent *ua = jt::fakeAgent(account);
        if (dialled) {
            QTRY_COMPARE(ua->placed.size(), 1);
            QCOMPARE(ua->placed.first().target, number);
        } else {
            testenv::nothingMoreWithin(100);
            QVERIFY(ua->placed.isEmpty());
        }
    }

    // One question at a time from the extension sheet: a second press while the first is asked sends nothing.
    void extensionSheetAsksOnceAtATime()
    {
        selectAccount();
        m_central.on(QStringLiteral("AI_CHAT2"), Reply::json(Json("He is out.")).after(300ms));
        auto state = startedState();
        state->onSelectDone(std::make_shared<ExtensionModel>(QStringLiteral("1002"), QStringLiteral("Bob"), m_node.hostname()));
        state->input.setText(QStringLiteral("Is Bob in?"));
        auto first = state->sendFromExtensionSheet();
        QVERIFY(state->asking);
        QVERIFY(testenv::await(state->sendFromExtensionSheet()));
        QVERIFY(testenv::await(std::move(first)));
        QVERIFY(!state->asking);
        QCOMPARE(m_central.count(QStringLiteral("AI_CHAT2")), 1);
        QCOMPARE(state->prompt, QStringLiteral("He is out."));
    }

    // The start-up loads the user's extensions from the selected node, as the extensions page does.
    void startUpLoadsTheExtensions()
    {
        auto state = startedState();
        QTRY_COMPARE(Globals::more_extensions->items.size(), 1);
        QCOMPARE(Globals::more_extensions->items.first()->number, QStringLiteral("1002"));
    }

    // ---- spoken answers -------------------------------------------------------------------------------------

    // The whole exchange: an assertion that verifies with the account's public key, a token, the synthesis
    // request, the audio in the documents folder, the player started on it; a second answer within the
    // hour reuses the token. Nothing secret reaches the console.
    void speaksThroughTheService()
    {
        jt::ConsoleCapture console;
        GoogleTTS tts;
        QVERIFY(testenv::await(tts.speak(QStringLiteral("Welcome to the Harbour Hotel."))));
        QCOMPARE(m_tts.count(doubles::TtsDouble::kTokenKey), 1);
        QCOMPARE(m_tts.issuedTokens(), QStringList{"tok-1"});
        const Json claims = m_tts.lastClaims();
        QCOMPARE(json::q(claims["iss"]), m_account.clientEmail);
        QCOMPARE(json::q(claims["aud"]), m_tts.tokenUrl().toString());
        QCOMPARE(json::q(claims["scope"]), GoogleTTS::kScope);
        const doubles::Request token = m_tts.received(doubles::TtsDouble::kTokenKey).first();
        QCOMPARE(token.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        // The double took it, and it verifies here too, with the key id in its header.
        const QUrlQuery form(QString::fromLatin1(token.body));
        const auto jwt = doubles::TtsDouble::verifiedJwt(form.queryItemValue(QStringLiteral("assertion")).toLatin1(), m_account.publicKeyPem);
        QVERIFY(jwt);
        QCOMPARE(json::q(jwt->first["kid"]), m_account.keyId);

        const QList<doubles::Request> synth = m_tts.received(doubles::TtsDouble::kSynthesizeKey);
        QCOMPARE(synth.size(), 1);
        QCOMPARE(synth.first().header("Authorization"), QByteArray("Bearer tok-1"));
        const Json &body = synth.first().json;
        QCOMPARE(json::q(body["input"]["text"]), QStringLiteral("Welcome to the Harbour Hotel."));
        QCOMPARE(json::q(body["voice"]["languageCode"]), QStringLiteral("en-US"));
        QCOMPARE(json::q(body["voice"]["name"]), QStringLiteral("en-US-Wavenet-D"));
        QCOMPARE(json::q(body["audioConfig"]["audioEncoding"]), QStringLiteral("MP3"));
        QCOMPARE(readFile(ttsFile()), m_tts.audio);
        // Written under another name and renamed: nothing else is left in the folder.
        QCOMPARE(QDir(documents()).entryList(QDir::Files), QStringList{"tts.mp3"});
        ht::PlayerDouble *player = playerOf(tts);
        QVERIFY(player);
        QCOMPARE(player->sources, QList<QUrl>{QUrl::fromLocalFile(ttsFile())});
        QVERIFY(player->playing);

        m_tts.audio = QByteArrayLiteral("ID3\x03 the second answer");
        QVERIFY(testenv::await(tts.speak(QStringLiteral("Breakfast is at seven."))));
        QCOMPARE(m_tts.count(doubles::TtsDouble::kTokenKey), 1);
        QCOMPARE(m_tts.received(doubles::TtsDouble::kSynthesizeKey).last().header("Authorization"), QByteArray("Bearer tok-1"));
        QCOMPARE(readFile(ttsFile()), m_tts.audio);
        QCOMPARE(player->starts, 2);
        QVERIFY(player->stops >= 1); // the first answer was stopped before the second played

        // A page made later (a new speaker) still uses the token kept for the hour.
        GoogleTTS later;
        QVERIFY(testenv::await(later.speak(QStringLiteral("Good night."))));
        QCOMPARE(m_tts.count(doubles::TtsDouble::kTokenKey), 1);

        const QString assertion = form.queryItemValue(QStringLiteral("assertion"));
        const QByteArray keyLine = m_account.privateKeyPem.split('\n').value(1);
        for (const QString &line : console.lines()) {
            QVERIFY2(!line.contains(QLatin1String("tok-1")), qPrintable(line));
            QVERIFY2(!line.contains(assertion.left(40)), qPrintable(line));
            QVERIFY2(!line.contains(QString::fromLatin1(keyLine)), qPrintable(line));
        }
    }

    // A token is kept until shortly before it expires; one too short-lived to keep serves one answer.
    void tokenLifetime_data()
    {
        QTest::addColumn<int>("expiresIn");
        QTest::addColumn<int>("exchanges");
        QTest::newRow("an hour: one exchange") << 3600 << 1;
        QTest::newRow("30 s: one per answer") << 30 << 2;
    }
    void tokenLifetime()
    {
        QFETCH(int, expiresIn);
        QFETCH(int, exchanges);
        m_tts.expiresIn = expiresIn;
        GoogleTTS tts;
        QVERIFY(testenv::await(tts.speak(QStringLiteral("one"))));
        QVERIFY(testenv::await(tts.speak(QStringLiteral("two"))));
        QCOMPARE(m_tts.count(doubles::TtsDouble::kTokenKey), exchanges);
        QCOMPARE(m_tts.count(doubles::TtsDouble::kSynthesizeKey), 2);
    }

    // Key files that are refused before anything is sent.
    void refusedKeyFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("readable by everybody (0644)") << "0644" << "can be read by other users";
        QTest::newRow("readable by the group (0640)") << "0640" << "can be read by other users";
        QTest::newRow("missing") << "missing" << "does not exist";
        QTest::newRow("not set") << "unset" << "no service-account key file is set";
        QTest::newRow("not JSON") << "garbage" << "is not a JSON object";
        QTest::newRow("no private key") << "nokey" << "lacks \"client_email\" or \"private_key\"";
        QTest::newRow("not an RSA key") << "badpem" << "is not an RSA private key";
    }
    void refusedKeyFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        const QString path = m_dir->filePath(QStringLiteral("other.json"));
        const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        const auto write = [&](const QByteArray &bytes) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
            f.close();
            QVERIFY(QFile::setPermissions(path, owner));
        };
        if (kind == QLatin1String("0644")) {
            QVERIFY(!doubles::TtsDouble::writeAccount(path, owner | QFileDevice::ReadGroup | QFileDevice::ReadOther).path.isEmpty());
        } else if (kind == QLatin1String("0640")) {
            QVERIFY(!doubles::TtsDouble::writeAccount(path, owner | QFileDevice::ReadGroup).path.isEmpty());
        } else if (kind == QLatin1String("garbage")) {
            write("-----BEGIN PRIVATE KEY----- not json");
        } else if (kind == QLatin1String("nokey")) {
            write(R"({"client_email": "a@b.example"})");
        } else if (kind == QLatin1String("badpem")) {
            write(R"({"client_email": "a@b.example", "private_key": "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"})");
        }
        aitest::setKeyFile(kind == QLatin1String("unset") ? QString() : path);
        jt::ConsoleCapture console;
        GoogleTTS tts;
        QVERIFY(testenv::await(tts.speak(QStringLiteral("Hello"))));
        QCOMPARE(console.count(QStringLiteral("Error in Google Wavenet TTS: ")), 1);
        QVERIFY2(console.anyContains(error), qPrintable(console.lines().join(QLatin1Char('\n'))));
        QVERIFY(!console.anyContains(QStringLiteral("BEGIN PRIVATE KEY")));
        QCOMPARE(m_tts.count(), 0);
        QVERIFY(!QFile::exists(ttsFile()));
        QCOMPARE(playerOf(tts)->starts, 0);
    }

    // Failures of the services: a console line that quotes no reply; the audio of an earlier answer stays.
    void serviceFailures_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("error");
        const QByteArray marker = R"({"error": "REPLY-BODY-MARKER"})";
        QTest::newRow("token refused") << doubles::TtsDouble::kTokenKey << Reply::raw(marker, 400, "application/json")
                                       << "the token service refused the key (HTTP 400)";
        QTest::newRow("token reply not JSON") << doubles::TtsDouble::kTokenKey << Reply::raw("REPLY-BODY-MARKER")
                                              << "the token service's reply is not a JSON object";
        QTest::newRow("token reply without a token") << doubles::TtsDouble::kTokenKey
                                                     << Reply::json({{"token_type", "Bearer"}, {"note", "REPLY-BODY-MARKER"}})
                                                     << "holds no access token";
        QTest::newRow("token service drops the connection") << doubles::TtsDouble::kTokenKey << Reply::dropConnection()
                                                            << "the token service could not be reached";
        QTest::newRow("synthesis refused") << doubles::TtsDouble::kSynthesizeKey << Reply::raw(marker, 500, "application/json")
                                           << "the speech service answered HTTP 500";
        QTest::newRow("synthesis without audio") << doubles::TtsDouble::kSynthesizeKey << Reply::json({{"note", "REPLY-BODY-MARKER"}})
                                                 << "holds no audio";
        QTest::newRow("synthesis audio not base64") << doubles::TtsDouble::kSynthesizeKey
                                                    << Reply::json({{"audioContent", "REPLY-BODY-MARKER!!"}}) << "is not base64";
        QTest::newRow("synthesis garbage") << doubles::TtsDouble::kSynthesizeKey << Reply::garbage()
                                           << "the speech service could not be reached";
    }
    void serviceFailures()
    {
        QFETCH(QString, key);
        QFETCH(Reply, reply);
        QFETCH(QString, error);
        GoogleTTS tts;
        QVERIFY(testenv::await(tts.speak(QStringLiteral("first"))));
        const QByteArray earlier = readFile(ttsFile());
        QCOMPARE(earlier, m_tts.audio);
        AccessTokens::clear(); // the token exchange runs again
        // Every time: the network layer asks once more on a new connection when a kept one was dropped.
        m_tts.on(key, reply);
        jt::ConsoleCapture console;
        QSignalSpy told(&tts, &GoogleTTS::notSpoken);
        QVERIFY(testenv::await(tts.speak(QStringLiteral("second"))));
        QCOMPARE(console.count(QStringLiteral("Error in Google Wavenet TTS: ")), 1);
        QCOMPARE(told.size(), 0); // the services' failures are not the user's to mend
        QVERIFY2(console.anyContains(error), qPrintable(console.lines().join(QLatin1Char('\n'))));
        QVERIFY(!console.anyContains(QStringLiteral("REPLY-BODY-MARKER")));
        QCOMPARE(readFile(ttsFile()), earlier);
        QCOMPARE(playerOf(tts)->starts, 1);
    }

    // A token the service no longer takes is dropped, so the next answer trades the key again.
    void refusedTokenIsForgotten()
    {
        GoogleTTS tts;
        QVERIFY(testenv::await(tts.speak(QStringLiteral("one"))));
        m_tts.once(doubles::TtsDouble::kSynthesizeKey, Reply::json({{"error", "expired"}}, 401));
        QVERIFY(testenv::await(tts.speak(QStringLiteral("two"))));
        QCOMPARE(m_tts.count(doubles::TtsDouble::kTokenKey), 1);
        QVERIFY(testenv::await(tts.speak(QStringLiteral("three"))));
        QCOMPARE(m_tts.count(doubles::TtsDouble::kTokenKey), 2);
        QCOMPARE(m_tts.received(doubles::TtsDouble::kSynthesizeKey).last().header("Authorization"), QByteArray("Bearer tok-2"));
    }

    void emptyAnswerIsNotSpoken_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("spaces") << "  \n ";
    }
    void emptyAnswerIsNotSpoken()
    {
        QFETCH(QString, text);
        GoogleTTS tts;
        QVERIFY(testenv::await(tts.speak(QStringLiteral("before"))));
        ht::PlayerDouble *player = playerOf(tts);
        const int stops = player->stops;
        QVERIFY(testenv::await(tts.speak(text)));
        QCOMPARE(m_tts.count(doubles::TtsDouble::kSynthesizeKey), 1);
        QCOMPARE(player->starts, 1);
        QCOMPARE(player->stops, stops);
    }

    // A newer answer wins: the older one, whose audio comes later, is neither written nor played.
    void newerAnswerWins()
    {
        GoogleTTS tts;
        QVERIFY(testenv::await(tts.speak(QStringLiteral("warm up")))); // the token is kept from here on
        ht::PlayerDouble *player = playerOf(tts);
        QVERIFY(player->playing);
        m_tts.once(doubles::TtsDouble::kSynthesizeKey,
                   Reply::json({{"audioContent", QByteArray("older audio").toBase64().toStdString()}}).after(400ms));
        m_tts.audio = QByteArrayLiteral("newer audio");
        auto older = tts.speak(QStringLiteral("older"));
        // Asking stops what plays at once.
        QVERIFY(!player->playing);
        QVERIFY(m_tts.waitForRequests(doubles::TtsDouble::kSynthesizeKey, 2));
        QVERIFY(testenv::await(tts.speak(QStringLiteral("newer"))));
        QVERIFY(testenv::await(std::move(older)));
        QCOMPARE(readFile(ttsFile()), QByteArray("newer audio"));
        QCOMPARE(player->starts, 2);
    }

    // The audio cannot be saved on this computer: the page shows why in a snack bar (the answer stays in the
    // history), the console names the file and the system's reason, the audio of the earlier answer stays as
    // it was and nothing half-written is left in the folder or played.
    void speechFileNotWritten_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason"); // in the console line and the snack bar
        QTest::addColumn<QString>("snack");
        QTest::newRow("the file system is full") << "full" << "No space left on device" << "there is no room left on the disk for its sound";
        QTest::newRow("the file may not grow (file size limit)") << "limit" << "File too large" << "its sound could not be saved in";
        QTest::newRow("a folder in the file's place") << "folder" << "Filename refers to a directory" << "its sound could not be saved in";
        QTest::newRow("the documents folder is a file") << "file" << "could not be written" << "its sound could not be saved in";
    }
    void speechFileNotWritten()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QFETCH(QString, snack);
        selectAccount();
        m_central.on(QStringLiteral("AI_CHAT2"), Reply::json(Json("Checkout is at eleven.")));
        auto state = startedState();
        // An earlier answer's audio, whole.
        QVERIFY(testenv::await(state->speaker()->speak(QStringLiteral("Welcome."))));
        const QByteArray earlier = readFile(ttsFile());
        QCOMPARE(earlier, m_tts.audio);
        ht::PlayerDouble *player = playerOf(*state->speaker());
        const int starts = player->starts;
        m_tts.audio = QByteArray(64 * 1024, 'a'); // more than the full disk or the size limit takes

        QString folder = documents();
        auto unmount = qScopeGuard([&] {
            if (kind == QLatin1String("full"))
                QProcess::execute(QStringLiteral("umount"), {folder});
        });
        if (kind == QLatin1String("full")) {
            // A 16 KB file system of its own; the earlier audio is not on it.
            folder = m_dir->filePath(QStringLiteral("Small"));
            QVERIFY(QDir().mkpath(folder));
            if (QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=16k", "tmpfs", folder}) != 0) {
                unmount.dismiss();
                QSKIP("making a small file system needs the right to mount one");
            }
            m_platform->paths.documents = folder;
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QFile::remove(ttsFile()));
            QVERIFY(QDir().mkpath(ttsFile()));
        } else if (kind == QLatin1String("file")) {
            folder = m_dir->filePath(QStringLiteral("speaker.json")); // a regular file
            m_platform->paths.documents = folder;
        }
        std::optional<rlimit> limit;
        if (kind == QLatin1String("limit")) {
            // Past the limit a write fails (with the signal ignored) instead of ending the program.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit r{};
            QCOMPARE(getrlimit(RLIMIT_FSIZE, &r), 0);
            limit = r;
            r.rlim_cur = 4096;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &r), 0);
        }

        jt::ConsoleCapture console;
        state->input.setText(QStringLiteral("When is checkout?"));
        const bool finished = testenv::await(state->sendMessage());
        if (limit)
            setrlimit(RLIMIT_FSIZE, &*limit);
        QVERIFY(finished);
        QCOMPARE(state->history.size(), 1);
        QCOMPARE(state->history.first().response, QStringLiteral("Checkout is at eleven."));
        QCOMPARE(console.count(QStringLiteral("Error in Google Wavenet TTS: ")), 1);
        QVERIFY2(console.anyContains(QStringLiteral("tts.mp3 could not be written: ")), qPrintable(console.lines().join(QLatin1Char('\n'))));
        QVERIFY2(console.anyContains(reason), qPrintable(console.lines().join(QLatin1Char('\n'))));
        QVERIFY2(!console.anyContains(QStringLiteral("Unknown error")), qPrintable(console.lines().join(QLatin1Char('\n'))));
        const QStringList shown = ui::SnackBars::history();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().startsWith(QStringLiteral("The answer could not be spoken: ") + snack), qPrintable(shown.first()));
        QCOMPARE(player->starts, starts);
        if (kind == QLatin1String("limit"))
            QCOMPARE(readFile(ttsFile()), earlier);
        if (kind == QLatin1String("full") || kind == QLatin1String("limit"))
            QCOMPARE(QDir(folder).entryList(QDir::Files), kind == QLatin1String("full") ? QStringList() : QStringList{"tts.mp3"});
    }

    void noDocumentsFolder()
    {
        m_platform->paths.documents.clear();
        jt::ConsoleCapture console;
        GoogleTTS tts;
        QSignalSpy told(&tts, &GoogleTTS::notSpoken);
        QVERIFY(testenv::await(tts.speak(QStringLiteral("Hello"))));
        QVERIFY(console.anyContains(QStringLiteral("Error in Google Wavenet TTS: there is no documents folder")));
        QCOMPARE(playerOf(tts)->starts, 0);
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.first().first().toString(),
                 QStringLiteral("The answer could not be spoken: there is no documents folder to save its sound in."));
    }
};

QTEST_MAIN(TestAiChat)
#include "tst_aichat.moc"
