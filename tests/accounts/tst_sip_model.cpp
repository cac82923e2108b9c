// SIP accounts: what an account record becomes (settings handed to the user agent, addresses, the node
// link), its stored form, registration on demand and dialling, with the user-agent double.

#include "accounts_test_util.h"

#include "globals/prefs.h"
#include "core/settings.h"
#include "models/sip/sip_actions.h"
#include "testenv.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <qcoro/qcorotimer.h>

using namespace accounts_test;

namespace {

// The double, with a start that takes a while (as a real connection does).
class SlowStartAgent : public sip::FakeUserAgent {
public:
    // The settings come by value, so the coroutine frame keeps its own copy across the wait. The
    // base start runs only after the wait, so until then the double does not report itself started
    // and callers can overlap with a start in progress.
    QCoro::Task<void> start(sip::UserAgentSettings settings) override
    {
        // The timer is a local of the coroutine and so lives on while the coroutine is suspended.
        // It must be running before it is awaited, because QCoro does not suspend on an inactive
        // timer.
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(150);
        co_await timer;
        co_await sip::FakeUserAgent::start(std::move(settings));
    }
};

// An account from a record, with its node link stopped before it connects (these cases need no node).
std::shared_ptr<SipModel> offlineAccount(const Json &record)
{
    // The record has to be one that fromJson accepts: for a refused record it returns null, and
    // the account is used here without a check.
    std::shared_ptr<SipModel> account = SipModel::fromJson(record);
    // Stopping the link leaves the account's own agent alone: it has been started and asked to
    // register by the time the account is returned.
    if (account->wsClient())
        account->wsClient()->stop();
    return account;
}

// Registration is reported by the double and not negotiated. The account comes back with one start
// and one register request already counted, so tests compare against that baseline and not against
// zero.
std::shared_ptr<SipModel> registeredAccount(const QString &server = QStringLiteral("pbx.example.com"))
{
    std::shared_ptr<SipModel> account = offlineAccount(accountRecord(server));
    FakeAgents::of(*account)->emitRegistration(sip::RegistrationStateKind::REGISTERED);
    return account;
}

} // namespace

// Qt Test runs each private slot as a test and calls a slot named with the suffix _data first to
// fill its table. init() and cleanup() surround every row, so no row sees the agents or globals of
// the one before.
class TestSipModel : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void emptyAccount();
    void fromJsonSettings_data();
    void fromJsonSettings();
    void unusableAddress_data();
    void unusableAddress();
    void refusedRecords_data();
    void refusedRecords();
    void storedForm();
    void findOne_data();
    void findOne();

    void registerIfNeededRegistered();
    void registerIfNeededSharesOneStart();
    void registerIfNeededKeepsStartedAgent();
    void registerIfNeededAfterStop();
    void unRegisterAndStop();

    void dialNothing_data();
    void dialNothing();
    void dialOptions_data();
    void dialOptions();
    void dialFailureRemovesRecord_data();
    void dialFailureRemovesRecord();
    void oneCallPerTargetWhileSettingUp_data();
    void oneCallPerTargetWhileSettingUp();
    void refusedDialFreesTheTarget();

private:
    // Rebuilt for every row. The preferences opened in storedForm() keep pointers into its
    // services, so it has to outlive them.
    std::unique_ptr<Platform> m_platform;
    // Starts out with no agents for every row, which is why tests can compare agents().size() with
    // an absolute number.
    std::unique_ptr<FakeAgents> m_agents;
};

void TestSipModel::init()
{
    m_platform = std::make_unique<Platform>();
    m_agents = std::make_unique<FakeAgents>();
    resetGlobals(kVoipToken);
}

// Takes things down in the reverse order of init(): globals and preferences go first, while the
// platform services they may point into still exist, then the agents, and the platform last.
void TestSipModel::cleanup()
{
    resetGlobals(kVoipToken);
    Globals::closePreferences();
    m_agents.reset();
    m_platform.reset();
}

// A default-constructed account has an agent but no node link, and its two header keys exist
// before there is any server to fill them from.
void TestSipModel::emptyAccount()
{
    SipModel account;
    QVERIFY(account.sip_server.isEmpty());
    QVERIFY(!account.wsClient());
    QCOMPARE(account.registrationState, sip::RegistrationStateKind::UNREGISTERED);
    QCOMPARE(account.headers.keys(), (QStringList{QStringLiteral("Host"), QStringLiteral("Origin")}));
    QVERIFY(account.headers.value(QStringLiteral("Origin")).isEmpty());
    // Nothing starts it, not even a registration request.
    QCOMPARE(testenv::await(account.registerIfNeeded()), std::optional<bool>(false));
    QVERIFY(!account.agent()->isStarted());
    QCOMPARE(FakeAgents::of(account)->startedWith.size(), 0);
}

