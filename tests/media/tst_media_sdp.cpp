// SDP handling around webrtcbin: what we read from a peer's description and the edits we make to ours.

#include "sdp_tools.h"

#include <QRegularExpression>
#include <QTest>

using namespace platform::gstmedia;
using platform::MediaDirection;
using platform::MediaError;

// Feeds literal SDP texts to Sdp::parse(), applies one query or edit, and compares either the
// parsed media() view or the text that toText() writes back. Small builders assemble the offers,
// and mLine() and section() cut single m-lines out of the result, so an edit is judged by what a
// peer would receive. Table-driven tests take their rows from the function with the same name plus
// _data. The last test leaves SDP text aside and inspects the GStreamer caps and codec lists that
// go into an offer.
Q_DECLARE_METATYPE(MediaDirection)

namespace {

// Holds session-level lines only, each ended by CRLF, so whatever a test appends before the first
// m= line is session-level too. It must stay above kPbxOffer, which is built from it during static
// initialization in order of definition.
const QString kHead = QStringLiteral("v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n");

// An offer as a PBX writes it: G.711 first, Opus, telephone-event at 8 kHz only, no BUNDLE, video too.
const QString kPbxOffer = kHead
    + QStringLiteral("a=ice-ufrag:pbxu\r\na=ice-pwd:pbxpasswordpbxpasswordpb\r\n"
                     "a=fingerprint:sha-256 AA:BB\r\n"
                     "m=audio 10000 UDP/TLS/RTP/SAVPF 0 8 107 101\r\n"
                     "c=IN IP4 192.0.2.10\r\n"
                     "a=rtpmap:107 opus/48000/2\r\n"
                     "a=fmtp:107 useinbandfec=1\r\n"
                     "a=rtpmap:101 telephone-event/8000\r\n"
                     "a=fmtp:101 0-16\r\n"
                     "a=sendonly\r\n"
                     "a=mid:0\r\n"
                     "a=candidate:1 1 udp 2130706431 192.0.2.10 10000 typ host\r\n"
                     "m=video 10002 UDP/TLS/RTP/SAVPF 100\r\n"
                     "c=IN IP4 192.0.2.10\r\n"
                     "a=rtpmap:100 VP8/90000\r\n"
                     "a=mid:1\r\n");

// Builds a bundled audio and video offer in which a0 comes first in the group and is therefore the
// tagged line. Candidates and the port argument go to the audio line alone; video keeps port 9 and
// has no candidates. Port 0 produces a rejected audio line.
QString withCandidates(const QStringList &candidates, int port = 9)
{
    QString s = kHead + QStringLiteral("a=group:BUNDLE a0 v1\r\nm=audio %1 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\n").arg(port);
    for (const QString &c : candidates)
        s += QStringLiteral("a=candidate:") + c + QStringLiteral("\r\n");
    // The audio mid follows the candidates and the video m-line comes last, which keeps the
    // candidates inside the audio section.
    s += QStringLiteral("a=mid:a0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=mid:v1\r\n");
    return s;
}

// Returns the m= line with the given zero-based index, without its CRLF, or an empty string when
// there are fewer m-lines.
QString mLine(const QString &sdp, int index)
{
    int n = -1;
    // The counter moves only on m= lines because && skips the increment for others. For index 1 in
    // kPbxOffer it goes from -1 to 0 at audio and to 1 at video, which is returned.
    for (const QString &l : sdp.split(QStringLiteral("\r\n")))
        if (l.startsWith(QLatin1String("m=")) && ++n == index)
            return l;
    return {};
}

// Cuts out one m-line with its attributes. The index must exist, and the m= lines must differ from
// each other, since the start is found by searching for the line's text.
QString section(const QString &sdp, int index)
{
    const int start = sdp.indexOf(mLine(sdp, index));
    // The cut ends before the CRLF that precedes the next m=, so a section that is not the last
    // one loses its final CRLF, while the last one runs to the end of the text and keeps it.
    // Searches that include "\r\n" depend on this.
    const int end = sdp.indexOf(QLatin1String("\r\nm="), start + 1);
    return sdp.mid(start, end < 0 ? -1 : end - start);
}

} // namespace

