// The user agent's building blocks on their own: digest answers, message checks, SDP reading, log redaction.

#include "sip_test_util.h"

#include "sip/digest.h"
#include "sip/sdp_util.h"
#include "sip/sip_message.h"

#include <QTest>

class TestSipParts : public QObject {
    Q_OBJECT
private slots:
    void digestResponses_data();
    void digestResponses();
    void authorizationHeaderParses();
    void validation_data();
    void validation();
    void responseMirrorsRequest();
    void sdpSummary_data();
    void sdpSummary();
    void redaction();
    void settingsCompare();
};

void TestSipParts::digestResponses_data()
{
    QTest::addColumn<QByteArray>("qop");
    QTest::addColumn<QByteArray>("algorithm");
    QTest::addColumn<QByteArray>("expected");
    // RFC 2617 section 3.5 (qop=auth), and the same inputs without qop (RFC 2069 form) and with MD5-sess.
    QTest::newRow("qop=auth") << QByteArray("auth") << QByteArray("MD5") << QByteArray("6629fae49393a05397450978507c4ef1");
    QTest::newRow("qop list") << QByteArray("auth,auth-int") << QByteArray() << QByteArray("6629fae49393a05397450978507c4ef1");
    QTest::newRow("no qop") << QByteArray() << QByteArray() << QByteArray("670fd8c2df070c60b045671b8b24ff02");
    QTest::newRow("MD5-sess") << QByteArray("auth") << QByteArray("MD5-sess")
                              << sip::md5Hex(sip::md5Hex(sip::md5Hex("Mufasa:testrealm@host.com:Circle Of Life") +
                                                         ":dcd98b7102dd2f0e8b11d0f600bfb0c093:0a4f113b") +
                                             ":dcd98b7102dd2f0e8b11d0f600bfb0c093:00000001:0a4f113b:auth:" +
                                             sip::md5Hex("GET:/dir/index.html"));
}

void TestSipParts::digestResponses()
{
    QFETCH(QByteArray, qop);
    QFETCH(QByteArray, algorithm);
    QFETCH(QByteArray, expected);
    sip::DigestChallenge ch;
    ch.realm = "\"testrealm@host.com\"";
    ch.nonce = "\"dcd98b7102dd2f0e8b11d0f600bfb0c093\"";
    ch.qop = qop;
    ch.algorithm = algorithm;
    QVERIFY(ch.supported());
    QCOMPARE(sip::digestResponse(ch, "Mufasa", "Circle Of Life", "GET", "/dir/index.html", "0a4f113b", "00000001"), expected);
}

void TestSipParts::authorizationHeaderParses()
{
    sip::DigestChallenge ch;
    ch.realm = "test.local";
    ch.nonce = "abc\"def"; // a quote in a value must not break the header
    ch.opaque = "op";
    ch.qop = "auth";
    const QByteArray value = sip::authorizationValue(ch, "1001", "pw", "REGISTER", "sip:test.local", "cn", 1);
    sip::Message m = sip::parseMessage("REGISTER sip:test.local SIP/2.0\r\nVia: SIP/2.0/WSS h.invalid;branch=z9hG4bK1\r\n"
                                       "From: <sip:1001@test.local>;tag=1\r\nTo: <sip:1001@test.local>\r\nCall-ID: c\r\n"
                                       "CSeq: 1 REGISTER\r\nContent-Length: 0\r\n\r\n");
    QVERIFY(m);
    QCOMPARE(osip_message_set_authorization(m.get(), value.constData()), 0);
    osip_authorization_t *a = nullptr;
    QVERIFY(osip_message_get_authorization(m.get(), 0, &a) >= 0 && a);
    QCOMPARE(sip::unquote(a->username), QByteArray("1001"));
    QCOMPARE(QByteArray(a->message_qop), QByteArray("auth"));
    QCOMPARE(QByteArray(a->nonce_count), QByteArray("00000001"));
    QCOMPARE(sip::unquote(a->uri), QByteArray("sip:test.local"));
    sip::DigestChallenge sha;
    sha.algorithm = "SHA-256";
    QVERIFY(!sha.supported());
}