void TestSipModel::fromJsonSettings_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("wsUri");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("linkUrl");

    QTest::newRow(":8089") << "pbx.example.com" << ":8089" << "wss://pbx.example.com:8089/ws"
                           << "https://pbx.example.com" << "pbx.example.com:8089" << "wss://pbx.example.com:8180/ws";
    // The handshake's Host names 8089 whatever the SIP port is.
    QTest::newRow(":5061") << "pbx.example.com" << ":5061" << "wss://pbx.example.com:5061/ws"
                           << "https://pbx.example.com" << "pbx.example.com:8089" << "wss://pbx.example.com:8180/ws";
    QTest::newRow("IPv4") << "127.0.0.9" << ":25443" << "wss://127.0.0.9:25443/ws" << "https://127.0.0.9"
                          << "127.0.0.9:8089" << "wss://127.0.0.9:8180/ws";
    // An IPv6 host gets brackets wherever a port or a URL scheme surrounds it, but sip_server
    // keeps the bare "::1", and the SIP uri checked below is therefore "1001@::1".
    QTest::newRow("IPv6") << "::1" << ":8089" << "wss://[::1]:8089/ws" << "https://[::1]" << "[::1]:8089"
                          << "wss://[::1]:8180/ws";
}

void TestSipModel::fromJsonSettings()
{
    QFETCH(QString, server);
    QFETCH(QString, port);
    QFETCH(QString, wsUri);
    QFETCH(QString, origin);
    QFETCH(QString, host);
    QFETCH(QString, linkUrl);

    std::shared_ptr<SipModel> account = offlineAccount(accountRecord(server, QStringLiteral("1001"), port));
    QCOMPARE(account->sip_server, server);
    QCOMPARE(account->sip_portnum, port);
    QCOMPARE(account->auth_user, QStringLiteral("1001"));
    QCOMPARE(account->auth_password, QStringLiteral("pw-1001"));
    QCOMPARE(account->display_name, QStringLiteral("Ext 1001"));
    QCOMPARE(account->uri, QStringLiteral("1001@") + server);
    QCOMPARE(account->wsUri, wsUri);
    QCOMPARE(account->headers.value(QStringLiteral("Origin")), origin);
    QCOMPARE(account->headers.value(QStringLiteral("Host")), host);
    QCOMPARE(account->headers.size(), 2);
    QVERIFY(account->hasUsableAddress());
    QVERIFY(account->wsClient());
    // The link was stopped by offlineAccount(), but stopping does not clear its URL, so the
    // address can still be checked.
    QCOMPARE(account->wsClient()->url.toString(), linkUrl);
    QVERIFY(account->nodeFrames());
    // The cast brings both sides to the same base pointer type. Together with the next line it
    // checks the wiring in both directions: the link reports to the account's frame handler, and
    // that handler refers back to this very account, compared by address.
    QCOMPARE(account->wsClient()->owner, static_cast<WSClient::Owner *>(account->nodeFrames()));
    QCOMPARE(&account->nodeFrames()->account(), account.get());

    // Started once with exactly these settings, and asked to register without waiting for the start.
    sip::FakeUserAgent *ua = FakeAgents::of(*account);
    QCOMPARE(m_agents->agents().size(), 1);
    QCOMPARE(ua->startedWith.size(), 1);
    const sip::UserAgentSettings s = ua->startedWith.first();
    QCOMPARE(s.webSocketUrl.toString(), wsUri);
    QCOMPARE(s.extraHeaders, account->headers);
    // Compared with the deployment's current settings and not with fixed values, as is the STUN
    // host further down, so the test holds for whichever deployment is configured.
    QCOMPARE(s.caCertificates, DeploymentSettings::current().extraCaCertificates());
    QCOMPARE(s.uri, QStringLiteral("1001@") + server);
    QCOMPARE(s.authorizationUser, QStringLiteral("1001"));
    QCOMPARE(s.password, QStringLiteral("pw-1001"));
    QCOMPARE(s.displayName, QStringLiteral("Ext 1001"));
    QCOMPARE(s.userAgent, QStringLiteral("Corvane 1.0.0+6"));
    QVERIFY(s.dtmfMode == sip::DtmfMode::Rfc2833);
    QCOMPARE(s.registerOnStart, true);
    QCOMPARE(s.registerExpires, 3600);
    QCOMPARE(s.iceServers, QStringList{QStringLiteral("stun:%1:19302").arg(DeploymentSettings::current().stunHost)});
    // The account keeps the settings it started with. registerIfNeededAfterStop() relies on this,
    // since a later start must use the same ones.
    QVERIFY(s == account->agentSettings);
    QCOMPARE(ua->registerCount, 1);

    // The account listens to its own agent.
    ua->emitRegistration(sip::RegistrationStateKind::REGISTRATION_FAILED, sip::RegistrationFailure::Rejected, 403);
    QCOMPARE(account->registrationState, sip::RegistrationStateKind::REGISTRATION_FAILED);
}

