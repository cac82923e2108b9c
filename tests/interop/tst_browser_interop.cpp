// Interop with a browser web phone: JsSIP in headless Chromium (browser_phone.js, a different WebRTC stack
// from ours) and our user agent with the real media engine register with a Kamailio of this test's own and
// call each other: audio both ways without loss (the browser's getStats()), keypad tones, hold and resume
// from either side, session refreshes by UPDATE outliving their interval, hang-up from either side, and a
// video call each way (the browser's with an answer that declares the SSRCs it receives). run-isolated.sh
// gives the test its own network namespace, so nothing but loopback is there to use.

#include "kamailio_fixture.h"
#include "media_test_util.h"

#include "sip/sip_impl.h"
#include "sip/user_agent.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutex>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>

using namespace mediatest;
using sip::CallStateKind;

namespace {

constexpr int kWssPort = 28443;
constexpr int kWait = 30000;
// JsSIP's least session interval (RFC 4028's Min-SE default); it refreshes half-way, 45 s in.
constexpr int kSessionExpires = 90;

struct OwnServer : testenv::OwnKamailio {
    OwnServer()
        : OwnKamailio(qEnvironmentVariable("CORVANE_INTEROP_RUNDIR", QStringLiteral("/tmp/corvane-interop")), 28060, 28080,
                      kWssPort)
    {
    }
};

// The web phone: browser_phone.js under Node, one JSON command a line in, one JSON event a line out.
class Browser {
public:
    bool start(const QString &home, const QString &nodeModules)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("NODE_MODULES"), nodeModules);
        env.insert(QStringLiteral("CHROMIUM"), qEnvironmentVariable("CORVANE_CHROMIUM", QStringLiteral("/usr/bin/chromium")));
        env.insert(QStringLiteral("WSS_URL"), QStringLiteral("wss://127.0.0.1:%1/ws").arg(kWssPort));
        env.insert(QStringLiteral("SIP_USER"), QStringLiteral("1004"));
        env.insert(QStringLiteral("SIP_PASSWORD"), QStringLiteral("secret1004"));
        env.insert(QStringLiteral("SIP_DOMAIN"), QStringLiteral("test.local"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                const QJsonObject e = QJsonDocument::fromJson(line).object();
                if (!e.isEmpty())
                    events << e;
            }
        });
        QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] { stderrText += m_process.readAllStandardError(); });
        m_process.start(QStringLiteral("node"), {qEnvironmentVariable("CORVANE_SOURCE_DIR") + QStringLiteral("/tests/interop/browser_phone.js")});
        return m_process.waitForStarted(10000);
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        send({{QStringLiteral("cmd"), QStringLiteral("quit")}});
        if (!m_process.waitForFinished(15000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    void send(const QJsonObject &cmd) { m_process.write(QJsonDocument(cmd).toJson(QJsonDocument::Compact) + '\n'); }
    void command(const QString &name, const QJsonObject &args = {})
    {
        QJsonObject c = args;
        c.insert(QStringLiteral("cmd"), name);
        send(c);
    }
    // The first event named so (after index from) for which pred holds; empty when none came in time.
    QJsonObject waitEvent(const QString &name, int from = 0, const std::function<bool(const QJsonObject &)> &pred = {},
                          int timeoutMs = kWait)
    {
        QJsonObject found;
        (void)QTest::qWaitFor([&] { // the result is what was found
            for (int i = from; i < events.size(); ++i)
                if (events[i].value(QStringLiteral("event")).toString() == name && (!pred || pred(events[i]))) {
                    found = events[i];
                    return true;
                }
            return m_process.state() == QProcess::NotRunning;
        }, timeoutMs);
        return found;
    }
    QJsonObject stats()
    {
        const int from = events.size();
        command(QStringLiteral("stats"));
        return waitEvent(QStringLiteral("stats"), from, {}, 10000);
    }
    bool hasEvent(const QString &name, int from = 0) const
    {
        for (int i = from; i < events.size(); ++i)
            if (events[i].value(QStringLiteral("event")).toString() == name)
                return true;
        return false;
    }
    QList<QJsonObject> events;
    QByteArray stderrText;

private:
    QProcess m_process;
};

// Log lines of the agent that a test looks for (received DTMF is only logged).
QMutex g_logLock;
QStringList g_sipLog;
QtMessageHandler g_previousHandler = nullptr;
void captureSipLog(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (context.category && QByteArray(context.category) == "corvane.sip") {
        QMutexLocker lock(&g_logLock);
        g_sipLog << text;
        if (type == QtDebugMsg)
            return;
    }
    g_previousHandler(type, context, text);
}
bool sipLogHas(const QString &text)
{
    QMutexLocker lock(&g_logLock);
    for (const QString &line : std::as_const(g_sipLog))
        if (line.contains(text))
            return true;
    return false;
}

// Our side: the real engine (test tone and picture, loopback ICE) behind a real user agent as 1003.
struct Side : sip::Listener {
    std::unique_ptr<GstMediaEngine> engine = std::make_unique<GstMediaEngine>(loopbackOptions(440));
    std::unique_ptr<sip::UserAgent> ua = sip::createUserAgent(engine.get());
    QList<QPair<CallStateKind, QString>> events;
    QPointer<sip::Call> call;
    QStringList sent, received; // whole frames
    bool registered = false;

    Side()
    {
        ua->addListener(this);
        static_cast<sip::SipUserAgent *>(ua.get())->wireTap = [this](const QByteArray &t, bool out) {
            (out ? sent : received) << QString::fromUtf8(t);
        };
    }
    ~Side() override
    {
        ua->removeListener(this);
        ua->stop();
    }
    void callStateChanged(sip::Call *c, const sip::CallState &s) override
    {
        if (s.kind == CallStateKind::CALL_INITIATION)
            events.clear();
        call = c;
        events.append({s.kind, s.originator});
    }
    void registrationStateChanged(const sip::RegistrationState &s) override
    {
        registered = s.kind == sip::RegistrationStateKind::REGISTERED;
    }
    bool has(CallStateKind kind, const QString &originator = {}) const
    {
        for (const auto &[k, o] : events)
            if (k == kind && (originator.isEmpty() || o == originator))
                return true;
        return false;
    }
    // The last SIP frames of each way, cut to their first line and SDP directions (for failure messages).
    QString lastFrames() const
    {
        QStringList out;
        auto brief = [](const QString &f) {
            QStringList keep;
            for (const QString &l : f.split(QStringLiteral("\r\n")))
                if (keep.isEmpty() || l.startsWith(QLatin1String("CSeq")) || l.startsWith(QLatin1String("a=send"))
                    || l.startsWith(QLatin1String("a=recv")) || l.startsWith(QLatin1String("a=inactive")))
                    keep << l;
            return keep.join(QLatin1Char('|'));
        };
        for (const QString &f : sent.mid(qMax(0, int(sent.size()) - 6)))
            out << QStringLiteral(">> ") + brief(f);
        for (const QString &f : received.mid(qMax(0, int(received.size()) - 6)))
            out << QStringLiteral("<< ") + brief(f);
        return out.join(QLatin1Char('\n'));
    }
    Session *session() const
    {
        const auto sessions = engine->sessions();
        return sessions.empty() ? nullptr : sessions.back();
    }
    // Frames whose first line starts with start (a request "UPDATE " or a response "SIP/2.0 200") and that
    // hold every one of the texts.
    int count(const QStringList &frames, const QString &start, const QStringList &texts) const
    {
        int n = 0;
        for (const QString &f : frames)
            if (f.startsWith(start) && std::all_of(texts.begin(), texts.end(), [&](const QString &t) { return f.contains(t); }))
                ++n;
        return n;
    }
};

sip::UserAgentSettings settings(const QString &runDir)
{
    sip::UserAgentSettings s;
    s.webSocketUrl = QUrl(QStringLiteral("wss://127.0.0.1:%1/ws").arg(kWssPort));
    s.extraHeaders = {{QStringLiteral("Origin"), QStringLiteral("https://127.0.0.1")},
                      {QStringLiteral("Host"), QStringLiteral("127.0.0.1:%1").arg(kWssPort)}};
    QFile ca(runDir + QStringLiteral("/tls/ca.pem"));
    if (ca.open(QIODevice::ReadOnly))
        s.caCertificates = QSslCertificate::fromData(ca.readAll(), QSsl::Pem);
    s.uri = QStringLiteral("1003@test.local");
    s.authorizationUser = QStringLiteral("1003");
    s.password = QStringLiteral("secret1003");
    s.displayName = QStringLiteral("User 1003");
    s.sessionExpires = kSessionExpires;
    return s;
}

// The SSRCs an SDP declares (a=ssrc:<n> ...) in its video section.
QSet<quint32> videoSsrcs(const QString &sdp)
{
    QSet<quint32> out;
    bool video = false;
    for (const QString &line : sdp.split(QStringLiteral("\r\n"))) {
        if (line.startsWith(QLatin1String("m=")))
            video = line.startsWith(QLatin1String("m=video"));
        static const QRegularExpression ssrc(QStringLiteral("^a=ssrc:(\\d+) "));
        if (const auto m = ssrc.match(line); video && m.hasMatch())
            out.insert(m.captured(1).toUInt());
    }
    return out;
}

} // namespace