// Qt Test finds the tests through the private slots and runs them in the order declared here; a
// slot ending in _data is not a test itself but fills the table for its namesake.
class TestMediaSdp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test. GStreamer has to be initialized before caps are created or
    // read.
    void initTestCase() { gst_init(nullptr, nullptr); }
    void rejectsWhatIsNoSessionDescription_data();
    void rejectsWhatIsNoSessionDescription();
    void readsCodecsDirectionsAndTransport();
    void picksCodecsInTheOfferersOrder_data();
    void picksCodecsInTheOfferersOrder();
    void requiresIceAndDtls_data();
    void requiresIceAndDtls();
    void readsFingerprints();
    void addsTelephoneEventOnce();
    void defaultCandidate_data();
    void defaultCandidate();
    void bundledLinesShareTheTaggedAddress();
    void copiesCandidatesIntoReoffers();
    void rejectingLeavesTheBundleGroup();
    void bundledLinesTakeTheTaggedTransport_data();
    void bundledLinesTakeTheTaggedTransport();
    void directions();
    void nonTrickle();
    void codecPreferencesKeepOnlySafeParameters();
};

void TestMediaSdp::rejectsWhatIsNoSessionDescription_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    // Latin-1 turns each byte into one character, so control characters and U+00FF reach the
    // parser unchanged instead of being replaced as invalid UTF-8.
    QTest::newRow("binary") << QString::fromLatin1("\x01\x02\x03\xff garbage");
    QTest::newRow("sip message") << QStringLiteral("INVITE sip:1002@example.org SIP/2.0\r\nVia: x\r\n\r\n");
    // The session part is well formed here; the missing m-line alone is reason enough to refuse
    // it.
    QTest::newRow("no media") << kHead;
    // The m= line stops after the protocol, without a single payload type.
    QTest::newRow("m= without formats") << kHead + QStringLiteral("m=audio 9 RTP/AVP\r\n");
}

// Refusal has to be a MediaError: returning an empty description, or throwing some other type,
// fails the row.
void TestMediaSdp::rejectsWhatIsNoSessionDescription()
{
    QFETCH(QString, text);
    QVERIFY_THROWS_EXCEPTION(MediaError, Sdp::parse(text));
}

void TestMediaSdp::readsCodecsDirectionsAndTransport()
{
    const Sdp sdp = Sdp::parse(kPbxOffer);
    QVERIFY(!sdp.hasBundleGroup());
    // The list is kept in a named variable because the reference to its first element is used
    // throughout the checks below.
    const QList<SdpMediaInfo> media = sdp.media();
    QCOMPARE(media.size(), 2);
    const SdpMediaInfo &audio = media[0];
    QCOMPARE(audio.kind, MediaKind::Audio);
    QCOMPARE(audio.port, 10000);
    QCOMPARE(audio.mid, QStringLiteral("0"));
    QCOMPARE(audio.direction, MediaDirection::SendOnly);
    QCOMPARE(audio.candidateCount, 1);
    // Codecs follow the format order of the m= line, 0 8 107 101, and not the order of the rtpmap
    // lines, which names only the last two. The indexes below rely on that.
    QCOMPARE(audio.codecs.size(), 4);
    // Static payload types without rtpmap are still known.
    QCOMPARE(audio.codecs[0].name, QStringLiteral("PCMU"));
    QCOMPARE(audio.codecs[1].name, QStringLiteral("PCMA"));
    // The offer writes "opus"; names are reported in upper case, so comparisons elsewhere can use
    // one spelling.
    QCOMPARE(audio.codecs[2].name, QStringLiteral("OPUS"));
    QCOMPARE(audio.codecs[2].payloadType, 107);
    QCOMPARE(audio.codecs[2].channels, 2);
    QCOMPARE(audio.codecs[2].fmtp, QStringLiteral("useinbandfec=1"));
    QVERIFY(audio.codecs[3].isTelephoneEvent());
    QCOMPARE(audio.codecs[3].clockRate, 8000);
    QCOMPARE(media[1].kind, MediaKind::Video);
    // Neither the video section nor the session states a direction, so the default applies, and
    // the audio line's sendonly must not spill over.
    QCOMPARE(media[1].direction, MediaDirection::SendRecv);
    QVERIFY(!media[1].rejected());

    // A session-level direction applies where an m-line has none of its own.
    const Sdp held = Sdp::parse(kHead + QStringLiteral("a=inactive\r\nm=audio 9 RTP/AVP 0\r\nm=audio 0 RTP/AVP 0\r\na=sendrecv\r\n"));
    QCOMPARE(held.media()[0].direction, MediaDirection::Inactive);
    QCOMPARE(held.media()[1].direction, MediaDirection::SendRecv);
    // Rejection comes from port 0 and is independent of direction: this line is sendrecv and
    // rejected at once.
    QVERIFY(held.media()[1].rejected());
}

