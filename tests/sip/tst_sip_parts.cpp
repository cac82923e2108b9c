// The user agent's building blocks on their own: digest answers, message checks, SDP reading, log redaction.

#include "sip_test_util.h"

#include "sip/digest.h"
#include "sip/sdp_util.h"
#include "sip/sip_message.h"

#include <QTest>

// Calls the SIP helpers directly, with no server or socket, and compares what they return with
// fixed values. A slot ending in _data fills a table, and Qt Test runs the slot of the same name
// once per row, fetching the columns by name. The message tests build raw text with msg() and the
// kVia, kRest and kHeaders constants; several of them serialize the result and parse it again, so
// that what is checked is what a receiver would read. The tests share nothing but those constants
// and can run in any order.
class TestSipParts : public QObject {
    Q_OBJECT
private slots:
    // Qt Test finds the table by this name plus _data, so the two slots must be renamed together.
    void digestResponses_data();
    void digestResponses();
    void authorizationHeaderParses();
    void headerWriterKeepsToOneLine_data();
    void headerWriterKeepsToOneLine();
    void unusableSettings_data();
    void unusableSettings();
    void extensionHeaderRefusesLineBreaks();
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
    // The expected hash is that of the row above: auth has to be picked out of the offered list,
    // and an empty algorithm has to count as MD5.
    QTest::newRow("qop list") << QByteArray("auth,auth-int") << QByteArray() << QByteArray("6629fae49393a05397450978507c4ef1");
    // Without qop the hash covers just HA1, the nonce and HA2. The test still passes a cnonce and
    // a count, and they must leave the result unchanged.
    QTest::newRow("no qop") << QByteArray() << QByteArray() << QByteArray("670fd8c2df070c60b045671b8b24ff02");
    // Built in steps: the first hash of user, realm and password is hashed again with nonce and
    // cnonce to give HA1, which then goes into the usual qop=auth form. It uses md5Hex itself, so
    // it proves the composition; the fixed strings in the rows above pin the hash.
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
    // Realm and nonce are given with their quotes, as they stand in a header. The expected hashes
    // are over the bare text, so they match only if digestResponse strips the quotes first.
    ch.realm = "\"testrealm@host.com\"";
    ch.nonce = "\"dcd98b7102dd2f0e8b11d0f600bfb0c093\"";
    ch.qop = qop;
    ch.algorithm = algorithm;
    // Runs for each row, so an empty algorithm and MD5-sess have to be reported as supported as
    // well as MD5.
    QVERIFY(ch.supported());
    // The cnonce is passed before the nonce count, the reverse of their order inside the hash.
    // Swapping the two changes the qop rows but not the one without qop.
    QCOMPARE(sip::digestResponse(ch, "Mufasa", "Circle Of Life", "GET", "/dir/index.html", "0a4f113b", "00000001"), expected);
}

// The value is written by our code and read back by oSIP's parser, so a quoting mistake shows up
// as a wrong or lost parameter instead of being repeated on both sides.
void TestSipParts::authorizationHeaderParses()
{
    sip::DigestChallenge ch;
    ch.realm = "test.local";
    ch.nonce = "abc\"def"; // a quote in a value must not break the header
    ch.opaque = "op";
    ch.qop = "auth";
    // The closing 1 is the nonce count as a number; it must come out as the eight digits 00000001
    // checked below.
    const QByteArray value = sip::authorizationValue(ch, "1001", "pw", "REGISTER", "sip:test.local", "cn", 1);
    sip::Message m = sip::parseMessage("REGISTER sip:test.local SIP/2.0\r\nVia: SIP/2.0/WSS h.invalid;branch=z9hG4bK1\r\n"
                                       "From: <sip:1001@test.local>;tag=1\r\nTo: <sip:1001@test.local>\r\nCall-ID: c\r\n"
                                       "CSeq: 1 REGISTER\r\nContent-Length: 0\r\n\r\n");
    QVERIFY(m);
    QCOMPARE(osip_message_set_authorization(m.get(), value.constData()), 0);
    // Receives a pointer into m, which keeps ownership: it is not freed here and must not be used
    // after m is gone.
    osip_authorization_t *a = nullptr;
    // oSIP's getter returns the position it found or a negative error, hence the comparison with
    // >= 0 where the setter above returns 0 for success.
    QVERIFY(osip_message_get_authorization(m.get(), 0, &a) >= 0 && a);
    QCOMPARE(sip::unquote(a->username), QByteArray("1001"));
    // qop and the nonce count are compared as they stand, without unquote: they go out as bare
    // tokens, while username and uri are quoted strings.
    QCOMPARE(QByteArray(a->message_qop), QByteArray("auth"));
    QCOMPARE(QByteArray(a->nonce_count), QByteArray("00000001"));
    QCOMPARE(sip::unquote(a->uri), QByteArray("sip:test.local"));
    sip::DigestChallenge sha;
    // An algorithm we cannot compute has to be reported as unsupported, or the server would be
    // sent an MD5 hash it did not ask for.
    sha.algorithm = "SHA-256";
    QVERIFY(!sha.supported());
}