class TestBrowserInterop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void browserCallsUs();
    void weCallTheBrowser();
    void videoCallFromTheBrowser();
    void videoCallToTheBrowser();

private:
    // The browser's received audio after a short while: packets came, none were lost.
    void checkBrowserHearsUs();
    void waitEstablished(int browserFrom);

    OwnServer m_server;
    QTemporaryDir m_home;
    Browser m_browser;
    std::unique_ptr<Side> m_us;
};

void TestBrowserInterop::initTestCase()
{
    g_previousHandler = qInstallMessageHandler(captureSipLog);
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.sip.debug=true"));
    QVERIFY(m_server.start());
    // The browser trusts the test CA through its NSS database; certificate checks stay on.
    const QString nssdb = m_home.path() + QStringLiteral("/.pki/nssdb");
    QVERIFY(QDir().mkpath(nssdb));
    QCOMPARE(testenv::run(QStringLiteral("certutil"), {QStringLiteral("-d"), QStringLiteral("sql:") + nssdb, QStringLiteral("-N"),
                                                        QStringLiteral("--empty-password")}), 0);
    QCOMPARE(testenv::run(QStringLiteral("certutil"), {QStringLiteral("-d"), QStringLiteral("sql:") + nssdb, QStringLiteral("-A"),
                                                        QStringLiteral("-n"), QStringLiteral("corvane-test-ca"), QStringLiteral("-t"),
                                                        QStringLiteral("C,,"), QStringLiteral("-i"),
                                                        m_server.runDir + QStringLiteral("/tls/ca.pem")}), 0);
    QVERIFY(m_browser.start(m_home.path(), qEnvironmentVariable("CORVANE_INTEROP_NODE_MODULES")));
    QVERIFY2(!m_browser.waitEvent(QStringLiteral("registered"), 0, {}, 90000).isEmpty(), m_browser.stderrText.right(3000).constData());

    m_us = std::make_unique<Side>();
    testenv::await(m_us->ua->start(settings(m_server.runDir)));
    QVERIFY(QTest::qWaitFor([&] { return m_us->registered; }, kWait));
}