// The server and port columns hold the text the account is expected to keep, not what was sent: a
// missing key becomes "null" and the JSON number 8089 becomes "8089".
void TestSipModel::unusableAddress_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("port");

    QTest::newRow("no port") << QByteArray(R"({"sip_server":"pbx.example.com","auth_user":"1001"})")
                             << "pbx.example.com" << "null";
    QTest::newRow("port without colon") << QByteArray(R"({"sip_server":"pbx.example.com","sip_portnum":"8089"})")
                                        << "pbx.example.com" << "8089";
    // A port is 16 bits wide, so 65535 is the highest possible and 70000 cannot be one.
    QTest::newRow("port out of range") << QByteArray(R"({"sip_server":"pbx.example.com","sip_portnum":":70000"})")
                                       << "pbx.example.com" << ":70000";
    QTest::newRow("port with path") << QByteArray(R"({"sip_server":"pbx.example.com","sip_portnum":":8089/x?y"})")
                                    << "pbx.example.com" << ":8089/x?y";
    // As text this is "8089" without the leading colon, so it fails in the same way as the string
    // form two rows up.
    QTest::newRow("port as number") << QByteArray(R"({"sip_server":"pbx.example.com","sip_portnum":8089})")
                                    << "pbx.example.com" << "8089";
    QTest::newRow("host with path") << QByteArray(R"({"sip_server":"evil.example/ws#","sip_portnum":":8089"})")
                                    << "evil.example/ws#" << ":8089";
    // In a URL, everything before the @ is user information, so this text names the host
    // evil.example and not the whole string.
    QTest::newRow("host with user") << QByteArray(R"({"sip_server":"me@evil.example","sip_portnum":":8089"})")
                                    << "me@evil.example" << ":8089";
    // With the port appended this would read "pbx.example.com:9:8089", which has two ports.
    QTest::newRow("host with port") << QByteArray(R"({"sip_server":"pbx.example.com:9","sip_portnum":":8089"})")
                                    << "pbx.example.com:9" << ":8089";
    QTest::newRow("empty host") << QByteArray(R"({"sip_server":"","sip_portnum":":8089"})") << "" << ":8089";
    QTest::newRow("no keys at all") << QByteArray("{}") << "null" << "null";
}

void TestSipModel::unusableAddress()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, server);
    QFETCH(QString, port);

    // Made before the account, so that it is already listening when the refused dial at the end
    // reports its failure.
    BusRecorder home(*Globals::app().homeStreamController);
    // Uses fromJson directly and not offlineAccount(), because the link's own behaviour is
    // examined below. The link is therefore stopped by hand later on.
    std::shared_ptr<SipModel> account = SipModel::fromJson(json::parse(record));
    // Kept, with the text forms of what was sent...
    QCOMPARE(account->sip_server, server);
    QCOMPARE(account->sip_portnum, port);
    QVERIFY(!account->hasUsableAddress());
    // ...but no address is made from it, and nothing connects.
    QVERIFY(account->wsUri.isEmpty());
    QVERIFY(account->agentSettings.webSocketUrl.isEmpty());
    sip::FakeUserAgent *ua = FakeAgents::of(*account);
    // An agent does exist for such an account; it just has not been started or asked to register.
    // The explicit request two lines down must not start it either.
    QCOMPARE(ua->startedWith.size(), 0);
    QCOMPARE(ua->registerCount, 0);
    QCOMPARE(testenv::await(account->registerIfNeeded()), std::optional<bool>(false));
    QCOMPARE(ua->startedWith.size(), 0);

    WSClient *link = account->wsClient();
    QVERIFY(link);
    // Only the host matters to the link, as its port does not come from the record. Rows where
    // just the SIP port is bad skip this branch when their host is usable.
    if (!WSClient::isUsableHost(server)) {
        QVERIFY(link->url.isEmpty());
        // The spy is attached before the start request, so an attempt made immediately would be
        // counted too. The wait of 1300 ms then covers attempts made after a delay.
        QSignalSpy attempts(link, &WSClient::connectAttempt);
        link->startWSIfNeeded(Globals::session);
        QCOMPARE(link->state, WSClient::Idle);
        testenv::nothingMoreWithin(1300);
        QCOMPARE(attempts.count(), 0);
    }
    link->stop();

    // A dial from it is refused like one from an unregistered account.
    auto ext = std::make_shared<ExtensionModel>(QStringLiteral("1002"));
    // The expected value is an optional that holds a null call: the dial ran to its end and
    // produced nothing. An empty optional would mean that there was no result at all.
    QCOMPARE(testenv::await(account->startDialout(ext, false)), std::optional<std::shared_ptr<CallModel>>(nullptr));
    QTRY_COMPARE(home.count(QStringLiteral("dialout_failed")), 1);
    QVERIFY(ua->placed.isEmpty());
}