// Adds the Content-Length that fits the body, so callers leave it out of their headers; the body
// "hi" gives 2 and no body gives 0. The headers argument must end in CR LF, since the length line
// is appended straight after it.
static QByteArray msg(const QByteArray &startLine, const QByteArray &headers, const QByteArray &body = {})
{
    return startLine + "\r\n" + headers + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Kept apart from kRest so that a row can leave the Via out or supply its own.
static const QByteArray kVia = "Via: SIP/2.0/WSS a.invalid;branch=z9hG4bK77\r\n";
// Holds no CSeq, because its method has to agree with the start line; each row appends the one it
// needs.
static const QByteArray kRest = "From: \"A\" <sip:a@x>;tag=f\r\nTo: <sip:b@x>\r\nCall-ID: id@host\r\nMax-Forwards: 70\r\n";
// Must stay below kVia and kRest: statics in one source file are initialized from top to bottom,
// and this one reads both.
static const QByteArray kHeaders = kVia + kRest;

// Two verdicts per message: whether oSIP can read it, and whether validate() then accepts it. Rows
// with true and false are readable messages that the agent must still turn down.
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
    // Works on a copy, because replace() changes the array in place and kHeaders is shared by the
    // other rows.
    QTest::newRow("no Call-ID") << msg("OPTIONS sip:b@x SIP/2.0", QByteArray(kHeaders).replace("Call-ID: id@host\r\n", "") + "CSeq: 1 OPTIONS\r\n") << true << false;
    QTest::newRow("CSeq method mismatch") << msg("OPTIONS sip:b@x SIP/2.0", kHeaders + "CSeq: 1 INVITE\r\n") << true << false;
    // 4294967296 is 2 to the power of 32, one more than an unsigned 32-bit number holds; a
    // conversion that wraps would turn it into an innocent 0.
    QTest::newRow("CSeq too large") << msg("OPTIONS sip:b@x SIP/2.0", kHeaders + "CSeq: 4294967296 OPTIONS\r\n") << true << false;
    QTest::newRow("negative CSeq") << msg("OPTIONS sip:b@x SIP/2.0", kHeaders + "CSeq: -1 OPTIONS\r\n") << true << false;
    // Spelled out instead of using msg(), which would write the true length 3. Here 50 bytes are
    // announced and three arrive, so the message parses but is not usable.
    QTest::newRow("short body") << (kHeaders.isEmpty() ? QByteArray() : QByteArray("MESSAGE sip:b@x SIP/2.0\r\n" + kHeaders +
                                                                                   "CSeq: 1 MESSAGE\r\nContent-Length: 50\r\n\r\nabc"))
                                << true << false;
    QTest::newRow("no Via") << msg("OPTIONS sip:b@x SIP/2.0", kRest + "CSeq: 1 OPTIONS\r\n") << true << false;
    // SIP status codes run from 100 to 699, so 999 has the right form and the wrong value.
    QTest::newRow("status 999") << msg("SIP/2.0 999 Odd", kHeaders + "CSeq: 1 OPTIONS\r\n") << true << false;
    QTest::newRow("not SIP") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n\r\n") << false << false;
    QTest::newRow("empty") << QByteArray() << false << false;
    // Sixty-four zero bytes: not empty by size, yet empty to code that reads up to the first NUL.
    QTest::newRow("binary") << QByteArray(64, '\0') << false << false;
}