// The expected audio codec is written as "NAME:payload type", with an empty string for no match;
// -1 stands for no telephone-event.
void TestMediaSdp::picksCodecsInTheOfferersOrder_data()
{
    QTest::addColumn<QString>("formats");  // "pt name/rate[/ch]" separated by ';'
    QTest::addColumn<QString>("audio");
    QTest::addColumn<int>("tePt");
    // PCMU wins although Opus is offered as well, because the offerer listed it first. Its 8000 Hz
    // clock then selects telephone-event 101 rather than 102.
    QTest::newRow("PBX order") << QStringLiteral("0 PCMU/8000;107 opus/48000/2;101 telephone-event/8000;102 telephone-event/48000")
                               << QStringLiteral("PCMU:0") << 101;
    // With Opus chosen the clock is 48000, so 102 is taken even though 101 is listed earlier.
    QTest::newRow("opus first, te at its rate") << QStringLiteral("107 opus/48000/2;101 telephone-event/8000;102 telephone-event/48000")
                                                << QStringLiteral("OPUS:107") << 102;
    // No event format runs at 48000 here; the one at 8000 is accepted rather than going without
    // DTMF.
    QTest::newRow("te only at another rate") << QStringLiteral("107 opus/48000/2;101 telephone-event/8000")
                                             << QStringLiteral("OPUS:107") << 101;
    QTest::newRow("unknown first") << QStringLiteral("9 G722/8000;8 PCMA/8000") << QStringLiteral("PCMA:8") << -1;
    // Opus counts as a match only with two channels, so the choice moves on to PCMU.
    QTest::newRow("mono opus is not ours") << QStringLiteral("107 opus/48000/1;0 PCMU/8000") << QStringLiteral("PCMU:0") << -1;
    QTest::newRow("nothing in common") << QStringLiteral("9 G722/8000;18 G729/8000") << QString() << -1;
}

void TestMediaSdp::picksCodecsInTheOfferersOrder()
{
    QFETCH(QString, formats);
    QFETCH(QString, audio);
    QFETCH(int, tePt);
    QStringList pts, maps;
    // Each entry serves twice: "107 opus/48000/2" gives 107 for the m= line and, whole, the rtpmap
    // line.
    for (const QString &f : formats.split(QLatin1Char(';'))) {
        pts.append(f.section(QLatin1Char(' '), 0, 0));
        maps.append(QStringLiteral("a=rtpmap:") + f + QStringLiteral("\r\n"));
    }
    // The rtpmap lines must come after the m= line, otherwise they would be session-level and
    // describe no format of it.
    const Sdp sdp = Sdp::parse(kHead + QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF ") + pts.join(QLatin1Char(' '))
                               + QStringLiteral("\r\n") + maps.join(QString()));
    const SdpMediaInfo m = sdp.media().first();
    const auto codec = pickAudioCodec(m);
    QCOMPARE(codec ? codec->name + QLatin1Char(':') + QString::number(codec->payloadType) : QString(), audio);
    // Without an audio codec there is no clock rate to match, so 8000 stands in and the
    // telephone-event lookup is still exercised.
    const auto te = pickTelephoneEvent(m, codec ? codec->clockRate : 8000);
    QCOMPARE(te ? te->payloadType : -1, tePt);
}

void TestMediaSdp::requiresIceAndDtls_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    // These fragments are joined in different orders below: placed before the audio line they are
    // session-level, placed after it they belong to that line.
    const QString ice = QStringLiteral("a=ice-ufrag:u\r\na=ice-pwd:pppppppppppppppppppppppp\r\n");
    const QString fp = QStringLiteral("a=fingerprint:sha-256 AA\r\n");
    const QString audio = QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 0\r\n");
    QTest::newRow("session level") << kHead + ice + fp + audio << true;
    QTest::newRow("media level") << kHead + audio + ice + fp << true;
    QTest::newRow("no ICE") << kHead + fp + audio << false;
    QTest::newRow("no fingerprint") << kHead + ice + audio << false;
    // Port 0 without bundle-only is a real rejection, so even the plain RTP/AVP profile on that
    // line is no obstacle.
    QTest::newRow("rejected m-line needs nothing") << kHead + ice + fp + audio + QStringLiteral("m=video 0 RTP/AVP 96\r\n") << true;
    // Port 0 with bundle-only marks a line that is in use through the bundle. The ICE and DTLS
    // attributes sit in the audio section and do not cover it, so the check must fail.
    QTest::newRow("bundle-only m-line needs it too")
        << kHead + audio + ice + fp + QStringLiteral("m=video 0 UDP/TLS/RTP/SAVPF 96\r\na=bundle-only\r\n") << false;
}

