// The user agent against a real SIP server: Kamailio over WSS on loopback (the "kamailio" fixture).

#include "raw_peer.h"
#include "sip_test_util.h"

#include "sip/digest.h"
#include "testenv.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace siptest;
using sip::CallStateKind;

namespace {

sip::Message parsed(const QByteArray &raw) { return sip::parseMessage(raw); }

// start() also sets off the registration, so register_() is not called here. A timeout gives false
// instead of failing the test, which is why callers wrap this in QVERIFY. The newest registration
// event decides, so an early failure followed by a successful retry within 15 seconds still counts
// as success.
bool startAndRegister(Agent &a, const sip::UserAgentSettings &s)
{
    testenv::await(a.ua->start(s));
    return QTest::qWaitFor([&] { return a.rec.registered(); }, 15000);
}

// For calls whose id the test doesn't know beforehand, such as one arriving at the callee. Every
// poll looks at whatever lastCall is at that moment.
sip::Call *waitCall(Recorder &rec, CallStateKind kind, int timeoutMs = 15000)
{
    (void)QTest::qWaitFor([&] { return rec.lastCall && rec.has(rec.lastCall->id(), kind); }, timeoutMs);
    // The condition is tested again because the result of the wait was dropped. After a timeout,
    // or if the call is gone, the caller gets null and must check for it.
    return rec.lastCall && rec.has(rec.lastCall->id(), kind) ? rec.lastCall.data() : nullptr;
}

// A raw client of the server that plays the part of a PBX: registers, answers, carries out a transfer.
struct Pbx {
    std::unique_ptr<RawPeer> peer;
    QByteArray user = "1004";
    QByteArray password = "secret1004";
    // The CSeq number of the latest request, raised only when a challenge is answered. Starting at
    // 1, a challenged INVITE goes out as 1 and again as 2, and the field stays at 2, which is the
    // number its ACK needs.
    int cseq = 1;
    // Needs peer to be set, as via() does: both take their host from it.
    QByteArray contact() const { return "<sip:" + user + '@' + peer->viaHost + ";transport=ws>"; }
    // Each call makes a new branch and so a new transaction. Keep the returned value where the
    // same transaction has to be named again.
    QByteArray via() const { return "Via: SIP/2.0/WSS " + peer->viaHost + ";branch=z9hG4bK" + sip::randomToken(6); }

    // Sends a request, answers one challenge, returns the first final (or provisional >= minCode) response.
    sip::Message request(const QByteArray &method, const QByteArray &ruri, QList<QByteArray> headers,
                                  const QByteArray &body = {}, const QByteArray &ctype = "application/sdp", int minCode = 200)
    {
        QList<QByteArray> first = headers;
        // Kept because the ACK of a refused INVITE must carry the same Via branch as that INVITE.
        const QByteArray v1 = via();
        first.prepend(v1);
        first << "CSeq: " + QByteArray::number(cseq) + ' ' + method;
        peer->send(buildRequest(method, ruri, first, body, ctype));
        // The first round waits for a final answer whatever minCode is, since a challenge is a
        // final answer; provisional ones are passed over.
        sip::Message r = peer->waitResponse(method, 200, 10000);
        // No answer, or one that is not a challenge, goes back to the caller as it is.
        if (!r || (r->status_code != 401 && r->status_code != 407))
            return r;
        sip::DigestChallenge ch;
        // Borrowed from r, which owns the header, so it is not freed here.
        osip_www_authenticate_t *w = nullptr;
        if (r->status_code == 401)
            osip_message_get_www_authenticate(r.get(), 0, &w);
        else
            osip_message_get_proxy_authenticate(r.get(), 0, &w);
        if (!w)
            return nullptr;
        // oSIP leaves the quotation marks on these values, but the digest is computed over the
        // bare text. qop and opaque are optional in a challenge and null when absent, hence the
        // tests before unquoting them.
        ch.realm = sip::unquote(w->realm);
        ch.nonce = sip::unquote(w->nonce);
        ch.qop = w->qop_options ? sip::unquote(w->qop_options) : QByteArray();
        ch.opaque = w->opaque ? sip::unquote(w->opaque) : QByteArray();
        // The digest covers method and ruri, so the repeated request has to use the same two.
        const QByteArray auth = sip::authorizationValue(ch, user, password, method, ruri, sip::randomToken(4), 1);
        if (method == "INVITE") { // hop-by-hop ACK of the challenge
            QList<QByteArray> ack{v1, "Max-Forwards: 70"};
            for (const QByteArray &h : headers)
                if (h.startsWith("From:") || h.startsWith("Call-ID:"))
                    ack << h;
            char *to = nullptr;
            // The To comes from the response, not from the request, because the answering side has
            // added its tag there. oSIP allocates the string, so it is released with osip_free.
            osip_to_to_str(r->to, &to);
            ack << "To: " + QByteArray(to) << "CSeq: " + QByteArray::number(cseq) + " ACK";
            osip_free(to);
            peer->send(buildRequest("ACK", ruri, ack));
        }
        // The repeated request is a new one to the server: it needs a higher CSeq and a new
        // branch, while Call-ID and From tag stay as they were in headers.
        ++cseq;
        QList<QByteArray> second = headers;
        second.prepend(via());
        second << "CSeq: " + QByteArray::number(cseq) + ' ' + method;
        // A 401 is answered with Authorization, a 407 with Proxy-Authorization.
        second << (r->status_code == 401 ? "Authorization: " : "Proxy-Authorization: ") + auth;
        peer->send(buildRequest(method, ruri, second, body, ctype));
        // Here minCode counts: with 180, a ringing answer is enough. A second challenge is not
        // answered but returned, so wrong credentials show up as its status code.
        return peer->waitResponse(method, minCode, 10000);
    }
};

} // namespace