void TestSipParts::validation()
{
    QFETCH(QByteArray, raw);
    QFETCH(bool, parses);
    QFETCH(bool, usable);
    sip::Message m = sip::parseMessage(raw);
    if (!parses) {
        // Either outcome will do for unreadable input: no message at all, or one that validate()
        // objects to. The usable column is not looked at.
        QVERIFY(!m || !sip::validate(m.get()).isEmpty());
        return;
    }
    QVERIFY(m);
    // validate() returns the complaint as text, so an empty result means the message is accepted.
    QCOMPARE(sip::validate(m.get()).isEmpty(), usable);
}

// A response finds its way back, and is matched to its request, by what it copies from that
// request: the Vias, the From tag, the Call-ID and the CSeq.
void TestSipParts::responseMirrorsRequest()
{
    // Two Vias stand for a request relayed by a proxy. The response has to carry both in the same
    // order, because it travels back through them from the top down.
    sip::Message req = sip::parseMessage(msg("INVITE sip:b@x SIP/2.0", "Via: SIP/2.0/WSS p1.invalid;branch=z9hG4bKa\r\n"
                                                                       "Via: SIP/2.0/WSS p2.invalid;branch=z9hG4bKb\r\n" + kRest +
                                                                       "CSeq: 4 INVITE\r\n"));
    QVERIFY(req && sip::validate(req.get()).isEmpty());
    // The request's To has no tag, so the "tt" passed here must become the tag of the response.
    sip::Message resp = sip::makeResponse(req.get(), 486, "tt");
    QCOMPARE(resp->status_code, 486);
    QCOMPARE(osip_list_size(&resp->vias), 2);
    // Counting the Vias would not notice a reversed pair; comparing the topmost branch does.
    QCOMPARE(sip::topViaBranch(resp.get()), sip::topViaBranch(req.get()));
    QCOMPARE(sip::toTag(resp.get()), QByteArray("tt"));
    QCOMPARE(sip::fromTag(resp.get()), QByteArray("f"));
    QCOMPARE(sip::callId(resp.get()), QByteArray("id@host"));
    QCOMPARE(sip::cseqNumber(resp.get()), 4);
    // A response has no method in its start line, so this one must come from the CSeq.
    QCOMPARE(sip::method(resp.get()), QByteArray("INVITE"));
    // No phrase was passed in: it follows from the code 486.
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
    // Video is still reported on a held call; the two answers are independent of each other.
    QTest::newRow("inactive") << sipdouble::fakeSdp(true, QStringLiteral("inactive")) << true << true;
    // A peer offering recvonly still listens to us, so the call is not on hold. With sendonly or
    // inactive it no longer does.
    QTest::newRow("recvonly is no hold") << sipdouble::fakeSdp(false, QStringLiteral("recvonly")) << false << false;
    // Port 0 means the stream is turned off, so an m=video line alone does not make this a video
    // call.
    QTest::newRow("video port 0") << QStringLiteral("v=0\r\no=- 1 1 IN IP4 1.2.3.4\r\ns=-\r\nc=IN IP4 1.2.3.4\r\nt=0 0\r\n"
                                                    "m=audio 4000 RTP/AVP 0\r\nm=video 0 RTP/AVP 96\r\n") << false << false;
    QTest::newRow("RFC 2543 hold") << QStringLiteral("v=0\r\no=- 1 1 IN IP4 1.2.3.4\r\ns=-\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
                                                     "m=audio 4000 RTP/AVP 0\r\n") << false << true;
    // The attribute stands before the m= line, where it applies to the media that do not set a
    // direction of their own.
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
    // Does not depend on the row. Text that is not SDP, like empty input below, has to clear
    // valid, so callers must look at that flag before the others.
    QVERIFY(!sip::summarizeSdp("not sdp at all").valid);
    QVERIFY(!sip::summarizeSdp({}).valid);
}

// The whole value is replaced, not just the hash, so the user name disappears from the log along
// with the response.
void TestSipParts::redaction()
{
    const QByteArray raw = "REGISTER sip:x SIP/2.0\r\nAuthorization: Digest username=\"1001\", response=\"abc\"\r\n"
                           "proxy-authorization: Digest username=\"1001\", response=\"def\"\r\nContact: <sip:u@h>\r\n\r\n";
    const QByteArray out = sip::redactForLog(raw);
    QVERIFY(!out.contains("response="));
    QVERIFY(out.contains("Authorization: <redacted>"));
    // The header name is matched whatever its case and written back as it came.
    QVERIFY(out.contains("proxy-authorization: <redacted>"));
    QVERIFY(out.contains("Contact: <sip:u@h>"));
}