void TestBrowserInterop::cleanupTestCase()
{
    m_us.reset();
    m_browser.stop();
    m_server.stop();
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(g_previousHandler);
}

void TestBrowserInterop::waitEstablished(int browserFrom)
{
    QVERIFY(!m_browser.waitEvent(QStringLiteral("confirmed"), browserFrom).isEmpty());
    QVERIFY(QTest::qWaitFor([&] { return m_us->has(CallStateKind::CONFIRMED); }, kWait));
}

void TestBrowserInterop::checkBrowserHearsUs()
{
    QJsonObject audio;
    QVERIFY(QTest::qWaitFor([&] {
        audio = m_browser.stats().value(QStringLiteral("audioIn")).toObject();
        return audio.value(QStringLiteral("packetsReceived")).toInt() > 100;
    }, kWait));
    QCOMPARE(audio.value(QStringLiteral("packetsLost")).toInt(), 0);
}

void TestBrowserInterop::browserCallsUs()
{
    QElapsedTimer age;
    const int from = m_browser.events.size();
    m_browser.command(QStringLiteral("call"), {{QStringLiteral("target"), QStringLiteral("1003")}});
    QVERIFY(QTest::qWaitFor([&] { return m_us->call && m_us->has(CallStateKind::PROGRESS); }, kWait));
    QPointer<sip::Call> call = m_us->call;
    auto stream = testenv::await(m_us->engine->getUserMedia(platform::MediaConstraints{true, false}), 15000);
    QVERIFY(stream && *stream);
    QVERIFY(testenv::await(call->answer(true, *stream), kWait));
    age.start();
    waitEstablished(from);
    // We answered the browser's 90 s interval and, as it named no refresher, refresh it ourselves.
    QVERIFY(m_us->count(m_us->sent, QStringLiteral("SIP/2.0 200"), {QStringLiteral("CSeq: "), QStringLiteral(" INVITE"),
                                                                   QStringLiteral("Session-Expires: 90;refresher=uas")}) >= 1);

    // Audio both ways.
    checkBrowserHearsUs();
    QVERIFY(QTest::qWaitFor([&] { return m_us->session() && m_us->session()->stats().decodedAudioBuffers > 100; }, kWait));

    // Keypad tones from the browser reach the media engine, and the log says so.
    m_browser.command(QStringLiteral("dtmf"), {{QStringLiteral("tone"), QStringLiteral("5")}});
    QVERIFY(QTest::qWaitFor([&] { return sipLogHas(QStringLiteral("received DTMF '5'")); }, kWait));

    // Hold and resume from the browser, then from us.
    // (JsSIP takes a new hold or resume only once its previous re-INVITE is through: wait for its events.)
    int mark = m_browser.events.size();
    m_browser.command(QStringLiteral("hold"));
    QVERIFY(!m_browser.waitEvent(QStringLiteral("hold"), mark).isEmpty());
    QVERIFY(QTest::qWaitFor([&] { return m_us->has(CallStateKind::HOLD, QStringLiteral("remote")); }, kWait));
    QVERIFY(call->isRemoteHold() && !call->isOnHold());
    mark = m_browser.events.size();
    m_browser.command(QStringLiteral("unhold"));
    QVERIFY(!m_browser.waitEvent(QStringLiteral("unhold"), mark).isEmpty());
    QVERIFY(QTest::qWaitFor([&] { return m_us->has(CallStateKind::UNHOLD, QStringLiteral("remote")); }, kWait));
    QVERIFY(!call->isRemoteHold());
    mark = m_browser.events.size();
    QVERIFY(call->hold());
    QVERIFY(!m_browser.waitEvent(QStringLiteral("hold"), mark, [](const QJsonObject &e) {
        return e.value(QStringLiteral("originator")).toString() == QLatin1String("remote");
    }).isEmpty());
    QVERIFY(QTest::qWaitFor([&] { return call->isOnHold(); }, kWait));
    QVERIFY(call->unhold());
    QVERIFY2(!m_browser.waitEvent(QStringLiteral("unhold"), mark).isEmpty(), qPrintable(m_us->lastFrames()));
    QVERIFY(QTest::qWaitFor([&] { return !call->isOnHold(); }, kWait));
    checkBrowserHearsUs();

    // Our refresh by UPDATE, half-way; the call outlives the whole interval (the browser, not refreshing
    // itself, would end it at 99 s without one).
    QVERIFY(!m_browser.waitEvent(QStringLiteral("update"), from, {}, 60000).isEmpty());
    QVERIFY(m_us->count(m_us->sent, QStringLiteral("UPDATE "), {QStringLiteral("Session-Expires: 90;refresher=uac")}) >= 1);
    QVERIFY(QTest::qWaitFor([&] { return age.elapsed() > (kSessionExpires + 12) * 1000; }, 120000));
    QVERIFY(call->isEstablished());
    QVERIFY(!m_browser.hasEvent(QStringLiteral("ended"), from));
    qInfo("call up %lld s with our refreshes", age.elapsed() / 1000);

    // The browser hangs up.
    m_browser.command(QStringLiteral("hangup"));
    QVERIFY(QTest::qWaitFor([&] { return m_us->has(CallStateKind::ENDED, QStringLiteral("remote")); }, kWait));
    // The page reports its own end of the call too; it must not land in the next case's events.
    QVERIFY(!m_browser.waitEvent(QStringLiteral("ended"), from).isEmpty());
}