// The class holds no state and each test makes its own agents. What the tests share is the server
// and its users 1001 to 1004.
class TestSipKamailio : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void registersWithDigest();
    void refreshesBeforeGrantedExpiry();
    void wrongPasswordFails();
    void untrustedCertificateFails();
    void callBetweenTwoAgents_data();
    void callBetweenTwoAgents();
    void busyFailsAtCaller();
    void cancelWhileRinging();
    void hangupBeforeAnyProvisional();
    void holdAndUnhold();
    void dtmfAndMute();
    void referToThirdAgent();
    void refusedReferLeavesCallUp();
};

void TestSipKamailio::initTestCase()
{
    // When initTestCase fails, QTest runs none of the tests, so an absent fixture gives one clear
    // message instead of a row of timeouts.
    QVERIFY2(QFile::exists(kamailioRunDir() + QStringLiteral("/tls/ca.pem")), "the kamailio fixture is not running");
}

// Goes through a whole registration life: challenged and accepted, removed, then made again. The
// recorder shows what the agent reports, the wire log what it really sent.
void TestSipKamailio::registersWithDigest()
{
    Agent a;
    QVERIFY(startAndRegister(a, kamailioSettings(1001)));
    QVERIFY(a.ua->isRegistered());
    QCOMPARE(a.rec.registrations.last().expires, 3600);
    static const QRegularExpression contactPattern(QStringLiteral("^sip:([^@]+)@([^;]+);transport=(.*)$"));
    const QRegularExpressionMatch m = contactPattern.match(a.ua->contact());
    QVERIFY2(m.hasMatch(), qPrintable(a.ua->contact()));
    QCOMPARE(m.captured(3), QStringLiteral("ws"));

    const QList<QByteArray> registers = a.wire.sent("REGISTER ");
    QCOMPARE(registers.size(), 2); // challenged once, then accepted
    for (const QByteArray &raw : registers) {
        sip::Message r = parsed(raw);
        QVERIFY(r);
        QCOMPARE(sip::header(r.get(), "User-Agent"), QByteArray("Corvane 1.0.0+6"));
        osip_header_t *e = nullptr;
        // oSIP returns a negative value when the header is absent, and e is then left null.
        QVERIFY(osip_message_get_expires(r.get(), 0, &e) >= 0 && e);
        QCOMPARE(QByteArray(e->hvalue), QByteArray("3600"));
        QCOMPARE(sip::contactUri(r.get()), a.ua->contact().toUtf8());
        osip_via_t *via = nullptr;
        osip_message_get_via(r.get(), 0, &via);
        QCOMPARE(QByteArray(via->protocol), QByteArray("WSS"));
        // A WebSocket client can't know the address it is seen under, so its Via names a host
        // under the reserved .invalid domain. Via says WSS on a TLS connection, while the
        // contact's transport parameter is ws there too.
        QVERIFY(QByteArray(via->host).endsWith(".invalid"));
    }
    // The password never travels, and the log form of the answered REGISTER hides the credentials.
    QVERIFY(!registers.last().contains("secret1001"));
    QVERIFY(sip::redactForLog(registers.last()).contains("Authorization: <redacted>"));
    QVERIFY(!sip::redactForLog(registers.last()).contains("response="));

    const QString contactBefore = a.ua->contact();
    a.ua->unregister();
    QTRY_VERIFY_WITH_TIMEOUT(a.rec.registrations.last().kind == sip::RegistrationStateKind::UNREGISTERED, 10000);
    QVERIFY(!a.ua->isRegistered());
    // The newest REGISTER is the one that removed the binding, which SIP expresses as a lifetime
    // of 0.
    sip::Message last = parsed(a.wire.sent("REGISTER ").last());
    osip_header_t *e = nullptr;
    QVERIFY(osip_message_get_expires(last.get(), 0, &e) >= 0 && e);
    QCOMPARE(QByteArray(e->hvalue), QByteArray("0"));

    // Registering again keeps the contact.
    a.ua->register_();
    // The newest event is UNREGISTERED until the server accepts again, so the old REGISTERED can't
    // satisfy this wait.
    QTRY_VERIFY_WITH_TIMEOUT(a.rec.registered(), 10000);
    QCOMPARE(a.ua->contact(), contactBefore);
    a.ua->stop();
}