void TestSipParts::settingsCompare()
{
    sip::UserAgentSettings a;
    // Pins the defaults: changing one of these three values in the settings means changing it here
    // too.
    QCOMPARE(a.userAgent, QStringLiteral("Corvane 1.0.0+6"));
    QCOMPARE(a.registerExpires, 3600);
    QVERIFY(a.registerOnStart);
    sip::UserAgentSettings b = a;
    QVERIFY(a == b);
    // One added entry must make the two differ, which shows that the comparison looks into the
    // header map.
    b.extraHeaders.insert(QStringLiteral("Origin"), QStringLiteral("https://x"));
    QVERIFY(!(a == b));
    // Set back to equal first; otherwise the Origin entry would already make them differ and the
    // check on the ICE servers would prove nothing.
    b = a;
    b.iceServers << QStringLiteral("stun:x:19302");
    QVERIFY(!(a == b));
}

// The Authorization header is written from the account's user name and password and echoes the server's
// realm, nonce and opaque: whatever they hold, what goes out is one header line or nothing.
void TestSipParts::headerWriterKeepsToOneLine_data()
{
    // Names the one input that the test replaces with the value; the others keep good defaults, so
    // the problem reported can only come from this field.
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("problem"); // empty: the header is written

    const QByteArray injection = "1003\r\nX-Injected: yes";
    QTest::newRow("plain user") << QByteArray("user") << QByteArray("1003") << QString();
    // Both characters are allowed inside a quoted string once escaped, so this name is written and
    // not refused.
    QTest::newRow("quote and backslash stay inside") << QByteArray("user") << QByteArray("a\"b\\c") << QString();
    // 256 bytes is the longest user name accepted; the row with 257 shows the other side of the
    // bound.
    QTest::newRow("user at its bound") << QByteArray("user") << QByteArray(256, '7') << QString();
    QTest::newRow("user with CR LF and a header") << QByteArray("user") << injection << "the user name contains a line break";
    QTest::newRow("user with LF") << QByteArray("user") << QByteArray("1003\nX-Injected: yes") << "the user name contains a line break";
    QTest::newRow("user with CR") << QByteArray("user") << QByteArray("1003\rX-Injected: yes") << "the user name contains a line break";
    // The explicit size keeps the bytes after the NUL: four digits, the NUL and X make 6. Without
    // it the array would end at 1003 and the row would test a plain name.
    QTest::newRow("user with NUL") << QByteArray("user") << QByteArray("1003\0X", 6) << "the user name contains a NUL";
    QTest::newRow("user with a tab") << QByteArray("user") << QByteArray("10\t03") << "the user name contains a control character";
    QTest::newRow("user over-long") << QByteArray("user") << QByteArray(257, '7') << "the user name is longer than 256 bytes";
    QTest::newRow("password with LF") << QByteArray("password") << QByteArray("pw\n") << "the password contains a line break";
    QTest::newRow("password with NUL") << QByteArray("password") << QByteArray("p\0w", 3) << "the password contains a NUL";
    QTest::newRow("realm with CR LF") << QByteArray("realm") << QByteArray("r\r\nX-Injected: yes") << "the realm contains a line break";
    QTest::newRow("nonce folded") << QByteArray("nonce") << QByteArray("abc\r\n def") << "the nonce contains a line break";
    QTest::newRow("nonce with NUL") << QByteArray("nonce") << QByteArray("ab\0cd", 5) << "the nonce contains a NUL";
    // The literal is split because a hex escape takes in as many hex digits as follow, and c and d
    // are both hex digits.
    QTest::newRow("nonce with DEL") << QByteArray("nonce") << QByteArray("ab\x7f" "cd") << "the nonce contains a control character";
    QTest::newRow("nonce at its bound") << QByteArray("nonce") << QByteArray(1024, 'n') << QString();
    QTest::newRow("nonce over-long") << QByteArray("nonce") << QByteArray(1025, 'n') << "the nonce is longer than 1024 bytes";
    QTest::newRow("opaque with LF") << QByteArray("opaque") << QByteArray("o\nX-Injected: yes") << "the opaque value contains a line break";
    QTest::newRow("algorithm with CR LF") << QByteArray("algorithm") << QByteArray("MD5\r\nX-Injected: yes") << "the algorithm contains a line break";
    QTest::newRow("request URI with CR LF") << QByteArray("uri") << QByteArray("sip:1002@test.local\r\nX-Injected: yes")
                                            << "the request URI contains a line break";
}