void TestBrowserInterop::weCallTheBrowser()
{
    const int from = m_browser.events.size();
    auto stream = testenv::await(m_us->engine->getUserMedia(platform::MediaConstraints{true, false}), 15000);
    QVERIFY(stream && *stream);
    auto placed = testenv::await(m_us->ua->call(QStringLiteral("1004"), true, *stream), kWait);
    QVERIFY(placed && *placed);
    QPointer<sip::Call> call = *placed;
    QVERIFY(!m_browser.waitEvent(QStringLiteral("incoming"), from).isEmpty());
    QElapsedTimer age;
    age.start();
    m_browser.command(QStringLiteral("answer"));
    waitEstablished(from);
    checkBrowserHearsUs();
    QVERIFY(QTest::qWaitFor([&] { return m_us->session() && m_us->session()->stats().decodedAudioBuffers > 100; }, kWait));

    // The browser took the refreshing (its 2xx named itself); its UPDATE comes half-way and is answered,
    // and the call outlives the point where we would end a session nobody refreshed (90 - 30 s).
    QVERIFY(QTest::qWaitFor([&] {
        return m_us->count(m_us->received, QStringLiteral("UPDATE "), {QStringLiteral("Session-Expires")}) >= 1;
    }, 70000));
    QVERIFY(QTest::qWaitFor([&] {
        return m_us->count(m_us->sent, QStringLiteral("SIP/2.0 200"), {QStringLiteral(" UPDATE"), QStringLiteral("Session-Expires: 90")}) >= 1;
    }, 5000));
    QVERIFY(QTest::qWaitFor([&] { return age.elapsed() > (kSessionExpires - 30 + 5) * 1000; }, 120000));
    QVERIFY(call->isEstablished());
    QVERIFY(!m_browser.hasEvent(QStringLiteral("ended"), from));
    qInfo("call up %lld s with the browser's refreshes", age.elapsed() / 1000);

    // We hang up.
    call->hangup();
    const QJsonObject ended = m_browser.waitEvent(QStringLiteral("ended"), from);
    QVERIFY(!ended.isEmpty());
    QCOMPARE(ended.value(QStringLiteral("originator")).toString(), QStringLiteral("remote"));
}