static QByteArray msg(const QByteArray &startLine, const QByteArray &headers, const QByteArray &body = {})
{
    return startLine + "\r\n" + headers + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

static const QByteArray kVia = "Via: SIP/2.0/WSS a.invalid;branch=z9hG4bK77\r\n";
static const QByteArray kRest = "From: \"A\" <sip:a@x>;tag=f\r\nTo: <sip:b@x>\r\nCall-ID: id@host\r\nMax-Forwards: 70\r\n";
static const QByteArray kHeaders = kVia + kRest;

void TestSipParts::validation_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<bool>("usable");
    QTest::newRow("plain OPTIONS") << msg("OPTIONS sip:b@x SIP/2.0", kHeaders + "CSeq: 1 OPTIONS\r\n") << true << true;
    // RFC 4475 3.1.1.1-style oddities that are still valid: folding, compact forms, odd spacing and case.
    QTest::newRow("folded, compact, spaced") << QByteArray("OPTIONS sip:b@x SIP/2.0\r\nv:  SIP/2.0/WSS a.invalid\r\n ;branch=z9hG4bK1\r\n"
                                                           "f: <sip:a@x>;tag=1\r\nt: <sip:b@x>\r\ni: id\r\nCSeq:   5   OPTIONS\r\n"
                                                           "l: 0\r\n\r\n") << true << true;
    QTest::newRow("response") << msg("SIP/2.0 180 Ringing", kHeaders + "CSeq: 1 INVITE\r\n") << true << true;
    QTest::newRow("escaped user") << msg("MESSAGE sip:%61lice@x SIP/2.0", kHeaders + "CSeq: 1 MESSAGE\r\nContent-Type: text/plain\r\n", "hi") << true << true;
    QTest::newRow("no Call-ID") << msg("OPTIONS sip:b@x SIP/2.0", QByteArray(kHeaders).replace("Call-ID: id@host\r\n", "") + "CSeq: 1 OPTIONS\r\n") << true << false;
    QTest::newRow("CSeq method mismatch") << msg("OPTIONS sip:b@x SIP/2.0", kHeaders + "CSeq: 1 INVITE\r\n") << true << false;
    QTest::newRow("CSeq too large") << msg("OPTIONS sip:b@x SIP/2.0", kHeaders + "CSeq: 4294967296 OPTIONS\r\n") << true << false;
    QTest::newRow("negative CSeq") << msg("OPTIONS sip:b@x SIP/2.0", kHeaders + "CSeq: -1 OPTIONS\r\n") << true << false;
    QTest::newRow("short body") << (kHeaders.isEmpty() ? QByteArray() : QByteArray("MESSAGE sip:b@x SIP/2.0\r\n" + kHeaders +
                                                                                   "CSeq: 1 MESSAGE\r\nContent-Length: 50\r\n\r\nabc"))
                                << true << false;
    QTest::newRow("no Via") << msg("OPTIONS sip:b@x SIP/2.0", kRest + "CSeq: 1 OPTIONS\r\n") << true << false;
    QTest::newRow("status 999") << msg("SIP/2.0 999 Odd", kHeaders + "CSeq: 1 OPTIONS\r\n") << true << false;
    QTest::newRow("not SIP") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n\r\n") << false << false;
    QTest::newRow("empty") << QByteArray() << false << false;
    QTest::newRow("binary") << QByteArray(64, '\0') << false << false;
}

void TestSipParts::validation()
{
    QFETCH(QByteArray, raw);
    QFETCH(bool, parses);
    QFETCH(bool, usable);
    sip::Message m = sip::parseMessage(raw);
    if (!parses) {
        QVERIFY(!m || !sip::validate(m.get()).isEmpty());
        return;
    }
    QVERIFY(m);
    QCOMPARE(sip::validate(m.get()).isEmpty(), usable);
}

void TestSipParts::responseMirrorsRequest()
{
    sip::Message req = sip::parseMessage(msg("INVITE sip:b@x SIP/2.0", "Via: SIP/2.0/WSS p1.invalid;branch=z9hG4bKa\r\n"
                                                                       "Via: SIP/2.0/WSS p2.invalid;branch=z9hG4bKb\r\n" + kRest +
                                                                       "CSeq: 4 INVITE\r\n"));
    QVERIFY(req && sip::validate(req.get()).isEmpty());
    sip::Message resp = sip::makeResponse(req.get(), 486, "tt");
    QCOMPARE(resp->status_code, 486);
    QCOMPARE(osip_list_size(&resp->vias), 2);
    QCOMPARE(sip::topViaBranch(resp.get()), sip::topViaBranch(req.get()));
    QCOMPARE(sip::toTag(resp.get()), QByteArray("tt"));
    QCOMPARE(sip::fromTag(resp.get()), QByteArray("f"));
    QCOMPARE(sip::callId(resp.get()), QByteArray("id@host"));
    QCOMPARE(sip::cseqNumber(resp.get()), 4);
    QCOMPARE(sip::method(resp.get()), QByteArray("INVITE"));
    QCOMPARE(sip::reasonPhrase(resp.get()), QByteArray("Busy Here"));
    QCOMPARE(sip::displayNameOf(req->from), QStringLiteral("A"));
    // Round trip through text.
    sip::Message again = sip::parseMessage(sip::serialize(resp.get()));
    QVERIFY(again && sip::validate(again.get()).isEmpty());
}

