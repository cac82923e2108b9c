/*
 * Wraps oSIP's C structures for the rest of the program: raw bytes become an owned message,
 * accessors copy pieces out of it as Qt values, and builders fill in new responses, headers and
 * bodies. Accessors answer a null message or a missing part with an empty value or 0, so calls can
 * be chained without checks. What they return is a copy and stays valid after the message is
 * freed. parseMessage settles only the syntax; validate then checks the fields that dispatching
 * relies on. setHeader screens its value with unwritableReason, setBody does not.
 */
#include "sip/sip_message.h"

#include <QList>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <mutex>

namespace sip {

void MessageDeleter::operator()(osip_message_t *m) const
{
    if (m)
        osip_message_free(m);
}

void ensureOsipParser()
{
    static std::once_flag once;
    // call_once makes the first callers wait until the tables are built, even when they come from
    // several threads.
    std::call_once(once, [] { parser_init(); });
}

Message parseMessage(const QByteArray &raw)
{
    ensureOsipParser();
    if (raw.isEmpty())
        return {};
    osip_message_t *m = nullptr;
    if (osip_message_init(&m) != OSIP_SUCCESS)
        return {};
    // Ownership is taken before parsing, so a message left half filled by a failed parse is freed
    // on the early return.
    Message owned(m);
    if (osip_message_parse(m, raw.constData(), size_t(raw.size())) != OSIP_SUCCESS)
        return {};
    return owned;
}

QByteArray serialize(const osip_message_t *m)
{
    if (!m)
        return {};
    char *dest = nullptr;
    size_t len = 0;
    // osip_message_to_str caches the text in the message; the const_cast is for that cache only.
    if (osip_message_to_str(const_cast<osip_message_t *>(m), &dest, &len) != OSIP_SUCCESS || !dest)
        return {};
    // The text is copied with its length because a body may hold NUL bytes; the buffer from oSIP
    // is ours and goes back through osip_free, not free or delete.
    QByteArray out(dest, int(len));
    osip_free(dest);
    return out;
}

Message cloneMessage(const osip_message_t *m)
{
    if (!m)
        return {};
    osip_message_t *c = nullptr;
    if (osip_message_clone(m, &c) != OSIP_SUCCESS)
        return {};
    return Message(c);
}

// True for one to maxLen decimal digits and nothing else: no sign, no space. With maxLen 9 the
// tenth character fails the test whatever it is, which keeps a later toInt in range.
static bool allDigits(const char *s, int maxLen)
{
    if (!s || !*s)
        return false;
    int n = 0;
    for (; *s; ++s, ++n)
        if (*s < '0' || *s > '9' || n >= maxLen)
            return false;
    return true;
}

// The order matters: each check relies on the pointers that the checks before it have found
// present. The text returned is a reason for logs or replies, not a code to compare with.
QString validate(const osip_message_t *m)
{
    if (!m)
        return QStringLiteral("unparsable");
    if (osip_list_size(&m->vias) <= 0)
        return QStringLiteral("missing Via");
    osip_via_t *via = static_cast<osip_via_t *>(osip_list_get(&m->vias, 0));
    if (!via || !via->host || !via->protocol)
        return QStringLiteral("bad Via");
    if (!m->call_id || !m->call_id->number || !*m->call_id->number)
        return QStringLiteral("missing Call-ID");
    if (!m->cseq || !m->cseq->method || !allDigits(m->cseq->number, 10))
        return QStringLiteral("bad CSeq");
    // Ten digits can spell 9999999999, which no int holds, so the number is read as 64 bits and
    // capped at 2147483647. After this check cseqNumber can use toInt without overflow.
    if (QByteArray(m->cseq->number).toLongLong() > 0x7fffffffLL)
        return QStringLiteral("bad CSeq");
    if (!m->from || !m->from->url || !m->to || !m->to->url)
        return QStringLiteral("missing From or To");
    if (MSG_IS_REQUEST(m)) {
        if (!m->sip_method || !m->req_uri || !m->req_uri->scheme)
            return QStringLiteral("bad request line");
        if (qstrcmp(m->sip_method, m->cseq->method) != 0)
            return QStringLiteral("CSeq method differs from the request");
    } else if (m->status_code < 100 || m->status_code > 699) {
        return QStringLiteral("bad status");
    }
    if (m->content_length && m->content_length->value) {
        if (!allDigits(m->content_length->value, 9))
            return QStringLiteral("bad Content-Length");
        const int declared = QByteArray(m->content_length->value).toInt();
        int actual = 0;
        for (int i = 0; i < osip_list_size(&m->bodies); ++i) {
            auto *b = static_cast<osip_body_t *>(osip_list_get(&m->bodies, i));
            if (b)
                actual += int(b->length);
        }
        // Only a shortfall is refused: 100 bytes under a declared 120 fail, 130 bytes pass.
        // Without a Content-Length header nothing is compared.
        if (actual < declared)
            return QStringLiteral("body shorter than Content-Length");
    }
    return {};
}

QByteArray method(const osip_message_t *m)
{
    if (!m)
        return {};
    if (MSG_IS_REQUEST(m))
        return QByteArray(m->sip_method);
    return m->cseq && m->cseq->method ? QByteArray(m->cseq->method) : QByteArray();
}

int statusCode(const osip_message_t *m) { return m && MSG_IS_RESPONSE(m) ? m->status_code : 0; }

QByteArray reasonPhrase(const osip_message_t *m)
{
    if (!m)
        return {};
    if (m->reason_phrase && *m->reason_phrase)
        return QByteArray(m->reason_phrase);
    // A response that came without a phrase gets oSIP's standard text for its code; an unknown
    // code gives an empty result.
    const char *r = osip_message_get_reason(m->status_code);
    return r ? QByteArray(r) : QByteArray();
}

QByteArray callId(const osip_message_t *m)
{
    if (!m || !m->call_id || !m->call_id->number)
        return {};
    // oSIP splits the identifier at the '@'. Both halves are joined again because calls are looked
    // up by comparing the whole text.
    QByteArray id(m->call_id->number);
    if (m->call_id->host)
        id += '@' + QByteArray(m->call_id->host);
    return id;
}

int cseqNumber(const osip_message_t *m)
{
    return m && m->cseq && m->cseq->number ? QByteArray(m->cseq->number).toInt() : 0;
}

// Serves To as well as From, since oSIP uses one structure for both. An empty result means no tag,
// which for To marks a request outside a dialog.
static QByteArray tagOf(osip_from_t *f)
{
    if (!f)
        return {};
    osip_generic_param_t *tag = nullptr;
    if (osip_from_get_tag(f, &tag) == OSIP_SUCCESS && tag && tag->gvalue)
        return QByteArray(tag->gvalue);
    return {};
}

QByteArray fromTag(const osip_message_t *m) { return m ? tagOf(m->from) : QByteArray(); }
QByteArray toTag(const osip_message_t *m) { return m ? tagOf(m->to) : QByteArray(); }

QByteArray topViaBranch(const osip_message_t *m)
{
    if (!m)
        return {};
    osip_via_t *via = nullptr;
    if (osip_message_get_via(m, 0, &via) < 0 || !via)
        return {};
    osip_generic_param_t *b = nullptr;
    if (osip_via_param_get_byname(via, const_cast<char *>("branch"), &b) == OSIP_SUCCESS && b && b->gvalue)
        return QByteArray(b->gvalue);
    return {};
}

QByteArray header(const osip_message_t *m, const char *name)
{
    if (!m)
        return {};
    osip_header_t *h = nullptr;
    // The lookup gives the position of the header found, or a negative value, hence the test for
    // >= 0 rather than for OSIP_SUCCESS.
    if (osip_message_header_get_byname(m, name, 0, &h) >= 0 && h && h->hvalue)
        return QByteArray(h->hvalue);
    return {};
}

QByteArray body(const osip_message_t *m)
{
    if (!m)
        return {};
    osip_body_t *b = nullptr;
    if (osip_message_get_body(m, 0, &b) < 0 || !b || !b->body)
        return {};
    // Only the first body is read, by its length, so NUL bytes inside it survive.
    return QByteArray(b->body, int(b->length));
}

QByteArray contentType(const osip_message_t *m)
{
    if (!m || !m->content_type || !m->content_type->type)
        return {};
    QByteArray t(m->content_type->type);
    if (m->content_type->subtype)
        t += '/' + QByteArray(m->content_type->subtype);
    return t.toLower();
}

QByteArray uriToString(const osip_uri_t *uri)
{
    if (!uri)
        return {};
    char *s = nullptr;
    if (osip_uri_to_str(uri, &s) != OSIP_SUCCESS || !s)
        return {};
    QByteArray out(s);
    osip_free(s);
    return out;
}

QByteArray requestUri(const osip_message_t *m) { return m ? uriToString(m->req_uri) : QByteArray(); }

QByteArray contactUri(const osip_message_t *m, int pos)
{
    if (!m)
        return {};
    osip_contact_t *c = nullptr;
    if (osip_message_get_contact(m, pos, &c) < 0 || !c)
        return {};
    return uriToString(c->url);
}

QByteArray userOf(const osip_uri_t *uri)
{
    if (!uri || !uri->username)
        return {};
    // Unescaping works in place, so it is done on a copy and the parsed URI keeps its escapes:
    // \"%41nn\" gives \"Ann\" here and still serializes as \"%41nn\".
    char *copy = osip_strdup(uri->username);
    __osip_uri_unescape(copy);
    QByteArray out(copy);
    osip_free(copy);
    return out;
}

QString displayNameOf(const osip_from_t *nameAddr)
{
    if (!nameAddr || !nameAddr->displayname)
        return {};
    QString d = QString::fromUtf8(nameAddr->displayname).trimmed();
    // Two characters are needed so that a lone quote is not taken for both ends. The text \"Ann
    // \\\"A\\\"\" in its outer quotes comes out as Ann \"A\"; a name without quotes is left as it
    // is.
    if (d.size() >= 2 && d.startsWith(QLatin1Char('"')) && d.endsWith(QLatin1Char('"'))) {
        d = d.mid(1, d.size() - 2);
        d.replace(QLatin1String("\\\""), QLatin1String("\"")).replace(QLatin1String("\\\\"), QLatin1String("\\"));
    }
    return d;
}

QByteArray nameAddrUri(const QByteArray &value)
{
    const QByteArray v = value.trimmed();
    const int lt = v.indexOf('<');
    if (lt >= 0) {
        const int gt = v.indexOf('>', lt);
        // Inside brackets, parameters belong to the URI and are kept: <sip:a@b;x=1>;y=2 gives
        // sip:a@b;x=1. Without brackets they belong to the header and are cut: sip:a@b;x=1 gives
        // sip:a@b. An unclosed bracket gives an empty result.
        return gt > lt ? v.mid(lt + 1, gt - lt - 1).trimmed() : QByteArray();
    }
    const int semi = v.indexOf(';');
    return (semi >= 0 ? v.left(semi) : v).trimmed();
}

Message makeResponse(const osip_message_t *req, int code, const QByteArray &tag, const char *reason)
{
    osip_message_t *r = nullptr;
    if (!req || osip_message_init(&r) != OSIP_SUCCESS)
        return {};
    Message owned(r);
    // The strings are duplicated with osip_strdup because the message keeps the pointers and frees
    // them with itself.
    osip_message_set_version(r, osip_strdup("SIP/2.0"));
    osip_message_set_status_code(r, code);
    const char *phrase = reason ? reason : osip_message_get_reason(code);
    osip_message_set_reason_phrase(r, osip_strdup(phrase ? phrase : "Unknown"));
    // All Vias are copied in their order, as the response finds its way back through them.
    osip_list_clone(&req->vias, &r->vias, reinterpret_cast<int (*)(void *, void **)>(&osip_via_clone));
    if (req->from)
        osip_from_clone(req->from, &r->from);
    if (req->to)
        osip_to_clone(req->to, &r->to);
    // A tag already in To belongs to an existing dialog and must not change, so the given one is
    // used only when there is none.
    if (r->to && !tag.isEmpty() && toTag(r).isEmpty())
        osip_to_set_tag(r->to, osip_strdup(tag.constData()));
    if (req->call_id)
        osip_call_id_clone(req->call_id, &r->call_id);
    if (req->cseq)
        osip_cseq_clone(req->cseq, &r->cseq);
    return owned;
}

void setBody(osip_message_t *m, const QByteArray &b, const QByteArray &type)
{
    if (b.isEmpty())
        return;
    osip_message_set_body(m, b.constData(), size_t(b.size()));
    osip_message_set_content_type(m, type.constData());
}

bool setHeader(osip_message_t *m, const char *name, const QByteArray &value)
{
    // Passing the value's own size as the limit switches the length test off; only forbidden
    // characters make this fail.
    if (!unwritableReason(value, value.size()).isEmpty())
        return false;
    return osip_message_set_header(m, name, value.constData()) == OSIP_SUCCESS;
}

QString unwritableReason(QByteArrayView value, qsizetype maxBytes)
{
    // Characters are checked before the length, so a long value with a line break reports the line
    // break. Through uchar, bytes from 0x80 up count as large numbers, and UTF-8 text passes.
    for (const char c : value) {
        if (c == '\r' || c == '\n')
            return QStringLiteral("contains a line break");
        if (c == '\0')
            return QStringLiteral("contains a NUL");
        if ((uchar(c) < 0x20) || uchar(c) == 0x7f)
            return QStringLiteral("contains a control character");
    }
    if (value.size() > maxBytes)
        return QStringLiteral("is longer than %1 bytes").arg(maxBytes);
    return {};
}

bool isSipUser(QByteArrayView user)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("(?:[A-Za-z0-9\\-_.!~*'()&=+$,;?/]|%[0-9A-Fa-f]{2})+")));
    // Latin-1 turns each byte into one character, so a non-ASCII name fails the pattern instead of
    // being decoded. '@', ':', quotes and angle brackets fail too, and '%' passes only before two
    // hex digits.
    return !user.isEmpty() && user.size() <= kMaxAccountValueBytes
        && pattern.match(QString::fromLatin1(user.data(), user.size())).hasMatch();
}

QString printable(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\r': out += QLatin1String("\\r"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case 0: out += QLatin1String("\\0"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

QByteArray randomToken(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    // Whole 32-bit words are filled first and the loop below adds the remaining bytes: for 6
    // bytes, one word and then bytes 4 and 5. The result has two hex digits per byte, here 12.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(raw.data()),
                                         reinterpret_cast<quint32 *>(raw.data()) + bytes / 4);
    for (int i = bytes / 4 * 4; i < bytes; ++i)
        raw[i] = char(QRandomGenerator::system()->bounded(256));
    return raw.toHex();
}

QByteArray redactForLog(const QByteArray &raw)
{
    // Multiline mode lets ^ match at each line, so every such header in the message is covered.
    // The header name is kept by the group, which still shows in the log that credentials were
    // sent.
    static const QRegularExpression re(QStringLiteral("^((?:Proxy-)?Authorization[ \\t]*:)[^\\r\\n]*"),
                                       QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    QString text = QString::fromUtf8(raw);
    text.replace(re, QStringLiteral("\\1 <redacted>"));
    return text.toUtf8();
}

} // namespace sip