void TestBrowserInterop::videoCallFromTheBrowser()
{
    const int from = m_browser.events.size();
    m_browser.command(QStringLiteral("call"), {{QStringLiteral("target"), QStringLiteral("1003")}, {QStringLiteral("video"), true}});
    QVERIFY(QTest::qWaitFor([&] { return m_us->call && m_us->has(CallStateKind::PROGRESS) && m_us->call->remoteHasVideo(); }, kWait));
    QPointer<sip::Call> call = m_us->call;
    auto stream = testenv::await(m_us->engine->getUserMedia(platform::MediaConstraints{true, true}), 15000);
    QVERIFY(stream && *stream);
    QVERIFY(testenv::await(call->answer(false, *stream), kWait));
    waitEstablished(from);
    const QJsonObject answer = m_browser.waitEvent(QStringLiteral("remoteSdp"), from, [](const QJsonObject &e) {
        return e.value(QStringLiteral("type")).toString() == QLatin1String("answer");
    });
    QVERIFY(!answer.isEmpty());
    QList<quint32> receivedSsrcs;
    QVERIFY(QTest::qWaitFor([&] {
        receivedSsrcs.clear();
        for (const QJsonValue &v : m_browser.stats().value(QStringLiteral("videoIn")).toArray()) {
            const QJsonObject in = v.toObject();
            if (in.value(QStringLiteral("packetsReceived")).toInt() > 20)
                receivedSsrcs << quint32(in.value(QStringLiteral("ssrc")).toDouble());
        }
        return !receivedSsrcs.isEmpty();
    }, kWait));
    checkBrowserHearsUs();
    // What the answer declares is what we send; an answer may also declare none.
    const QSet<quint32> declared = videoSsrcs(answer.value(QStringLiteral("sdp")).toString());
    QVERIFY2(declared.isEmpty() || declared.contains(receivedSsrcs.first()),
             qPrintable(QStringLiteral("received %1, declared %2").arg(receivedSsrcs.first()).arg(QStringList([&] {
                 QStringList l;
                 for (quint32 s : declared)
                     l << QString::number(s);
                 return l;
             }()).join(QLatin1Char(',')))));
    m_browser.command(QStringLiteral("hangup"));
    QVERIFY(QTest::qWaitFor([&] { return m_us->has(CallStateKind::ENDED, QStringLiteral("remote")); }, kWait));
    // The page reports its own end of the call too; it must not land in the next case's events.
    QVERIFY(!m_browser.waitEvent(QStringLiteral("ended"), from).isEmpty());
}