void TestSipParts::sdpSummary_data()
{
    QTest::addColumn<QString>("sdp");
    QTest::addColumn<bool>("video");
    QTest::addColumn<bool>("hold");
    QTest::newRow("audio") << sipdouble::fakeSdp(false) << false << false;
    QTest::newRow("audio+video") << sipdouble::fakeSdp(true) << true << false;
    QTest::newRow("sendonly") << sipdouble::fakeSdp(false, QStringLiteral("sendonly")) << false << true;
    QTest::newRow("inactive") << sipdouble::fakeSdp(true, QStringLiteral("inactive")) << true << true;
    QTest::newRow("recvonly is no hold") << sipdouble::fakeSdp(false, QStringLiteral("recvonly")) << false << false;
    QTest::newRow("video port 0") << QStringLiteral("v=0\r\no=- 1 1 IN IP4 1.2.3.4\r\ns=-\r\nc=IN IP4 1.2.3.4\r\nt=0 0\r\n"
                                                    "m=audio 4000 RTP/AVP 0\r\nm=video 0 RTP/AVP 96\r\n") << false << false;
    QTest::newRow("RFC 2543 hold") << QStringLiteral("v=0\r\no=- 1 1 IN IP4 1.2.3.4\r\ns=-\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
                                                     "m=audio 4000 RTP/AVP 0\r\n") << false << true;
    QTest::newRow("session-level sendonly") << QStringLiteral("v=0\r\no=- 1 1 IN IP4 1.2.3.4\r\ns=-\r\nc=IN IP4 1.2.3.4\r\nt=0 0\r\n"
                                                              "a=sendonly\r\nm=audio 4000 RTP/AVP 0\r\n") << false << true;
}

void TestSipParts::sdpSummary()
{
    QFETCH(QString, sdp);
    QFETCH(bool, video);
    QFETCH(bool, hold);
    const sip::SdpSummary s = sip::summarizeSdp(sdp.toUtf8());
    QVERIFY(s.valid);
    QVERIFY(s.hasAudio);
    QCOMPARE(s.hasVideo, video);
    QCOMPARE(s.isHold(), hold);
    QVERIFY(!sip::summarizeSdp("not sdp at all").valid);
    QVERIFY(!sip::summarizeSdp({}).valid);
}

void TestSipParts::redaction()
{
    const QByteArray raw = "REGISTER sip:x SIP/2.0\r\nAuthorization: Digest username=\"1001\", response=\"abc\"\r\n"
                           "proxy-authorization: Digest username=\"1001\", response=\"def\"\r\nContact: <sip:u@h>\r\n\r\n";
    const QByteArray out = sip::redactForLog(raw);
    QVERIFY(!out.contains("response="));
    QVERIFY(out.contains("Authorization: <redacted>"));
    QVERIFY(out.contains("proxy-authorization: <redacted>"));
    QVERIFY(out.contains("Contact: <sip:u@h>"));
}

void TestSipParts::settingsCompare()
{
    sip::UserAgentSettings a;
    QCOMPARE(a.userAgent, QStringLiteral("Corvane 1.0.0+6"));
    QCOMPARE(a.registerExpires, 3600);
    QVERIFY(a.registerOnStart);
    sip::UserAgentSettings b = a;
    QVERIFY(a == b);
    b.extraHeaders.insert(QStringLiteral("Origin"), QStringLiteral("https://x"));
    QVERIFY(!(a == b));
    b = a;
    b.iceServers << QStringLiteral("stun:x:19302");
    QVERIFY(!(a == b));
}

QTEST_GUILESS_MAIN(TestSipParts)
#include "tst_sip_parts.moc"