// The expected reasons show the rules for quoting: control characters appear as escapes, a long
// user name is cut to 64 characters, and a password is never quoted, whatever is wrong with it.
void TestSipModel::refusedRecords_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("reason"); // empty: the account is made

    QTest::newRow("header in auth_user") << "auth_user" << "1003\r\nX-Injected: yes"
                                         << "its auth_user \"1003\\r\\nX-Injected: yes\" contains a line break";
    QTest::newRow("LF in auth_user") << "auth_user" << "1003\nX" << "its auth_user \"1003\\nX\" contains a line break";
    // The NUL is appended as a QChar because a conversion from a C string stops at the first NUL,
    // which would leave a plain, acceptable "1003".
    QTest::newRow("NUL in auth_user") << "auth_user" << QStringLiteral("1003") + QChar(0) << "its auth_user \"1003\\0\" contains a NUL";
    QTest::newRow("URI in auth_user") << "auth_user" << "1003@evil.example>" << "its auth_user \"1003@evil.example>\" is not a SIP user name";
    QTest::newRow("blank in auth_user") << "auth_user" << "10 03" << "its auth_user \"10 03\" is not a SIP user name";
    // 300 characters exceed the limit of 256 bytes, but only the first 64 are repeated in the
    // reason, which keeps the console line short.
    QTest::newRow("over-long auth_user") << "auth_user" << QString(300, QLatin1Char('7'))
                                         << "its auth_user \"" + QString(64, QLatin1Char('7')) + "\" is longer than 256 bytes";
    QTest::newRow("CR in auth_password") << "auth_password" << "pw\rX-Injected: yes" << "its auth_password contains a line break";
    // 257 characters, one more than the limit, so the row fixes the boundary itself.
    QTest::newRow("over-long auth_password") << "auth_password" << QString(257, QLatin1Char('p'))
                                             << "its auth_password is longer than 256 bytes";
    QTest::newRow("header in display_name") << "display_name" << "Eve\r\nX-Injected: yes"
                                            << "its display_name \"Eve\\r\\nX-Injected: yes\" contains a line break";
    // Quotes and non-ASCII letters are allowed in a display name; only rows with a non-empty
    // reason are refused.
    QTest::newRow("display_name with quotes and accents") << "display_name" << "Zoë \"the\" Desk" << "";
    QTest::newRow("auth_user with a dash") << "auth_user" << "ops-1003" << "";
}

// An account record whose values would end a SIP header line (or bend a URI) is not made into an account:
// nothing of it starts or connects, and the console says which record and why, without its password.
void TestSipModel::refusedRecords()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, reason);
    // The capture has to exist before fromJson runs, because the refusal is written to the console
    // during that call.
    ConsoleCapture console;
    Json record = accountRecord(QStringLiteral("pbx.example.com"));
    // Just one field of an otherwise acceptable record is replaced, so the refusal can only be due
    // to that field.
    record[field.toStdString()] = json::s(value);

    std::shared_ptr<SipModel> account = SipModel::fromJson(record);
    if (reason.isEmpty()) {
        QVERIFY(account);
        // An accepted value must come back from toJson() unchanged: quotes and accents are neither
        // stripped nor escaped twice.
        QCOMPARE(json::textForm(account->toJson(), field.toStdString().c_str()), value);
        QCOMPARE(m_agents->agents().size(), 1);
        account->wsClient()->stop();
        return;
    }
    QVERIFY(!account);
    // refusalReason() judges the record without making an account, and its text must be the same
    // as the one that ends the console line.
    QCOMPARE(SipModel::refusalReason(record), reason);
    QVERIFY(m_agents->agents().isEmpty()); // no user agent, so nothing reached a SIP server
    QCOMPARE(console.count(QStringLiteral("1404: SIP account of pbx.example.com refused: ") + reason), 1);
    // The user's line breaks must not split a console line, and no line may hold the password.
    // "pw\r" is the start of the password in the CR row, and "ppppp" would show up if even a small
    // part of the 257-character one were printed.
    for (const QString &line : console.lines()) {
        QVERIFY2(!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')), qPrintable(line));
        QVERIFY2(!line.contains(QLatin1String("pw\r")) && !line.contains(QLatin1String("ppppp")), qPrintable(line));
    }
}

// An account has two forms: toJson() includes the password, while the one saved to preferences
// leaves it out.
void TestSipModel::storedForm()
{
    Json record = accountRecord(QStringLiteral("pbx.example.com"));
    record["sip_portnum"] = ":8089";
    std::shared_ptr<SipModel> a = offlineAccount(record);
    // Compared as whole text, which fixes the order of the keys as well as their values.
    QCOMPARE(QString::fromStdString(a->toJson().dump()),
             QStringLiteral(R"({"sip_server":"pbx.example.com","sip_portnum":":8089","auth_user":"1001",)"
                            R"("auth_password":"pw-1001","display_name":"Ext 1001"})"));

    Globals::sips = {a, offlineAccount(accountRecord(QStringLiteral("127.0.0.9"), QStringLiteral("1002")))};
    // Store not open yet: nothing is written.
    SipModel::saveToPreferences();
    QVERIFY(!m_platform->services.preferences.values.contains(QStringLiteral("sips")));

    std::optional<std::unique_ptr<Preferences>> prefs =
        testenv::await(Preferences::open(&m_platform->services.preferences, &m_platform->services.secrets));
    // Two things are checked: that opening finished, and that it produced a store.
    QVERIFY(prefs && *prefs);
    // Globals holds a plain pointer while the local variable owns the store. That is why it is set
    // back to null at the end, before the owner goes out of scope.
    Globals::prefs = prefs->get();
    SipModel::saveToPreferences();
    // Stored as a list of strings, one JSON text for each account, in the order of Globals::sips.
    const QStringList sips = m_platform->services.preferences.values.value(QStringLiteral("sips")).toStringList();
    QCOMPARE(sips, (QStringList{
        QStringLiteral(R"({"sip_server":"pbx.example.com","sip_portnum":":8089","auth_user":"1001","display_name":"Ext 1001"})"),
        QStringLiteral(R"({"sip_server":"127.0.0.9","sip_portnum":":8089","auth_user":"1002","display_name":"Ext 1002"})")}));
    for (const QString &s : sips) {
        QVERIFY(!s.contains(QStringLiteral("auth_password")));
        // The passwords made by accountRecord() look like "pw-1001", so this catches the value
        // even if it were saved under a different key.
        QVERIFY(!s.contains(QStringLiteral("pw-")));
    }
    Globals::prefs = nullptr;
}

