#pragma once
// Thin helpers over oSIP2's message parser and builder. Everything here owns its osip objects through
// Message (a unique_ptr with osip_message_free) so nothing leaks on an early return.

#include <sys/time.h>
#include <osip2/osip.h>
#include <osipparser2/osip_parser.h>

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace sip {

struct MessageDeleter {
    void operator()(osip_message_t *m) const;
};
using Message = std::unique_ptr<osip_message_t, MessageDeleter>;

// oSIP's parser tables are global; safe to call any number of times.
void ensureOsipParser();

// Parses one SIP message; null when oSIP cannot make sense of it.
Message parseMessage(const QByteArray &raw);
QByteArray serialize(const osip_message_t *m);
Message cloneMessage(const osip_message_t *m);

// Why a parsed message cannot be handled, or empty when it is usable: mandatory headers present,
// CSeq method matching the request line, a body no shorter than Content-Length says.
QString validate(const osip_message_t *m);

inline bool isRequest(const osip_message_t *m) { return MSG_IS_REQUEST(m); }
QByteArray method(const osip_message_t *m);        // request method, or the CSeq method of a response
int statusCode(const osip_message_t *m);
QByteArray reasonPhrase(const osip_message_t *m);
QByteArray callId(const osip_message_t *m);
int cseqNumber(const osip_message_t *m);
QByteArray fromTag(const osip_message_t *m);
QByteArray toTag(const osip_message_t *m);
QByteArray topViaBranch(const osip_message_t *m);
QByteArray header(const osip_message_t *m, const char *name); // first unknown/extension header by name
QByteArray body(const osip_message_t *m);
QByteArray contentType(const osip_message_t *m);   // "type/subtype", lower-case
QByteArray uriToString(const osip_uri_t *uri);
QByteArray requestUri(const osip_message_t *m);
QByteArray contactUri(const osip_message_t *m, int pos = 0);
QByteArray userOf(const osip_uri_t *uri);
QString displayNameOf(const osip_from_t *nameAddr); // unquoted
// "sip:..." from a Refer-To-like name-addr text ("<sip:a@b>" or "sip:a@b")
QByteArray nameAddrUri(const QByteArray &value);

// Builds a response to req: Via, From, To (with toTag added when non-empty and missing), Call-ID, CSeq copied.
Message makeResponse(const osip_message_t *req, int code, const QByteArray &toTag = {}, const char *reason = nullptr);
void setBody(osip_message_t *m, const QByteArray &body, const QByteArray &type);
// Sets an extension header; a value that could end the header line (see unwritableReason) is not set and
// false is given.
bool setHeader(osip_message_t *m, const char *name, const QByteArray &value);

// What may go into a header line or a URI of a request we send. Values come from the node (user names,
// passwords, display names), from whoever typed a number, and from the server (realm, nonce, opaque echoed
// in our answers to its challenges); a CR or LF in any of them would end the header line and let the rest
// pass as headers of its own, a NUL cuts the text short where oSIP copies it. Such values are refused,
// never repaired: a changed user name or nonce would only fail later, and less clearly.
constexpr qsizetype kMaxAccountValueBytes = 256;   // user names, display names, passwords, domains
constexpr qsizetype kMaxChallengeValueBytes = 1024; // realm, nonce, opaque, as echoed to the server
constexpr qsizetype kMaxTargetBytes = 256;          // a number or address dialled or transferred to

// Why value cannot be written into a header line as it stands ("contains a line break", "contains a NUL",
// "contains a control character", "is longer than N bytes"), or empty when it can. Every C0 control and DEL
// counts, tabs included: none of these values has a use for one.
QString unwritableReason(QByteArrayView value, qsizetype maxBytes);
// A SIP user part as RFC 3261 writes it (unreserved, user-unreserved and %HH escapes), safe inside a
// name-addr; non-empty and at most kMaxAccountValueBytes.
bool isSipUser(QByteArrayView user);
// Control characters of text spelled out ("\r", "\n", "\0", "\x1b"), for log lines that name a refused value.
QString printable(const QString &text);

// Random tokens for tags, branches, Call-IDs and host names.
QByteArray randomToken(int bytes = 8);

// A printable form of a message with credentials removed (Authorization / Proxy-Authorization values).
QByteArray redactForLog(const QByteArray &raw);

} // namespace sip