void TestSipKamailio::refreshesBeforeGrantedExpiry()
{
    Agent a;
    auto s = kamailioSettings(1002);
    s.registerExpires = 10; // the fixture's shortest lifetime
    QVERIFY(startAndRegister(a, s));
    QCOMPARE(a.rec.registrations.last().expires, 10);
    QElapsedTimer t;
    t.start();
    // The first REGISTERED is already recorded, so the second one is the refresh. The wait runs to
    // 20 seconds, twice the lifetime, so that a late refresh is reported as late by the next check
    // and not as missing.
    QTRY_VERIFY_WITH_TIMEOUT(a.rec.count(sip::RegistrationStateKind::REGISTERED) >= 2, 20000);
    QVERIFY2(t.elapsed() < 10000, "the refresh came after the binding expired");
    a.ua->stop();
}

void TestSipKamailio::wrongPasswordFails()
{
    Agent a;
    auto s = kamailioSettings(1003);
    s.password = QStringLiteral("not-the-password");
    testenv::await(a.ua->start(s));
    QTRY_VERIFY_WITH_TIMEOUT(!a.rec.registrations.isEmpty(), 10000);
    // Copied, so that events arriving later don't affect the checks.
    const sip::RegistrationState r = a.rec.registrations.first();
    QCOMPARE(r.kind, sip::RegistrationStateKind::REGISTRATION_FAILED);
    QCOMPARE(r.failure, sip::RegistrationFailure::Rejected);
    // The server answers a wrong digest with another 401, and that second challenge is final for
    // the agent.
    QCOMPARE(r.statusCode, 401);
    QVERIFY(!a.ua->isRegistered());
    // The two are the REGISTER without credentials and the one that answered the challenge.
    QCOMPARE(a.wire.sent("REGISTER ").size(), 2); // no endless retries with a wrong password
    a.ua->stop();
}

void TestSipKamailio::untrustedCertificateFails()
{
    Agent a;
    auto s = kamailioSettings(1003);
    s.caCertificates.clear();
    // start() completes although the TLS handshake can't succeed; the failure reaches the test as
    // a registration event.
    testenv::await(a.ua->start(s));
    QTRY_VERIFY_WITH_TIMEOUT(!a.rec.registrations.isEmpty(), 10000);
    QCOMPARE(a.rec.registrations.first().kind, sip::RegistrationStateKind::REGISTRATION_FAILED);
    QCOMPARE(a.rec.registrations.first().failure, sip::RegistrationFailure::Certificate);
    // It keeps trying with back-off, but never gets anywhere.
    QTRY_VERIFY_WITH_TIMEOUT(a.rec.registrations.size() >= 2, 10000);
    QCOMPARE(a.rec.count(sip::RegistrationStateKind::REGISTERED), 0);
    // Without a finished handshake there is no connection to send SIP on, so not even a first
    // REGISTER may show in the log.
    QVERIFY(a.wire.sent("REGISTER ").isEmpty());
    a.ua->stop();
}

void TestSipKamailio::callBetweenTwoAgents_data()
{
    // The name and type must match the QFETCH in the test, which runs once for each row with new
    // agents.
    QTest::addColumn<bool>("callerHangsUp");
    QTest::newRow("caller hangs up") << true;
    QTest::newRow("callee hangs up") << false;
}

