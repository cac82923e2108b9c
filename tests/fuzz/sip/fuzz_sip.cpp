// libFuzzer entry over the SIP parser and the user agent's dispatcher. One input is up to eight frames
// separated by two NUL bytes, fed to one agent as if they came from the server: the parser, the checks,
// the transaction layer and the dialog code all see them. Nothing may crash, hang or leak.

#include "fake_media.h"
#include "sip/digest.h"
#include "sip/sdp_util.h"
#include "sip/sip_impl.h"
#include "sip/sip_message.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

struct Harness {
    Harness()
    {
        static int argc = 1;
        static char name[] = "fuzz_sip";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            app = std::make_unique<QCoreApplication>(argc, argv);
        ua = std::make_unique<sip::SipUserAgent>(&media);
        ua->wireTap = [this](const QByteArray &t, bool outgoing) {
            if (outgoing)
                sent += t.size();
        };
        ua->wireTapSwallows = true;
    }
    std::unique_ptr<QCoreApplication> app;
    sipdouble::FakeMediaEngine media;
    std::unique_ptr<sip::SipUserAgent> ua;
    qint64 sent = 0;
};

Harness &harness()
{
    static Harness h;
    return h;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    Harness &h = harness();
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const QList<QByteArray> frames = input.split('\0');

    // The message layer on its own.
    if (sip::Message m = sip::parseMessage(input)) {
        const QString problem = sip::validate(m.get());
        if (problem.isEmpty()) {
            sip::serialize(m.get());
            sip::summarizeSdp(sip::body(m.get()));
            if (MSG_IS_REQUEST(m.get())) {
                sip::Message r = sip::makeResponse(m.get(), 400, "t");
                sip::serialize(r.get());
            }
            // The header writer echoes a challenge's realm, nonce and opaque: whatever the server sent,
            // an answer is one header line or none.
            osip_www_authenticate_t *w = nullptr;
            if (osip_message_get_www_authenticate(m.get(), 0, &w) >= 0 && w) {
                sip::DigestChallenge ch;
                ch.realm = w->realm ? sip::unquote(w->realm) : QByteArray();
                ch.nonce = w->nonce ? sip::unquote(w->nonce) : QByteArray();
                ch.opaque = w->opaque ? sip::unquote(w->opaque) : QByteArray();
                ch.algorithm = w->algorithm ? sip::unquote(w->algorithm) : QByteArray();
                ch.qop = w->qop_options ? sip::unquote(w->qop_options) : QByteArray();
                const QByteArray user = m->from && m->from->url ? sip::userOf(m->from->url) : QByteArray("1001");
                const QByteArray value = sip::authorizationValue(ch, user, "pw", "REGISTER", "sip:x", "cn", 1);
                if (value.contains('\r') || value.contains('\n') || value.contains('\0'))
                    std::abort();
            }
            sip::contactUri(m.get());
            sip::userOf(m->from->url);
            sip::displayNameOf(m->from);
        }
    }
    sip::summarizeSdp(input);
    sip::redactForLog(input);

    // The dispatcher: alternately as an unregistered and as a registered agent.
    h.ua->setRegisteredForTest((size & 1) != 0);
    int fed = 0;
    QByteArray frame;
    for (int i = 0; i < frames.size() && fed < 8; ++i) {
        if (frames[i].isEmpty() && !frame.isEmpty()) { // two NULs end a frame
            h.ua->injectReceived(frame);
            frame.clear();
            ++fed;
            continue;
        }
        if (!frame.isEmpty())
            frame += '\0';
        frame += frames[i];
    }
    if (!frame.isEmpty() && fed < 8)
        h.ua->injectReceived(frame);
    // Answer whatever rings, then end everything, so that both code paths run and nothing piles up.
    for (sip::Call *c : h.ua->calls()) {
        if (c->direction() == QLatin1String("INCOMING") && c->state() == sip::CallStateKind::PROGRESS && (size & 2))
            c->answer(true, nullptr);
        c->hold();
        c->sendDtmf(QLatin1Char('1'));
        c->hangup();
    }
    QCoreApplication::processEvents();
    h.ua->resetForTest();
    return 0;
}