// The indexes refer to the list built in findOne(): 0 and 2 are both 1001 on a.example, 1 is 1002
// on a.example, and 3 is 1002 on c.example. Both the user and the server have to match.
void TestSipModel::findOne_data()
{
    QTest::addColumn<QString>("authUser");
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("expected"); // index in Globals::sips, -1 for none

    QTest::newRow("match") << "1002" << "a.example" << 1;
    QTest::newRow("first of two equal") << "1001" << "a.example" << 0;
    // Extension 1002 is there twice, on a.example and on c.example, but neither counts as a match
    // for b.example.
    QTest::newRow("same extension, other server") << "1002" << "b.example" << -1;
    QTest::newRow("same server, other extension") << "1009" << "a.example" << -1;
    QTest::newRow("empty") << "" << "" << -1;
}

void TestSipModel::findOne()
{
    QFETCH(QString, authUser);
    QFETCH(QString, server);
    QFETCH(int, expected);
    Globals::sips = {offlineAccount(accountRecord(QStringLiteral("a.example"), QStringLiteral("1001"))),
                     offlineAccount(accountRecord(QStringLiteral("a.example"), QStringLiteral("1002"))),
                     offlineAccount(accountRecord(QStringLiteral("a.example"), QStringLiteral("1001"))),
                     offlineAccount(accountRecord(QStringLiteral("c.example"), QStringLiteral("1002")))};
    const std::shared_ptr<SipModel> found = SipModel::findOne(authUser, server);
    // This compares pointers, not contents, so for the two equal accounts it tells index 0 from
    // index 2.
    QCOMPARE(found, expected < 0 ? nullptr : Globals::sips.at(expected));
}

void TestSipModel::registerIfNeededRegistered()
{
    std::shared_ptr<SipModel> account = registeredAccount();
    sip::FakeUserAgent *ua = FakeAgents::of(*account);
    // Taken before the request, so that the check is about what registerIfNeeded() adds: a
    // registered account answers true without a new request or start.
    const int registers = ua->registerCount;
    QCOMPARE(testenv::await(account->registerIfNeeded()), std::optional<bool>(true));
    QCOMPARE(ua->registerCount, registers);
    QCOMPARE(ua->startedWith.size(), 1);
}

void TestSipModel::registerIfNeededSharesOneStart()
{
    // The factory has to be replaced before the account is made, because the agent is created
    // along with it.
    SipModel::setUserAgentFactory([] { return std::make_unique<SlowStartAgent>(); });
    std::shared_ptr<SipModel> account = offlineAccount(accountRecord(QStringLiteral("pbx.example.com")));
    auto *ua = FakeAgents::of(*account);
    QVERIFY(!ua->isStarted()); // the start is still under way
    QCOMPARE(ua->registerCount, 1);
    // That registration is answered (it failed), so the next callers may ask again, but only once together.
    ua->emitRegistration(sip::RegistrationStateKind::REGISTRATION_FAILED, sip::RegistrationFailure::Transport);

    int done = 0;
    std::optional<bool> first, second;
    // The coroutine gets everything as parameters, which are copied into its frame; captures would
    // live in the lambda object instead. The shared pointer copy also keeps the account alive
    // while the coroutine is suspended.
    auto run = [](std::shared_ptr<SipModel> a, std::optional<bool> *out, int *count) -> QCoro::Task<void> {
        *out = co_await a->registerIfNeeded();
        ++*count;
    };
    // QCoro tasks begin running as soon as they are called, so both callers are waiting on the
    // same unfinished start before either can complete.
    auto t1 = run(account, &first, &done);
    auto t2 = run(account, &second, &done);
    QTRY_COMPARE(done, 2);
    // Both get false because their registration has been asked for but not yet answered.
    QCOMPARE(first, std::optional<bool>(false));
    QCOMPARE(second, std::optional<bool>(false));
    QCOMPARE(ua->startedWith.size(), 1);
    // One request from the creation of the account plus one shared by the two callers. Separate
    // requests would make it three.
    QCOMPARE(ua->registerCount, 2);
    QVERIFY(ua->isStarted());
}

void TestSipModel::registerIfNeededKeepsStartedAgent()
{
    std::shared_ptr<SipModel> account = offlineAccount(accountRecord(QStringLiteral("pbx.example.com")));
    sip::FakeUserAgent *ua = FakeAgents::of(*account);
    // A call in progress serves as a witness: restarting the agent would end it, which the count
    // of hangups below would reveal.
    sip::FakeCall *live = ua->addIncomingCall(QStringLiteral("1002"));
    // Set after the account was made, so the first registration stays unanswered and only the
    // later request succeeds.
    ua->registerSucceeds = true;

    // The registration asked for at creation is still pending: a second caller does not ask again.
    QCOMPARE(testenv::await(account->registerIfNeeded()), std::optional<bool>(false));
    QCOMPARE(ua->registerCount, 1);

    // The failure answers the pending request, and only then may another one be sent.
    ua->emitRegistration(sip::RegistrationStateKind::REGISTRATION_FAILED, sip::RegistrationFailure::Timeout);
    // Asked again, without a new start and without touching the live call; the result stays false even
    // though the registration then succeeds.
    QCOMPARE(testenv::await(account->registerIfNeeded()), std::optional<bool>(false));
    QCOMPARE(ua->startedWith.size(), 1);
    QCOMPARE(ua->stops, 0);
    QCOMPARE(ua->registerCount, 2);
    QCOMPARE(live->hangups.size(), 0);
    // The success arrives after registerIfNeeded() has already returned false, hence the polling.
    // The next call then returns true and leaves the count at 2.
    QTRY_COMPARE(account->registrationState, sip::RegistrationStateKind::REGISTERED);
    QCOMPARE(testenv::await(account->registerIfNeeded()), std::optional<bool>(true));
    QCOMPARE(ua->registerCount, 2);
}