// Asks for the problem first and then writes the header from the same input, so that the two
// functions cannot disagree about what is acceptable.
void TestSipParts::headerWriterKeepsToOneLine()
{
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, value);
    QFETCH(QString, problem);

    sip::DigestChallenge ch;
    ch.realm = "test.local";
    ch.nonce = "n0nce";
    ch.opaque = "op";
    ch.qop = "auth";
    QByteArray user = "1003", password = "secret", uri = "sip:test.local";
    if (field == "user") user = value;
    if (field == "password") password = value;
    if (field == "realm") ch.realm = value;
    if (field == "nonce") ch.nonce = value;
    if (field == "opaque") ch.opaque = value;
    if (field == "algorithm") ch.algorithm = value;
    if (field == "uri") uri = value;

    // Rows without a problem hold a null QString, which compares equal to an empty one.
    QCOMPARE(sip::authorizationProblem(ch, user, password, uri, "cn"), problem);
    const QByteArray header = sip::authorizationValue(ch, user, password, "REGISTER", uri, "cn", 1);
    if (!problem.isEmpty()) {
        // A refused value gives no header at all, not one with the offending characters taken out.
        QVERIFY(header.isEmpty());
        return;
    }
    // Written into a request and read back from the wire: one Authorization, no header of its own making.
    sip::Message m = sip::parseMessage("REGISTER sip:test.local SIP/2.0\r\nVia: SIP/2.0/WSS h.invalid;branch=z9hG4bK1\r\n"
                                       "From: <sip:1003@test.local>;tag=1\r\nTo: <sip:1003@test.local>\r\nCall-ID: c\r\n"
                                       "CSeq: 1 REGISTER\r\nContent-Length: 0\r\n\r\n");
    QVERIFY(m);
    // Counted before the header is added, so that the growth by exactly one line can be checked
    // afterwards.
    const qsizetype linesBefore = sip::serialize(m.get()).count("\r\n");
    QCOMPARE(osip_message_set_authorization(m.get(), header.constData()), 0);
    const QByteArray wire = sip::serialize(m.get());
    QCOMPARE(wire.count("\r\n"), linesBefore + 1);
    sip::Message back = sip::parseMessage(wire);
    QVERIFY(back);
    QVERIFY(sip::validate(back.get()).isEmpty());
    osip_authorization_t *a = nullptr;
    QVERIFY(osip_message_get_authorization(back.get(), 0, &a) >= 0 && a);
    // Index 1 asks for a second Authorization; a negative result means there is none.
    QVERIFY(osip_message_get_authorization(back.get(), 1, &a) < 0);
    // oSIP collects headers it has no field for in this list. The request has none, so a line
    // smuggled in through a value would make the size 1.
    QCOMPARE(osip_list_size(&back->headers), 0);
}