void TestSipKamailio::callBetweenTwoAgents()
{
    QFETCH(bool, callerHangsUp);
    Agent a, b;
    QVERIFY(startAndRegister(a, kamailioSettings(1001)));
    QVERIFY(startAndRegister(b, kamailioSettings(1002)));

    // Audio without video, in line with the voice-only flag given to call() below; the callee then
    // sees no remote video.
    auto stream = testenv::await(a.media.getUserMedia({true, false}));
    QVERIFY(stream);
    auto placed = testenv::await(a.ua->call(QStringLiteral("1002"), true, *stream));
    QVERIFY(placed && *placed);
    sip::Call *out = *placed;
    QCOMPARE(out->direction(), QStringLiteral("OUTGOING"));
    QCOMPARE(out->remoteIdentity(), QStringLiteral("1002"));

    sip::Call *in = waitCall(b.rec, CallStateKind::PROGRESS);
    QVERIFY(in);
    QCOMPARE(in->direction(), QStringLiteral("INCOMING"));
    // Both ends know the call by the same id, so one id can be looked up in either recorder.
    QCOMPARE(in->id(), out->id());
    QCOMPARE(in->remoteIdentity(), QStringLiteral("1001"));
    QCOMPARE(in->remoteDisplayName(), QStringLiteral("User 1001"));
    QCOMPARE(in->remoteHasVideo(), false);
    QCOMPARE(in->state(), CallStateKind::PROGRESS);
    // The callee rings before the caller hears of it, so the caller's PROGRESS needs its own wait.
    QTRY_VERIFY_WITH_TIMEOUT(a.rec.has(out->id(), CallStateKind::PROGRESS), 10000);

    auto answerStream = testenv::await(b.media.getUserMedia({true, false}));
    testenv::await(in->answer(true, *answerStream));
    // CONFIRMED at the callee means that the caller's ACK has arrived.
    QTRY_VERIFY_WITH_TIMEOUT(b.rec.has(in->id(), CallStateKind::CONFIRMED), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(a.rec.has(out->id(), CallStateKind::STREAM), 10000);
    QVERIFY(out->isEstablished() && in->isEstablished());
    // The STUN server from the settings has to reach the callee's media engine unchanged.
    QCOMPARE(b.media.log->iceServers, QStringList{QStringLiteral("stun:127.0.0.1:19302")});

    (callerHangsUp ? out : in)->hangup();
    QTRY_VERIFY_WITH_TIMEOUT(a.rec.has(out->id(), CallStateKind::ENDED) && b.rec.has(in->id(), CallStateKind::ENDED), 10000);

    const QStringList caller{QStringLiteral("CALL_INITIATION"), QStringLiteral("CONNECTING"), QStringLiteral("PROGRESS"),
                             QStringLiteral("ACCEPTED"), QStringLiteral("CONFIRMED"), QStringLiteral("STREAM:local"),
                             QStringLiteral("STREAM:remote"), QStringLiteral("ENDED")};
    // The orders differ: the callee has its streams as soon as it answers and is confirmed later
    // by the ACK, while the caller is confirmed first and reports its streams after that.
    const QStringList callee{QStringLiteral("CALL_INITIATION"), QStringLiteral("PROGRESS"), QStringLiteral("ACCEPTED"),
                             QStringLiteral("STREAM:local"), QStringLiteral("STREAM:remote"), QStringLiteral("CONFIRMED"),
                             QStringLiteral("ENDED")};
    QCOMPARE(a.rec.names(out->id()), caller);
    QCOMPARE(b.rec.names(in->id()), callee);
    // The originator is seen from each side. If the caller hangs up, the caller records "local"
    // and the callee "remote".
    QCOMPARE(a.rec.last(out->id(), CallStateKind::ENDED)->originator, callerHangsUp ? QStringLiteral("local") : QStringLiteral("remote"));
    QCOMPARE(b.rec.last(in->id(), CallStateKind::ENDED)->originator, callerHangsUp ? QStringLiteral("remote") : QStringLiteral("local"));
    QVERIFY(a.ua->calls().isEmpty() && b.ua->calls().isEmpty());
    a.ua->stop();
    b.ua->stop();
}

void TestSipKamailio::busyFailsAtCaller()
{
    Agent a, b;
    QVERIFY(startAndRegister(a, kamailioSettings(1001)));
    QVERIFY(startAndRegister(b, kamailioSettings(1002)));
    auto placed = testenv::await(a.ua->call(QStringLiteral("1002"), true, nullptr));
    QVERIFY(placed && *placed);
    // Taken now, so that the checks below don't depend on the call object after it has failed.
    const QString id = (*placed)->id();
    sip::Call *in = waitCall(b.rec, CallStateKind::PROGRESS);
    QVERIFY(in);
    // Refusing a ringing call with BusyHere sends 486, the status the caller must report.
    in->hangup(sip::RejectCode::BusyHere);
    QTRY_VERIFY_WITH_TIMEOUT(a.rec.has(id, CallStateKind::FAILED), 10000);
    QCOMPARE(a.rec.last(id, CallStateKind::FAILED)->statusCode, 486);
    QCOMPARE(a.rec.last(id, CallStateKind::FAILED)->originator, QStringLiteral("remote"));
    // A call that was never answered finishes as FAILED, not ENDED, on the refusing side as well.
    QCOMPARE(b.rec.names(id), (QStringList{QStringLiteral("CALL_INITIATION"), QStringLiteral("PROGRESS"), QStringLiteral("FAILED")}));
    QVERIFY(!a.rec.has(id, CallStateKind::STREAM));
    a.ua->stop();
    b.ua->stop();
}

void TestSipKamailio::cancelWhileRinging()
{
    Agent a, b;
    QVERIFY(startAndRegister(a, kamailioSettings(1001)));
    QVERIFY(startAndRegister(b, kamailioSettings(1002)));
    auto placed = testenv::await(a.ua->call(QStringLiteral("1002"), false, nullptr));
    QVERIFY(placed && *placed);
    const QString id = (*placed)->id();
    QVERIFY(waitCall(b.rec, CallStateKind::PROGRESS));
    // The caller must have seen a provisional answer before it hangs up, or the CANCEL would be
    // held back; hangupBeforeAnyProvisional covers that case.
    QTRY_VERIFY_WITH_TIMEOUT(a.rec.has(id, CallStateKind::PROGRESS), 10000);
    (*placed)->hangup();
    // No wait here: the caller records the failure within hangup(), before the server has answered
    // the CANCEL.
    QVERIFY(a.rec.has(id, CallStateKind::FAILED));
    QCOMPARE(a.rec.last(id, CallStateKind::FAILED)->originator, QStringLiteral("local"));
    QTRY_VERIFY_WITH_TIMEOUT(b.rec.has(id, CallStateKind::FAILED), 10000);
    QCOMPARE(b.rec.last(id, CallStateKind::FAILED)->originator, QStringLiteral("remote"));
    // 487 is the SIP status of a request that was cancelled, here reported by the callee for the
    // INVITE it never answered.
    QCOMPARE(b.rec.last(id, CallStateKind::FAILED)->statusCode, 487);
    QCOMPARE(a.wire.sent("CANCEL ").size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(b.ua->calls().isEmpty(), 5000);
    a.ua->stop();
    b.ua->stop();
}

void TestSipKamailio::hangupBeforeAnyProvisional()
{
    Agent a, b;
    QVERIFY(startAndRegister(a, kamailioSettings(1001)));
    QVERIFY(startAndRegister(b, kamailioSettings(1002)));
    // Hang up the moment the authenticated INVITE leaves, before any answer to it can have been read.
    QPointer<sip::Call> placedCall;
    bool hungUp = false;
    auto *impl = a.impl();
    // The tap set by WireLog is kept and called first, so frames are still logged while the new
    // one watches for the right moment.
    auto tap = impl->wireTap;
    impl->wireTap = [&](const QByteArray &t, bool outgoing) {
        tap(t, outgoing);
        // The first INVITE goes out without credentials and is challenged, so it must not trigger
        // the hangup; only the repeated one carries Proxy-Authorization. hungUp is set before
        // hangup() so that no later INVITE can trigger it again.
        if (outgoing && t.startsWith("INVITE ") && t.contains("Proxy-Authorization") && a.rec.lastCall && !hungUp) {
            hungUp = true;
            a.rec.lastCall->hangup();
        }
    };
    auto placed = testenv::await(a.ua->call(QStringLiteral("1002"), true, nullptr));
    QVERIFY(placed && *placed);
    const QString id = (*placed)->id();
    QTRY_VERIFY_WITH_TIMEOUT(hungUp, 10000);
    QCOMPARE(a.rec.last(id, CallStateKind::FAILED)->originator, QStringLiteral("local"));
    // The CANCEL waits for a provisional answer, then goes out once; the callee stops ringing.
    QTRY_COMPARE_WITH_TIMEOUT(a.wire.sent("CANCEL ").size(), 1, 10000);
    // Positions in the frame log, with -1 for not seen. Frames are logged in the order they pass,
    // so comparing positions compares times.
    int firstProvisional = -1, cancelAt = -1;
    for (int i = 0; i < a.wire.frames.size(); ++i) {
        const auto &f = a.wire.frames[i];
        // "SIP/2.0 1" covers the 1xx answers, such as 100 and 180. " INVITE" finds the method in a
        // CSeq line like "CSeq: 2 INVITE", which tells them from answers to other requests.
        if (!f.outgoing && firstProvisional < 0 && f.text.startsWith("SIP/2.0 1") && f.text.contains(" INVITE"))
            firstProvisional = i;
        if (f.outgoing && f.text.startsWith("CANCEL "))
            cancelAt = i;
    }
    // SIP doesn't allow a CANCEL before a provisional answer to the INVITE, so it must come later
    // in the log than the first of these.
    QVERIFY(firstProvisional >= 0 && cancelAt > firstProvisional);
    // Both outcomes are fine: the callee never heard of the call, or it rang and the cancel ended
    // it as FAILED.
    QTRY_VERIFY_WITH_TIMEOUT(!b.rec.lastCall || b.rec.has(b.rec.lastCall->id(), CallStateKind::FAILED), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(b.ua->calls().isEmpty(), 10000);
    a.ua->stop();
    b.ua->stop();
}

void TestSipKamailio::holdAndUnhold()
{
    Agent a, b;
    QVERIFY(startAndRegister(a, kamailioSettings(1001)));
    QVERIFY(startAndRegister(b, kamailioSettings(1002)));
    auto placed = testenv::await(a.ua->call(QStringLiteral("1002"), true, nullptr));
    sip::Call *in = waitCall(b.rec, CallStateKind::PROGRESS);
    // Checked before in and out are used, since waitCall() gives null on a timeout.
    QVERIFY(in && placed && *placed);
    sip::Call *out = *placed;
    testenv::await(in->answer(true, nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(b.rec.has(in->id(), CallStateKind::CONFIRMED) && a.rec.has(out->id(), CallStateKind::CONFIRMED), 10000);

    QVERIFY(!out->unhold()); // not held
    QVERIFY(out->hold());
    // The holding side records "HOLD:local" and the other "HOLD:remote". Both are awaited because
    // the change is complete only when the peer has taken it in.
    QTRY_VERIFY_WITH_TIMEOUT(a.rec.names(out->id()).contains(QStringLiteral("HOLD:local")) &&
                             b.rec.names(in->id()).contains(QStringLiteral("HOLD:remote")), 10000);
    // A side's own hold and its peer's hold are separate flags, so each end is asked for a
    // different one.
    QVERIFY(out->isOnHold() && in->isRemoteHold());
    // Holding works through a new offer marked sendonly, and the engine also logs "sending:0".
    QVERIFY(a.media.log->calls.contains(QStringLiteral("offer:sendonly")));
    QVERIFY(a.media.log->calls.contains(QStringLiteral("sending:0")));
    QVERIFY(!out->hold()); // already held
    QVERIFY(out->unhold());
    QTRY_VERIFY_WITH_TIMEOUT(a.rec.names(out->id()).contains(QStringLiteral("UNHOLD:local")) &&
                             b.rec.names(in->id()).contains(QStringLiteral("UNHOLD:remote")), 10000);
    QVERIFY(!out->isOnHold() && !in->isRemoteHold());
    // Holding and resuming are recorded as events but leave the call's state at CONFIRMED.
    QCOMPARE(out->state(), CallStateKind::CONFIRMED);

    // The callee can hold as well, and hanging up afterwards still ends both sides.
    QVERIFY(in->hold());
    QTRY_VERIFY_WITH_TIMEOUT(a.rec.names(out->id()).contains(QStringLiteral("HOLD:remote")), 10000);
    in->hangup();
    QTRY_VERIFY_WITH_TIMEOUT(a.rec.has(out->id(), CallStateKind::ENDED), 10000);
    a.ua->stop();
    b.ua->stop();
}

void TestSipKamailio::dtmfAndMute()
{
    Agent a, b;
    QVERIFY(startAndRegister(a, kamailioSettings(1001)));
    QVERIFY(startAndRegister(b, kamailioSettings(1002)));
    auto local = testenv::await(a.media.getUserMedia({true, true}));
    auto placed = testenv::await(a.ua->call(QStringLiteral("1002"), false, *local));
    sip::Call *in = waitCall(b.rec, CallStateKind::PROGRESS);
    QVERIFY(in && placed && *placed);
    sip::Call *out = *placed;
    QVERIFY(!out->sendDtmf(QLatin1Char('1'))); // no media before the answer
    // The caller offers audio and video, so the callee knows of the video while it is still
    // ringing.
    QVERIFY(in->remoteHasVideo());
    testenv::await(in->answer(false, nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(a.rec.has(out->id(), CallStateKind::CONFIRMED), 10000);
    QVERIFY(out->sendDtmf(QLatin1Char('5')));
    QVERIFY(out->sendDtmf(QLatin1Char('#')));
    // Not a DTMF key, so it is refused, while digits and # are taken.
    QVERIFY(!out->sendDtmf(QLatin1Char('x')));
    QVERIFY(a.media.log->calls.contains(QStringLiteral("dtmf:5")));
    QVERIFY(a.media.log->calls.contains(QStringLiteral("dtmf:#")));

    out->muteVideo();
    // Muting is recorded at once. The event's flags tell what was muted, here the video and not
    // the audio.
    const sip::CallState *muted = a.rec.last(out->id(), CallStateKind::MUTED);
    QVERIFY(muted && muted->video && !muted->audio);
    // Muting acts on the very stream that was given to call(), so the change shows on the test's
    // own handle.
    QVERIFY(!(*local)->videoEnabled() && (*local)->audioEnabled());
    out->unmuteVideo();
    QVERIFY((*local)->videoEnabled());
    const sip::CallState *unmuted = a.rec.last(out->id(), CallStateKind::UNMUTED);
    QVERIFY(unmuted && unmuted->video);
    QCOMPARE(out->state(), CallStateKind::CONFIRMED);
    out->hangup();
    QTRY_VERIFY_WITH_TIMEOUT(b.rec.has(in->id(), CallStateKind::ENDED), 10000);
    a.ua->stop();
    b.ua->stop();
}

// Three parties take part: agent a asks for the transfer, the Pbx carries it out, and agent c is
// the target. The first attempt is reported as busy and must leave the call up; the second
// succeeds and must make a hang up by itself.
void TestSipKamailio::referToThirdAgent()
{
    Agent a, c;
    QVERIFY(startAndRegister(a, kamailioSettings(1001)));
    QVERIFY(startAndRegister(c, kamailioSettings(1003)));
    Pbx pbx;
    const QUrl url(QStringLiteral("wss://127.0.0.1:%1/ws").arg(kamailioWssPort()));
    // The raw client checks the server against the same CA file as the agents.
    pbx.peer = std::make_unique<RawPeer>(url, readCertificates(kamailioRunDir() + QStringLiteral("/tls/ca.pem")));
    QVERIFY(pbx.peer->waitConnected());
    const QByteArray regCallId = sip::randomToken(8);
    sip::Message reg = pbx.request("REGISTER", "sip:test.local",
        {"Max-Forwards: 70", "From: <sip:1004@test.local>;tag=" + sip::randomToken(3), "To: <sip:1004@test.local>",
         "Call-ID: " + regCallId, "Contact: " + pbx.contact(), "Expires: 300"});
    QVERIFY(reg);
    QCOMPARE(reg->status_code, 200);

    // The agent calls the "PBX", which answers.
    auto placed = testenv::await(a.ua->call(QStringLiteral("1004"), true, nullptr));
    QVERIFY(placed && *placed);
    sip::Call *out = *placed;
    sip::Message inv = pbx.peer->waitRequest("INVITE");
    QVERIFY(inv);
    // This copy is the Pbx's record of the dialog: the replies and NOTIFYs below take Call-ID,
    // From, Contact and Record-Route from it.
    sip::Message invite = sip::cloneMessage(inv.get());
    // One tag for the 180, the 200 and the From of later NOTIFYs, because the tag is part of what
    // identifies the dialog.
    const QByteArray pbxTag = "pbx" + sip::randomToken(3);
    pbx.peer->reply(invite.get(), 180, pbxTag, {"Contact: " + pbx.contact()});
    pbx.peer->reply(invite.get(), 200, pbxTag, {"Contact: " + pbx.contact()}, sipdouble::fakeSdp(false).toUtf8());
    QVERIFY(pbx.peer->waitRequest("ACK"));
    QTRY_VERIFY_WITH_TIMEOUT(a.rec.has(out->id(), CallStateKind::CONFIRMED), 10000);

    // A NOTIFY of the transfer's outcome to the transferor, within its dialog.
    auto notify = [&](int cseq, const QByteArray &sipfrag) {
        // The Pbx was called, so in its own requests the roles turn round: From is its address
        // with pbxTag, and To is the INVITE's From with the agent's tag.
        QList<QByteArray> h{pbx.via(), "Max-Forwards: 70", "From: <sip:1004@test.local>;tag=" + pbxTag,
                            "To: (set below)",
                            "Call-ID: " + sip::callId(invite.get()), "CSeq: " + QByteArray::number(cseq) + " NOTIFY",
                            "Event: refer", "Subscription-State: terminated;reason=noresource", "Contact: " + pbx.contact()};
        char *from = nullptr;
        osip_from_to_str(invite->from, &from);
        // Index 3 is the To placeholder in the list above, so the order of the first four entries
        // must stay.
        h[3] = "To: " + QByteArray(from);
        osip_free(from);
        // The called side uses the Record-Route entries in the order received. oSIP signals the
        // end of the list with a negative result.
        for (int i = 0;; ++i) {
            osip_record_route_t *r = nullptr;
            if (osip_message_get_record_route(invite.get(), i, &r) < 0 || !r)
                break;
            char *s = nullptr;
            osip_record_route_to_str(r, &s);
            h << "Route: " + QByteArray(s);
            osip_free(s);
        }
        // Addressed to the Contact from the agent's INVITE, with the outcome as a SIP status line
        // in the body.
        pbx.peer->send(buildRequest("NOTIFY", sip::contactUri(invite.get()), h, sipfrag, "message/sipfrag"));
    };
    // The PBX takes a REFER to 1003 with 202.
    auto referAccepted = [&] {
        QVERIFY(out->refer(QStringLiteral("1003")));
        sip::Message referReq = pbx.peer->waitRequest("REFER");
        QVERIFY(referReq);
        sip::Message refer = sip::cloneMessage(referReq.get());
        // The bare number 1003 is completed with the agent's own domain before it is sent.
        QCOMPARE(sip::nameAddrUri(sip::header(refer.get(), "Refer-To")), QByteArray("sip:1003@test.local"));
        // No tag is given: the REFER lies within the dialog, so its To already has one.
        pbx.peer->reply(refer.get(), 202, {}, {"Contact: " + pbx.contact()});
        QTRY_VERIFY_WITH_TIMEOUT(a.rec.has(out->id(), CallStateKind::REFER), 10000);
    };

    // Blind transfer to 1003, which is busy at first: the transferor hears of it once and its call stays.
    QVERIFY(!out->refer(QStringLiteral("10 03"))); // not an address
    QSignalSpy refused(out, &sip::Call::referRefused);
    referAccepted();
    // Each direction of a dialog counts its own CSeq. The Pbx has sent no request in this one yet,
    // so it may start at 49, but the next has to be higher.
    notify(49, "SIP/2.0 486 Busy Here\r\n");
    // The agent accepts the NOTIFY itself with 200 even though the news in it is a failure.
    QVERIFY(pbx.peer->waitResponse("NOTIFY", 200));
    QTRY_COMPARE(refused.size(), 1);
    QCOMPARE(refused.first().first().toInt(), 486);
    QVERIFY(out->isEstablished());
    // Tried again, it goes through.
    referAccepted();

    // The PBX calls the target on the transferee's behalf.
    const QByteArray newCallId = sip::randomToken(8);
    const QByteArray fromTag = sip::randomToken(3);
    const QList<QByteArray> newCall{"Max-Forwards: 70", "From: <sip:1004@test.local>;tag=" + fromTag, "To: <sip:1003@test.local>",
                                    "Call-ID: " + newCallId, "Contact: " + pbx.contact()};
    // A new Call-ID starts its own CSeq sequence. Unless the server skips the challenge, the
    // INVITE goes out as 1 and then 2, and the ACK below reads the 2 from this field.
    pbx.cseq = 1;
    // With 180 as the lowest code this returns when the target rings. Waiting for the 200 would
    // block, since the target is answered further down in this same test.
    sip::Message ringing = pbx.request("INVITE", "sip:1003@test.local", newCall, sipdouble::fakeSdp(false).toUtf8(),
                                                "application/sdp", 180);
    QVERIFY(ringing);
    sip::Call *target = waitCall(c.rec, CallStateKind::PROGRESS);
    QVERIFY(target);
    QCOMPARE(target->remoteIdentity(), QStringLiteral("1004"));
    testenv::await(target->answer(true, nullptr));
    sip::Message ok = pbx.peer->waitResponse("INVITE", 200);
    QVERIFY(ok && ok->status_code == 200);
    sip::Message okCopy = sip::cloneMessage(ok.get());
    {
        // The ACK of a 200 is a transaction of its own, so it gets a new branch. It keeps the
        // INVITE's CSeq number and needs the target's tag from the 200.
        QList<QByteArray> ack{pbx.via(), "Max-Forwards: 70", "From: <sip:1004@test.local>;tag=" + fromTag,
                              "To: <sip:1003@test.local>;tag=" + sip::toTag(okCopy.get()), "Call-ID: " + newCallId,
                              "CSeq: " + QByteArray::number(pbx.cseq) + " ACK"};
        QList<QByteArray> rr;
        for (int i = 0;; ++i) {
            osip_record_route_t *r = nullptr;
            if (osip_message_get_record_route(okCopy.get(), i, &r) < 0 || !r)
                break;
            char *s = nullptr;
            osip_record_route_to_str(r, &s);
            // The calling side uses Record-Route in reverse, unlike notify() above: entries A, B
            // become Route B, A.
            rr.prepend("Route: " + QByteArray(s));
            osip_free(s);
        }
        pbx.peer->send(buildRequest("ACK", sip::contactUri(okCopy.get()), ack + rr));
    }
    // The target is confirmed when the ACK has found its way through the server, so this also
    // proves the route built above.
    QTRY_VERIFY_WITH_TIMEOUT(c.rec.has(target->id(), CallStateKind::CONFIRMED), 10000);

    // NOTIFY 200 to the transferor within its dialog: it ends the referred call by itself.
    notify(50, "SIP/2.0 200 OK\r\n");
    QVERIFY(pbx.peer->waitResponse("NOTIFY", 200));
    // No hangup() is called on this side: the BYE follows from the reported success, which is why
    // the originator below is "local".
    sip::Message bye = pbx.peer->waitRequest("BYE");
    QVERIFY(bye);
    pbx.peer->reply(bye.get(), 200);
    QTRY_VERIFY_WITH_TIMEOUT(a.rec.has(out->id(), CallStateKind::ENDED), 10000);
    QCOMPARE(a.rec.last(out->id(), CallStateKind::ENDED)->originator, QStringLiteral("local"));
    // Still the one refusal from the first attempt; a success doesn't raise the signal.
    QCOMPARE(refused.size(), 1);
    // The new call runs between the Pbx and c in its own dialog, so the end of the first call
    // doesn't touch it.
    QVERIFY(c.ua->calls().size() == 1 && target->isEstablished());
    target->hangup();
    a.ua->stop();
    c.ua->stop();
}

void TestSipKamailio::refusedReferLeavesCallUp()
{
    Agent a, b;
    QVERIFY(startAndRegister(a, kamailioSettings(1001)));
    QVERIFY(startAndRegister(b, kamailioSettings(1002)));
    auto placed = testenv::await(a.ua->call(QStringLiteral("1002"), true, nullptr));
    sip::Call *in = waitCall(b.rec, CallStateKind::PROGRESS);
    QVERIFY(in && placed && *placed);
    sip::Call *out = *placed;
    testenv::await(in->answer(true, nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(a.rec.has(out->id(), CallStateKind::CONFIRMED), 10000);

    // An agent never places a call a peer chose: it refuses the REFER, and the call goes on; the referring
    // side hears of the refusal once, with its status.
    QSignalSpy refused(out, &sip::Call::referRefused);
    QVERIFY(out->refer(QStringLiteral("sip:1003@test.local")));
    // sent() matches the start of outgoing frames, which works for status lines as well as for
    // requests.
    QTRY_VERIFY_WITH_TIMEOUT(!b.wire.sent("SIP/2.0 403").isEmpty(), 10000);
    // The lambda is called anew at every poll, so it sees frames that arrive during the wait. It
    // proves that the refusal passed the server and reached the referring side.
    QTRY_VERIFY_WITH_TIMEOUT([&] {
        for (const auto &f : a.wire.frames)
            if (!f.outgoing && f.text.startsWith("SIP/2.0 403") && f.text.contains("REFER"))
                return true;
        return false;
    }(), 10000);
    // REFER is recorded for an accepted transfer, so a 403 must not leave one.
    QVERIFY(!a.rec.has(out->id(), CallStateKind::REFER));
    QTRY_COMPARE(refused.size(), 1);
    QCOMPARE(refused.first().first().toInt(), 403);
    QVERIFY(out->isEstablished() && in->isEstablished());
    // The callee's record shows no trace of the refused request: its last event is still the one
    // from the call's start.
    QVERIFY(b.rec.names(in->id()).last() == QStringLiteral("CONFIRMED"));
    // A second REFER may be tried once the first was refused.
    QVERIFY(out->refer(QStringLiteral("1003")));
    // Hanging up while the second REFER is still unanswered must end the call on both sides as
    // usual.
    out->hangup();
    QTRY_VERIFY_WITH_TIMEOUT(b.rec.has(in->id(), CallStateKind::ENDED), 10000);
    a.ua->stop();
    b.ua->stop();
}

// Runs the tests with an event loop but without a GUI, so no display is needed.
QTEST_GUILESS_MAIN(TestSipKamailio)
#include "tst_sip_kamailio.moc"