void TestBrowserInterop::videoCallToTheBrowser()
{
    // Our offer carries the video on the audio m-line's transport (BUNDLE, bundle-only): a browser takes
    // it, and video flows both ways.
    const int from = m_browser.events.size();
    auto stream = testenv::await(m_us->engine->getUserMedia(platform::MediaConstraints{true, true}), 15000);
    QVERIFY(stream && *stream);
    auto placed = testenv::await(m_us->ua->call(QStringLiteral("1004"), false, *stream), kWait);
    QVERIFY(placed && *placed);
    QPointer<sip::Call> call = *placed;
    const QJsonObject incoming = m_browser.waitEvent(QStringLiteral("incoming"), from);
    QVERIFY(!incoming.isEmpty());
    QVERIFY2(incoming.value(QStringLiteral("video")).toBool(), "our offer has a video m-line");
    m_browser.command(QStringLiteral("answer"), {{QStringLiteral("video"), true}});
    waitEstablished(from);
    QVERIFY(QTest::qWaitFor([&] {
        for (const QJsonValue &v : m_browser.stats().value(QStringLiteral("videoIn")).toArray())
            if (v.toObject().value(QStringLiteral("packetsReceived")).toInt() > 20)
                return true;
        return false;
    }, kWait));
    QVERIFY(QTest::qWaitFor([&] { return m_us->session() && m_us->session()->stats().decodedVideoFrames > 10; }, kWait));
    QVERIFY(call->remoteHasVideo());
    checkBrowserHearsUs();
    call->hangup();
    const QJsonObject ended = m_browser.waitEvent(QStringLiteral("ended"), from);
    QVERIFY(!ended.isEmpty());
    QCOMPARE(ended.value(QStringLiteral("originator")).toString(), QStringLiteral("remote"));
}

QTEST_GUILESS_MAIN(TestBrowserInterop)
#include "tst_browser_interop.moc"