void TestSipModel::registerIfNeededAfterStop()
{
    std::shared_ptr<SipModel> account = registeredAccount();
    sip::FakeUserAgent *ua = FakeAgents::of(*account);
    // Stopping resets the registration state, so the next request goes through a full new start: a
    // second entry in startedWith, equal to the first settings, and a second register request.
    account->stop();
    QCOMPARE(ua->stops, 1);
    QCOMPARE(account->registrationState, sip::RegistrationStateKind::UNREGISTERED);
    QCOMPARE(testenv::await(account->registerIfNeeded()), std::optional<bool>(false));
    QCOMPARE(ua->startedWith.size(), 2);
    QVERIFY(ua->startedWith.last() == account->agentSettings);
    QCOMPARE(ua->registerCount, 2);
}

void TestSipModel::unRegisterAndStop()
{
    std::shared_ptr<SipModel> account = offlineAccount(accountRecord(QStringLiteral("pbx.example.com")));
    sip::FakeUserAgent *ua = FakeAgents::of(*account);
    account->unRegisterIfNeeded();
    // Nothing is sent to the server while the account is not registered; the same call after the
    // REGISTERED report sends exactly one request.
    QCOMPARE(ua->unregisterCount, 0);
    ua->emitRegistration(sip::RegistrationStateKind::REGISTERED);
    account->unRegisterIfNeeded();
    QCOMPARE(ua->unregisterCount, 1);

    // stop() ends the agent and the link; a stopped link stays idle.
    WSClient *link = account->wsClient();
    QSignalSpy attempts(link, &WSClient::connectAttempt);
    // offlineAccount() has stopped this link once already, but an explicit start wakes it again.
    // Connecting is entered before the first attempt is made, which leaves time for stop() to
    // cancel it.
    link->startWSIfNeeded(Globals::session);
    QCOMPARE(link->state, WSClient::Connecting);
    account->stop();
    QCOMPARE(ua->stops, 1);
    QVERIFY(!ua->isStarted());
    QCOMPARE(link->state, WSClient::Idle);
    // Waits long enough for a delayed attempt to show itself. The spy has been counting since
    // before the start, so zero covers the whole period.
    testenv::nothingMoreWithin(1500);
    QCOMPARE(attempts.count(), 0);
}

// An empty number is ignored silently, even on an unregistered account, while a real number on an
// unregistered account reports one failure.
void TestSipModel::dialNothing_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("registered");
    QTest::addColumn<int>("dialoutFailed");

    QTest::newRow("empty number") << "" << true << 0;
    QTest::newRow("empty number, unregistered") << "" << false << 0;
    QTest::newRow("unregistered") << "1002" << false << 1;
}

void TestSipModel::dialNothing()
{
    QFETCH(QString, number);
    QFETCH(bool, registered);
    QFETCH(int, dialoutFailed);

    BusRecorder home(*Globals::app().homeStreamController);
    std::shared_ptr<SipModel> account =
        registered ? registeredAccount() : offlineAccount(accountRecord(QStringLiteral("pbx.example.com")));
    sip::FakeUserAgent *ua = FakeAgents::of(*account);
    // In the unregistered rows this also answers the request made at creation. Without it that
    // request would still be pending, and the refused dial would not send the new one that is
    // checked below.
    ua->emitRegistration(registered ? sip::RegistrationStateKind::REGISTERED
                                    : sip::RegistrationStateKind::REGISTRATION_FAILED);
    const int registersBefore = ua->registerCount;

    auto ext = std::make_shared<ExtensionModel>(number);
    QCOMPARE(testenv::await(account->startDialout(ext, false)), std::optional<std::shared_ptr<CallModel>>(nullptr));
    if (dialoutFailed > 0)
        QTRY_COMPARE(home.count(QStringLiteral("dialout_failed")), dialoutFailed);
    testenv::nothingMoreWithin(50); // and no more come
    QCOMPARE(home.count(QStringLiteral("dialout_failed")), dialoutFailed);
    QVERIFY(Globals::outgoingCalls.isEmpty());
    QVERIFY(ua->placed.isEmpty());
    QVERIFY(!account->lastExtension);
    // A dial refused for want of registration starts one, so that the next attempt can succeed.
    QCOMPARE(ua->registerCount, registersBefore + dialoutFailed);

    // An account without a node link dials nothing either.
    SipModel bare;
    // Set by hand so that a missing registration cannot be the reason for the null result.
    bare.registrationState = sip::RegistrationStateKind::REGISTERED;
    auto other = std::make_shared<ExtensionModel>(QStringLiteral("1003"));
    QCOMPARE(testenv::await(bare.startDialout(other, false)), std::optional<std::shared_ptr<CallModel>>(nullptr));
    QVERIFY(Globals::outgoingCalls.isEmpty());
    QVERIFY(FakeAgents::of(bare)->placed.isEmpty());
}