void TestMediaSdp::requiresIceAndDtls()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    const Sdp sdp = Sdp::parse(text);
    // A passing row has no assertion of its own; an exception escaping from the call is what would
    // fail it.
    if (ok)
        sdp.requireIceAndDtls();
    else
        QVERIFY_THROWS_EXCEPTION(MediaError, sdp.requireIceAndDtls());
}

// Fingerprints are gathered from the session and from both m-lines, in order of appearance. Of the
// five lines, the second repeats the first in another case, "broken" has no digest and "zz" is not
// hex, which leaves two.
void TestMediaSdp::readsFingerprints()
{
    const Sdp sdp = Sdp::parse(kHead
                               + QStringLiteral("a=fingerprint:SHA-256 0a:1B:2c\r\nm=audio 9 RTP/AVP 0\r\n"
                                                "a=fingerprint:sha-256 0A:1B:2C\r\na=fingerprint:sha-1 FF:00\r\n"
                                                "a=fingerprint:broken\r\nm=video 9 RTP/AVP 96\r\na=fingerprint:sha-256 zz\r\n"));
    const auto fps = sdp.fingerprints();
    QCOMPARE(fps.size(), 2);  // the same digest once, case-insensitive; unreadable ones dropped
    QCOMPARE(fps[0].first, QStringLiteral("sha-256"));
    // The digest is compared as decoded bytes, which is why the mixed-case hex in the input does
    // not matter.
    QCOMPARE(fps[0].second, QByteArray::fromHex("0a1b2c"));
    QCOMPARE(fps[1].first, QStringLiteral("sha-1"));
}