void TestSipParts::unusableSettings_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("problem"); // empty: usable

    // An empty field name matches none of the replacements, so this row checks the untouched
    // settings. If they were refused, the other rows would prove nothing.
    QTest::newRow("as a node hands them out") << "" << "" << "";
    QTest::newRow("sip: prefix") << "uri" << "sip:1003@test.local" << "";
    QTest::newRow("IPv6 domain") << "uri" << "1003@[::1]" << "";
    // A blank may be part of the user name when percent-escaped; the raw blank further down is
    // refused.
    QTest::newRow("escaped user") << "uri" << "al%20ice@test.local" << "";
    QTest::newRow("header in the user name") << "uri" << "1003\r\nX-Injected: yes@test.local" << "the user name contains a line break";
    QTest::newRow("NUL in the user name") << "uri" << QStringLiteral("1003") + QChar(0) + QStringLiteral("@test.local")
                                          << "the user name contains a NUL";
    // The user name ends up between angle brackets, where a > would end the address early and turn
    // the rest into a parameter.
    QTest::newRow("angle bracket in the user name") << "uri" << "1003>;x=y@test.local" << "the user name is not a SIP user name";
    QTest::newRow("blank in the user name") << "uri" << "10 03@test.local" << "the user name is not a SIP user name";
    QTest::newRow("empty user name") << "uri" << "@test.local" << "the user name is not a SIP user name";
    QTest::newRow("over-long user name") << "uri" << QString(257, QLatin1Char('7')) + QStringLiteral("@test.local")
                                         << "the user name is longer than 256 bytes";
    QTest::newRow("header in the domain") << "uri" << "1003@test.local\r\nX-Injected: yes" << "the domain is not a host name";
    QTest::newRow("header in the authorization user") << "authorizationUser" << "1003\r\nX-Injected: yes"
                                                      << "the authorization user contains a line break";
    QTest::newRow("NUL in the password") << "password" << QStringLiteral("pw") + QChar(0) << "the password contains a NUL";
    QTest::newRow("over-long password") << "password" << QString(257, QLatin1Char('p')) << "the password is longer than 256 bytes";
    QTest::newRow("line break in the display name") << "displayName" << "Alice\nX-Injected: yes" << "the display name contains a line break";
    QTest::newRow("ESC in the display name") << "displayName" << "Alice\x1b[2J" << "the display name contains a control character";
    QTest::newRow("display name with quotes") << "displayName" << "Al \"the\" ice" << "";
    // The field is also the name of the handshake header, and the message repeats it so that the
    // user can tell which header is meant.
    QTest::newRow("header in a handshake header") << "Origin" << "https://x\r\nX-Injected: yes"
                                                  << "the handshake header Origin contains a line break";
}

void TestSipParts::unusableSettings()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, problem);
    sip::UserAgentSettings s;
    // From here on a complete set of good settings; the row then spoils at most one of them.
    s.webSocketUrl = QUrl(QStringLiteral("wss://pbx.test.local:8089/ws"));
    s.extraHeaders = {{QStringLiteral("Origin"), QStringLiteral("https://pbx.test.local")},
                      {QStringLiteral("Host"), QStringLiteral("pbx.test.local:8089")}};
    s.uri = QStringLiteral("1003@test.local");
    s.authorizationUser = QStringLiteral("1003");
    s.password = QStringLiteral("secret1003");
    s.displayName = QStringLiteral("Ext 1003");
    if (field == QLatin1String("uri")) s.uri = value;
    if (field == QLatin1String("authorizationUser")) s.authorizationUser = value;
    if (field == QLatin1String("password")) s.password = value;
    if (field == QLatin1String("displayName")) s.displayName = value;
    if (field == QLatin1String("Origin")) s.extraHeaders.insert(field, value);
    QCOMPARE(sip::unusableSetting(s), problem);
}

// The two refused attempts run on the same message as the good one, so the final check also shows
// that they left nothing behind.
void TestSipParts::extensionHeaderRefusesLineBreaks()
{
    sip::Message m = sip::parseMessage("OPTIONS sip:b@x SIP/2.0\r\n" + kHeaders + "CSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n");
    QVERIFY(m);
    QVERIFY(!sip::setHeader(m.get(), "Refer-To", "<sip:1002@x>\r\nX-Injected: yes"));
    // The size 14 is the 12 characters of the address, the NUL and the X; without it the array
    // would stop at the NUL and be acceptable.
    QVERIFY(!sip::setHeader(m.get(), "Refer-To", QByteArray("<sip:1002@x>\0X", 14)));
    QVERIFY(sip::setHeader(m.get(), "Refer-To", "<sip:1002@x>"));
    const QByteArray wire = sip::serialize(m.get());
    QVERIFY(!wire.contains("X-Injected"));
    // The parsed message is a temporary that lives until this statement ends, long enough for the
    // header to be read from it.
    QCOMPARE(sip::header(sip::parseMessage(wire).get(), "Refer-To"), QByteArray("<sip:1002@x>"));
}

// Runs on a QCoreApplication, so no display is needed. The moc include that follows is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSipParts)
#include "tst_sip_parts.moc"