void TestSipModel::dialOptions_data()
{
    QTest::addColumn<bool>("hasVideo");
    QTest::addColumn<bool>("isredial");
    QTest::addColumn<QString>("transferUuid");

    QTest::newRow("voice") << false << false << "";
    QTest::newRow("video") << true << false << "";
    QTest::newRow("redial") << false << true << "";
    QTest::newRow("attended transfer") << false << false << "held-window-uuid";
}

void TestSipModel::dialOptions()
{
    QFETCH(bool, hasVideo);
    QFETCH(bool, isredial);
    QFETCH(QString, transferUuid);

    std::shared_ptr<SipModel> account = registeredAccount();
    sip::FakeUserAgent *ua = FakeAgents::of(*account);
    auto previous = std::make_shared<ExtensionModel>(QStringLiteral("1009"));
    // A recognisable earlier extension, so that the end of the test can tell whether the dial
    // replaced it or left it.
    account->lastExtension = previous;
    auto ext = std::make_shared<ExtensionModel>(QStringLiteral("1002"), QStringLiteral("Bob"));
    // Not zero, so that a reset becomes visible.
    ext->redialCount = 3;

    const std::optional<std::shared_ptr<CallModel>> result =
        testenv::await(account->startDialout(ext, hasVideo, transferUuid, isredial));
    QVERIFY(result && *result);
    const std::shared_ptr<CallModel> record = *result;
    QCOMPARE(record->to, QStringLiteral("1002"));
    // The number is used here and not the extension's name "Bob". The caller's name below does not
    // come from the account either, whose names are "1001" and "Ext 1001".
    QCOMPARE(record->toUsername, QStringLiteral("1002"));
    QCOMPARE(record->from, QStringLiteral("1001"));
    QCOMPARE(record->fromUsername, QStringLiteral("alice"));
    QCOMPARE(record->hasVideo, hasVideo);
    QCOMPARE(record->isIncoming, false);
    QCOMPARE(record->attendedtransfercalluuid, transferUuid);
    QCOMPARE(Globals::outgoingCalls.size(), 1);
    // The record is filed under its own uuid, and it is the same object that the dial returned.
    QCOMPARE(Globals::outgoingCalls.value(record->uuid), record);

    // Captured {"audio": true, "video": hasVideo} and placed a call to the bare number, voice-only unless video.
    QCOMPARE(ua->placed.size(), 1);
    const sip::FakeUserAgent::PlacedCall placed = ua->placed.first();
    QCOMPARE(placed.target, QStringLiteral("1002"));
    QCOMPARE(placed.voiceOnly, !hasVideo);
    QVERIFY(placed.stream);
    QCOMPARE(placed.stream->hasAudio(), true);
    QCOMPARE(placed.stream->hasVideo(), hasVideo);
    // The record knows its call from the moment it is placed.
    QVERIFY(placed.call);
    QCOMPARE(record->callHandleId(), placed.call->id());
    // The cast gives both sides the type sip::Call, so the pointers can be compared for identity.
    QCOMPARE(record->call().data(), static_cast<sip::Call *>(placed.call.data()));

    // A redial must not disturb the redial bookkeeping: the last extension stays 1009 and the
    // count stays 3. An ordinary dial makes 1002 the last extension and sets its count to 0.
    if (isredial) {
        QCOMPARE(account->lastExtension, previous);
        QCOMPARE(ext->redialCount, 3);
    } else {
        QCOMPARE(account->lastExtension, ext);
        QCOMPARE(ext->redialCount, 0);
    }
}

void TestSipModel::dialFailureRemovesRecord_data()
{
    QTest::addColumn<bool>("withMedia");
    QTest::newRow("call refused by the agent") << true;
    QTest::newRow("no media engine") << false;
}

void TestSipModel::dialFailureRemovesRecord()
{
    QFETCH(bool, withMedia);
    std::shared_ptr<SipModel> account = registeredAccount();
    sip::FakeUserAgent *ua = FakeAgents::of(*account);
    // Set in both rows. In the row without a media engine the expected error is still MediaError,
    // which shows that media is captured before the call is placed.
    ua->failCalls = true;
    if (!withMedia)
        m_platform->services.registry = platform::ServiceRegistry(); // the same registry object, emptied

    auto ext = std::make_shared<ExtensionModel>(QStringLiteral("1002"));
    bool threw = false;
    try {
        testenv::await(account->startDialout(ext, false));
    } catch (const sip::SipError &) {
        // Each handler sets the flag only if its error type belongs to the row, so the wrong kind
        // of error fails the test just as no error does.
        threw = withMedia;
    } catch (const platform::MediaError &) {
        threw = !withMedia;
    }
    QVERIFY(threw);
    // The record of a dial that failed with an exception must not stay behind, or the number would
    // look as if it were still being called.
    QVERIFY(Globals::outgoingCalls.isEmpty());

    // The next dial, with the agent willing, works as usual.
    ua->failCalls = false;
    if (!withMedia)
        m_platform->services.registry.add(&m_platform->media);
    // value_or() turns a missing result into a null call, so one check covers both a dial that did
    // not finish and one that gave no call.
    QVERIFY(testenv::await(account->startDialout(ext, false)).value_or(nullptr));
    QCOMPARE(Globals::outgoingCalls.size(), 1);
}