void TestMediaSdp::addsTelephoneEventOnce()
{
    Sdp sdp = Sdp::parse(kHead + QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=rtpmap:111 OPUS/48000/2\r\n"));
    // The name is in upper case and the parameters are empty, yet the text must carry the
    // lower-case name and the event list 0-15.
    const RtpCodec te{QStringLiteral("TELEPHONE-EVENT"), 101, 48000, 0, {}};
    sdp.addCodec(0, te);
    // The repeated call must change nothing; the counts of one below would turn into two if it
    // added the format again.
    sdp.addCodec(0, te);
    const QString text = sdp.toText();
    // The new payload type goes to the end, so the audio codec stays the preferred format.
    QCOMPARE(mLine(text, 0), QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 111 101"));
    QCOMPARE(text.count(QLatin1String("a=rtpmap:101 telephone-event/48000")), 1);
    QCOMPARE(text.count(QLatin1String("a=fmtp:101 0-15")), 1);
    const auto read = pickTelephoneEvent(Sdp::parse(text).media().first(), 48000);
    QVERIFY(read && read->payloadType == 101);

    // Removal has to take the payload type out of the m= line together with its rtpmap and fmtp.
    // Searching for a bare "101" is enough, as nothing else in this text contains those digits.
    sdp.removeCodec(0, 101);
    QVERIFY(!sdp.toText().contains(QLatin1String("101")));

    // webrtcbin writes telephone-event without the event list.
    Sdp bare = Sdp::parse(kHead + QStringLiteral("m=audio 9 RTP/AVP 126\r\na=rtpmap:126 TELEPHONE-EVENT/8000\r\n"));
    bare.fillTelephoneEventFmtp();
    QVERIFY(bare.toText().contains(QLatin1String("a=fmtp:126 0-15\r\n")));
}

// Candidates are given as the text after "a=candidate:", in the order foundation, component,
// transport, priority, address, port and type. The expected m= prefixes end in a space so that a
// longer port number cannot match.
void TestMediaSdp::defaultCandidate_data()
{
    QTest::addColumn<QStringList>("candidates");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("expectLine");
    QTest::addColumn<QString>("expectConnection");
    QTest::newRow("host only") << QStringList{QStringLiteral("1 1 UDP 2015364095 10.0.0.5 40000 typ host")} << 9
                               << QStringLiteral("m=audio 40000 ") << QStringLiteral("c=IN IP4 10.0.0.5");
    // The reflexive candidate is chosen although its priority, 1677721855, is below the host's
    // 2015364095: type decides before priority, because the public address is the one a peer
    // outside the network can reach.
    QTest::newRow("reflexive beats host")
        << QStringList{QStringLiteral("1 1 UDP 2015364095 10.0.0.5 40000 typ host"),
                       QStringLiteral("2 1 UDP 1677721855 203.0.113.7 50000 typ srflx raddr 10.0.0.5 rport 40000")}
        << 9 << QStringLiteral("m=audio 50000 ") << QStringLiteral("c=IN IP4 203.0.113.7");
    // The first candidate has the highest priority but is component 2, RTCP, and the second is
    // TCP. Only the third can become the default.
    QTest::newRow("RTCP and TCP candidates are not the default")
        << QStringList{QStringLiteral("1 2 UDP 2015364094 10.0.0.5 40001 typ host"),
                       QStringLiteral("3 1 TCP 1015022079 10.0.0.5 9 typ host tcptype active"),
                       QStringLiteral("4 1 UDP 2015363327 192.168.1.2 41000 typ host")}
        << 9 << QStringLiteral("m=audio 41000 ") << QStringLiteral("c=IN IP4 192.168.1.2");
    // The address family in the c= line has to change along with the address, from IP4 to IP6.
    QTest::newRow("IPv6") << QStringList{QStringLiteral("1 1 UDP 2015364095 2001:db8::5 40000 typ host")} << 9
                          << QStringLiteral("m=audio 40000 ") << QStringLiteral("c=IN IP6 2001:db8::5");
    QTest::newRow("malformed candidates are skipped")
        << QStringList{QStringLiteral("1 1 UDP x 10.0.0.5 40000 typ host"), QStringLiteral("garbage"),
                       QStringLiteral("1 1 UDP 5 10.0.0.5 99999 typ host")}
        << 9 << QStringLiteral("m=audio 9 ") << QStringLiteral("c=IN IP4 0.0.0.0");
    // The candidate is usable, but writing its port would turn the rejected line back into an
    // accepted one.
    QTest::newRow("a rejected line stays rejected") << QStringList{QStringLiteral("1 1 UDP 2015364095 10.0.0.5 40000 typ host")}
                                                    << 0 << QStringLiteral("m=audio 0 ") << QStringLiteral("c=IN IP4 0.0.0.0");
}

void TestMediaSdp::defaultCandidate()
{
    QFETCH(QStringList, candidates);
    QFETCH(int, port);
    QFETCH(QString, expectLine);
    QFETCH(QString, expectConnection);
    Sdp sdp = Sdp::parse(withCandidates(candidates, port));
    sdp.setDefaultCandidates();
    const QString text = sdp.toText();
    QVERIFY2(mLine(text, 0).startsWith(expectLine), qPrintable(mLine(text, 0)));
    QVERIFY2(section(text, 0).contains(expectConnection + QLatin1String("\r\n")), qPrintable(section(text, 0)));
}

// The video line has no candidates of its own and takes port and address from a0, the first mid in
// the group.
void TestMediaSdp::bundledLinesShareTheTaggedAddress()
{
    Sdp sdp = Sdp::parse(withCandidates({QStringLiteral("1 1 UDP 2015364095 10.0.0.5 40000 typ host")}));
    sdp.setDefaultCandidates();
    const QString text = sdp.toText();
    QVERIFY(mLine(text, 1).startsWith(QLatin1String("m=video 40000 ")));
    QVERIFY(section(text, 1).contains(QLatin1String("c=IN IP4 10.0.0.5")));
}

void TestMediaSdp::copiesCandidatesIntoReoffers()
{
    Sdp previous = Sdp::parse(withCandidates({QStringLiteral("1 1 UDP 2015364095 10.0.0.5 40000 typ host")}));
    // The default is set on the earlier description first, so that its audio line has port 40000
    // to hand on.
    previous.setDefaultCandidates();
    Sdp reoffer = Sdp::parse(withCandidates({}));
    QCOMPARE(reoffer.copyMissingCandidates(previous), 1);  // the video m-line had none to copy
    const QString text = reoffer.toText();
    QVERIFY(section(text, 0).contains(QLatin1String("a=candidate:1 1 UDP 2015364095 10.0.0.5 40000 typ host")));
    // The re-offer began with port 9 and setDefaultCandidates() was not called on it, so copying
    // must bring the m= line up to date as well.
    QVERIFY(mLine(text, 0).startsWith(QLatin1String("m=audio 40000 ")));
    // Nothing is copied over candidates that are there.
    QCOMPARE(reoffer.copyMissingCandidates(previous), 0);
    QCOMPARE(reoffer.toText().count(QLatin1String("a=candidate:")), 1);
}

void TestMediaSdp::rejectingLeavesTheBundleGroup()
{
    Sdp sdp = Sdp::parse(withCandidates({QStringLiteral("1 1 UDP 2015364095 10.0.0.5 40000 typ host")}));
    // Rejecting sets the port to 0 and takes the mid out of the group: "a0 v1" becomes "a0". The
    // CRLF in the group check below proves that v1 is gone.
    sdp.rejectMedia(1);
    QString text = sdp.toText();
    QVERIFY(mLine(text, 1).startsWith(QLatin1String("m=video 0 ")));
    QVERIFY(text.contains(QLatin1String("a=group:BUNDLE a0\r\n")));
    QVERIFY(sdp.media()[1].rejected());
    // With the last member rejected the group line itself must go, and the audio line's candidate
    // with it.
    sdp.rejectMedia(0);
    text = sdp.toText();
    QVERIFY2(!text.contains(QLatin1String("a=group:")), "an empty group is dropped");
    QVERIFY(!text.contains(QLatin1String("a=candidate:")));
}

namespace {
// An audio and a video m-line; each part is written as given (transport attributes with their "\r\n").
QString twoLines(const QString &session, const QString &audio, const QString &video, int videoPort = 50002)
{
    // Each transport block is appended at the end of its own section, so the audio one has to
    // precede the video m= line. The arg() call binds to the video literal only and leaves the
    // caller's strings alone.
    return kHead + session
        + QStringLiteral("m=audio 50000 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 192.0.2.1\r\na=rtpmap:111 opus/48000/2\r\na=mid:0\r\n")
        + audio
        + QStringLiteral("m=video %1 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 192.0.2.1\r\na=rtpmap:96 VP8/90000\r\na=mid:1\r\n").arg(videoPort)
        + video;
}

const QString kTagged = QStringLiteral("a=ice-ufrag:tagu\r\na=ice-pwd:taggedpasswordtaggedpass\r\n"
                                       "a=fingerprint:sha-256 AA:AA\r\na=setup:actpass\r\n"
                                       "a=candidate:1 1 UDP 2015364095 192.0.2.1 50000 typ host\r\n");
// Differs from kTagged in ufrag, password, fingerprint and candidate, so a test can tell whose
// transport a line ended up with. It also carries end-of-candidates, which must not outlive the
// candidates.
const QString kOwn = QStringLiteral("a=ice-ufrag:ownu\r\na=ice-pwd:ownpasswordownpasswordow\r\n"
                                    "a=fingerprint:sha-256 BB:BB\r\na=setup:actpass\r\n"
                                    "a=candidate:2 1 UDP 2015364095 192.0.2.1 50002 typ host\r\n"
                                    "a=end-of-candidates\r\n");
// Mid 0 comes first, which makes the audio line the tagged one.
const QString kGroup = QStringLiteral("a=group:BUNDLE 0 1\r\n");
} // namespace

void TestMediaSdp::bundledLinesTakeTheTaggedTransport_data()
{
    QTest::addColumn<QString>("sdp");
    // The expected return value of shareTaggedTransport(), which is 0 when no line had to be
    // altered.
    QTest::addColumn<int>("changed");
    QTest::addColumn<QString>("videoUfrag");      // the video m-line's own ice-ufrag afterwards, empty: none
    QTest::addColumn<QString>("videoFingerprint");
    QTest::addColumn<int>("videoCandidates");

    // The video line trades its own credentials and fingerprint for the tagged ones and loses its
    // candidate, since the tagged line's candidates serve the whole bundle.
    QTest::newRow("each m-line with its own transport")
        << twoLines(kGroup, kTagged, kOwn) << 1 << QStringLiteral("tagu") << QStringLiteral("sha-256 AA:AA") << 0;
    QTest::newRow("bundle-only line already shares it")
        << twoLines(kGroup, kTagged,
                    QStringLiteral("a=ice-ufrag:tagu\r\na=ice-pwd:taggedpasswordtaggedpass\r\n"
                                   "a=fingerprint:sha-256 AA:AA\r\na=setup:actpass\r\na=bundle-only\r\n"), 0)
        << 0 << QStringLiteral("tagu") << QStringLiteral("sha-256 AA:AA") << 0;
    // The fingerprint already agrees; the different ufrag and password alone are enough for a
    // change.
    QTest::newRow("bundle-only line with its own credentials")
        << twoLines(kGroup, kTagged,
                    QStringLiteral("a=ice-ufrag:ownu\r\na=ice-pwd:ownpasswordownpasswordow\r\n"
                                   "a=fingerprint:sha-256 AA:AA\r\na=bundle-only\r\n"), 0)
        << 1 << QStringLiteral("tagu") << QStringLiteral("sha-256 AA:AA") << 0;
    // The tagged line inherits its transport from the session level. Removing the video line's own
    // attributes is then sufficient, as it falls back to the same session values; hence the empty
    // expectations.
    QTest::newRow("session-level transport of the tagged line")
        << twoLines(kGroup + QStringLiteral("a=ice-ufrag:sesu\r\na=ice-pwd:sessionpasswordsessionpa\r\n"
                                            "a=fingerprint:sha-256 CC:CC\r\n"),
                    QStringLiteral("a=candidate:1 1 UDP 2015364095 192.0.2.1 50000 typ host\r\n"), kOwn)
        << 1 << QString() << QString() << 0;
    // With the group order reversed it is the audio line that changes, while the video line keeps
    // its transport and its one candidate.
    QTest::newRow("the tagged line is the video")
        << twoLines(QStringLiteral("a=group:BUNDLE 1 0\r\n"), kOwn, kTagged)
        << 1 << QStringLiteral("tagu") << QStringLiteral("sha-256 AA:AA") << 1;
    QTest::newRow("no BUNDLE group")
        << twoLines({}, kTagged, kOwn) << 0 << QStringLiteral("ownu") << QStringLiteral("sha-256 BB:BB") << 1;
    QTest::newRow("video outside the group")
        << twoLines(QStringLiteral("a=group:BUNDLE 0\r\n"), kTagged, kOwn)
        << 0 << QStringLiteral("ownu") << QStringLiteral("sha-256 BB:BB") << 1;
    // Port 0 without bundle-only means rejected, so the line is left as it came, unmatched ufrag
    // included.
    QTest::newRow("rejected video")
        << twoLines(kGroup, kTagged, QStringLiteral("a=ice-ufrag:ownu\r\n"), 0)
        << 0 << QStringLiteral("ownu") << QString() << 0;
    // A rejected tagged line has no transport to share, so the video line keeps its own.
    QTest::newRow("rejected tagged line")
        << twoLines(kGroup, QString(), kOwn).replace(QLatin1String("m=audio 50000"), QLatin1String("m=audio 0"))
        << 0 << QStringLiteral("ownu") << QStringLiteral("sha-256 BB:BB") << 1;
}

void TestMediaSdp::bundledLinesTakeTheTaggedTransport()
{
    QFETCH(QString, sdp);
    QFETCH(int, changed);
    QFETCH(QString, videoUfrag);
    QFETCH(QString, videoFingerprint);
    QFETCH(int, videoCandidates);
    Sdp parsed = Sdp::parse(sdp);
    QCOMPARE(parsed.shareTaggedTransport(), changed);
    const QString text = parsed.toText();
    const QString video = section(text, 1);
    // Returns the first value of an attribute in the video section, or an empty string if it is
    // absent. The pattern needs a CRLF after the value, which works because video is the last
    // section and keeps its final one.
    auto value = [&](const QString &key) {
        const QRegularExpression re(QStringLiteral("a=%1:([^\\r]+)\\r\\n").arg(key));
        return re.match(video).captured(1);
    };
    QCOMPARE(value(QStringLiteral("ice-ufrag")), videoUfrag);
    QCOMPARE(value(QStringLiteral("fingerprint")), videoFingerprint);
    QCOMPARE(int(video.count(QLatin1String("a=candidate:"))), videoCandidates);
    if (changed) {
        // The password must move or vanish together with the ufrag; a mixed pair would fail ICE's
        // checks.
        QCOMPARE(value(QStringLiteral("ice-pwd")).isEmpty(), videoUfrag.isEmpty());
        QVERIFY2(!video.contains(QLatin1String("a=end-of-candidates")) || videoCandidates > 0, qPrintable(video));
        // The rest of the m-line is the offerer's: codecs, mid and its port.
        QVERIFY(video.contains(QLatin1String("a=rtpmap:96 VP8/90000")) && video.contains(QLatin1String("a=mid:1")));
        // Sharing the transport must not copy the tagged line's port: the m= line, formats
        // included, equals the input.
        QCOMPARE(mLine(text, 1), mLine(sdp, 1));
    }
    // The tagged m-line itself is never changed.
    const int tagged = sdp.contains(QLatin1String("BUNDLE 1 0")) ? 1 : 0;
    // The reference is the input parsed and written once, so formatting that the round trip
    // normalizes does not count as a change.
    if (tagged == 0)
        QCOMPARE(section(text, 0).trimmed(), section(Sdp::parse(sdp).toText(), 0).trimmed());
}

void TestMediaSdp::directions()
{
    // Audio inherits sendonly from the session, while video has its own inactive and must not be
    // affected when the audio direction is set.
    Sdp sdp = Sdp::parse(kHead + QStringLiteral("a=sendonly\r\nm=audio 9 RTP/AVP 0\r\nm=video 9 RTP/AVP 96\r\na=inactive\r\n"));
    sdp.setDirection(0, MediaDirection::RecvOnly);
    const QList<SdpMediaInfo> m = sdp.media();
    QCOMPARE(m[0].direction, MediaDirection::RecvOnly);
    QCOMPARE(m[1].direction, MediaDirection::Inactive);
    // The session-level attribute is gone; the audio line carries exactly one direction.
    const QString text = sdp.toText();
    // Only the text before the first m= is searched, which is the session level.
    QVERIFY(!text.left(text.indexOf(QLatin1String("m="))).contains(QLatin1String("a=sendonly")));
    QCOMPARE(section(text, 0).count(QLatin1String("a=recvonly")), 1);
    QVERIFY(directionSends(MediaDirection::SendOnly) && !directionReceives(MediaDirection::SendOnly));
    QVERIFY(!directionSends(MediaDirection::Inactive) && !directionReceives(MediaDirection::Inactive));
}

void TestMediaSdp::nonTrickle()
{
    // Puts the trickle option at session level, right after the t= line, to have something to
    // remove.
    Sdp sdp = Sdp::parse(withCandidates({QStringLiteral("1 1 UDP 2015364095 10.0.0.5 40000 typ host")})
                             .replace(QStringLiteral("t=0 0\r\n"), QStringLiteral("t=0 0\r\na=ice-options:trickle\r\n")));
    sdp.makeNonTrickle();
    // The second call checks that repeating the edit adds no further end-of-candidates line.
    sdp.makeNonTrickle();
    const QString text = sdp.toText();
    QVERIFY(!text.contains(QLatin1String("trickle")));
    QCOMPARE(text.count(QLatin1String("a=end-of-candidates")), 1);  // only where candidates are
}

void TestMediaSdp::codecPreferencesKeepOnlySafeParameters()
{
    // Of the Opus parameters only useinbandfec may become a caps field. "bad key" contains a
    // space, "payload" would overwrite the real payload type, "=x" has no name and "0-15" has no
    // value.
    GstCaps *caps = codecPreferenceCaps(
        MediaKind::Audio, {{QStringLiteral("OPUS"), 107, 48000, 2, QStringLiteral("useinbandfec=1; bad key=1;payload=5;=x;0-15")},
                           {QStringLiteral("TELEPHONE-EVENT"), 101, 8000, 0, QStringLiteral("0-16")}});
    QCOMPARE(gst_caps_get_size(caps), 2u);
    const GstStructure *opus = gst_caps_get_structure(caps, 0);
    int pt = 0;
    // Still 107: the payload=5 from the parameters did not get through.
    QVERIFY(gst_structure_get_int(opus, "payload", &pt) && pt == 107);
    QCOMPARE(QString::fromUtf8(gst_structure_get_string(opus, "encoding-params")), QStringLiteral("2"));
    QCOMPARE(QString::fromUtf8(gst_structure_get_string(opus, "useinbandfec")), QStringLiteral("1"));
    // The exact count proves that none of the dropped parameters slipped in under another name.
    QCOMPARE(gst_structure_n_fields(opus), 6);  // media, encoding-name, clock-rate, payload, encoding-params, useinbandfec
    gst_caps_unref(caps);

    // The caller owns the returned caps, so the first set is released before the variable is
    // reused and this one after its check.
    caps = codecPreferenceCaps(MediaKind::Video, offerVideoCodecs());
    gboolean nack = FALSE;
    QVERIFY(gst_structure_get_boolean(gst_caps_get_structure(caps, 0), "rtcp-fb-nack-pli", &nack) && nack);
    gst_caps_unref(caps);

    // Our offer: the preferred order first, everything else after, both telephone events.
    QStringList names;
    // Preferences are matched regardless of case and unknown names are ignored, so "pcma" moves
    // PCMA to the front and "bogus" leaves no trace.
    for (const RtpCodec &c : offerAudioCodecs({QStringLiteral("pcma"), QStringLiteral("bogus")}))
        names.append(c.name + QLatin1Char('/') + QString::number(c.clockRate));
    QCOMPARE(names, (QStringList{QStringLiteral("PCMA/8000"), QStringLiteral("OPUS/48000"), QStringLiteral("PCMU/8000"),
                                 QStringLiteral("TELEPHONE-EVENT/48000"), QStringLiteral("TELEPHONE-EVENT/8000")}));
}

// Runs the tests with an application object that has no GUI, so no display is needed. The moc
// output is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestMediaSdp)
#include "tst_media_sdp.moc"