void TestSipModel::oneCallPerTargetWhileSettingUp_data()
{
    QTest::addColumn<bool>("typed");  // the keypad's number (sipActions::doDial), else a tile (doDialExtension)
    // Carried as an int and cast back to the enum when the state is emitted.
    QTest::addColumn<int>("leaves");  // how the first call stops being set up
    QTest::newRow("tile, the call ends") << false << int(sip::CallStateKind::ENDED);
    QTest::newRow("tile, the call fails") << false << int(sip::CallStateKind::FAILED);
    QTest::newRow("tile, the call is answered") << false << int(sip::CallStateKind::ACCEPTED);
    QTest::newRow("keypad, the call fails") << true << int(sip::CallStateKind::FAILED);
}

// A double click: the second press finds the first call still being set up and does nothing, whichever way
// it came; a different number dials meanwhile, and the same number dials again once the first call is
// answered, failed or ended.
void TestSipModel::oneCallPerTargetWhileSettingUp()
{
    QFETCH(bool, typed);
    QFETCH(int, leaves);
    ConsoleCapture console;
    std::shared_ptr<SipModel> account = registeredAccount();
    Globals::sipSelected = account;
    sip::FakeUserAgent *ua = FakeAgents::of(*account);
    auto ext = std::make_shared<ExtensionModel>(QStringLiteral("1002"), QStringLiteral("Bob"));
    Globals::more_extensions->items = {ext};
    // The lambda captures by reference, so it must outlive every task it creates. Being a named
    // local declared before the tasks, it does.
    const auto press = [&]() -> QCoro::Task<void> {
        if (typed)
            co_await sipActions::doDial(QStringLiteral("1002"), false);
        else
            co_await sipActions::doDialExtension(account, ext);
    };

    // Both presses are made before either is awaited, so the second arrives while the first is
    // still suspended. Awaiting the first at once would not test the overlap.
    QCoro::Task<void> first = press();
    QCoro::Task<void> second = press();
    QVERIFY(testenv::await(std::move(first)));
    QVERIFY(testenv::await(std::move(second)));
    QCOMPARE(ua->placed.size(), 1);
    QCOMPARE(Globals::outgoingCalls.size(), 1);
    QCOMPARE(console.count(QStringLiteral("1411: a call from 1001@pbx.example.com to 1002 is being set up already")), 1);

    // While it rings, a press does nothing either; another number is dialled.
    QPointer<sip::FakeCall> call = ua->placed.first().call;
    QVERIFY(call);
    call->emitState(sip::CallStateKind::PROGRESS);
    QVERIFY(testenv::await(press()));
    QCOMPARE(ua->placed.size(), 1);
    // The guard goes by the number dialled and not by the account alone: 1003 gets through while
    // 1002 is still ringing.
    QVERIFY(testenv::await(sipActions::doDialExtension(account, std::make_shared<ExtensionModel>(QStringLiteral("1003")))));
    QCOMPARE(ua->placed.size(), 2);

    call->emitState(sip::CallStateKind(leaves));
    QVERIFY(testenv::await(press()));
    // In order, the three calls placed are 1002, 1003 and 1002 again.
    QCOMPARE(ua->placed.size(), 3);
    QCOMPARE(ua->placed.last().target, QStringLiteral("1002"));
    // One message from the second half of the double press and one from the press while ringing.
    // The dial to 1003 and the final press add none.
    QCOMPARE(console.count(QStringLiteral("1411: ")), 2);
}

// A dial refused before it made its record (the account not registered) leaves the number free.
void TestSipModel::refusedDialFreesTheTarget()
{
    BusRecorder home(*Globals::app().homeStreamController);
    std::shared_ptr<SipModel> account = offlineAccount(accountRecord(QStringLiteral("pbx.example.com")));
    sip::FakeUserAgent *ua = FakeAgents::of(*account);
    auto ext = std::make_shared<ExtensionModel>(QStringLiteral("1002"));
    // Dialled twice because a number left marked as busy by the first refusal would make the
    // second attempt end silently; two failure events show that both went the whole way to the
    // registration check.
    for (int i = 0; i < 2; ++i)
        QCOMPARE(testenv::await(account->startDialout(ext, false)), std::optional<std::shared_ptr<CallModel>>(nullptr));
    QTRY_COMPARE(home.count(QStringLiteral("dialout_failed")), 2);
    ua->emitRegistration(sip::RegistrationStateKind::REGISTERED);
    QVERIFY(testenv::await(account->startDialout(ext, false)).value_or(nullptr));
    QCOMPARE(ua->placed.size(), 1);
}

// Supplies main() with an application object and event loop. The moc output is included after it
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestSipModel)
#include "tst_sip_model.moc"
