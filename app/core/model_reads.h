#pragma once
// Read rules shared by the call, extension, contact, node-user and chat records, on top of json_util.
//
// Two habits meet here. "Strict" reads take a member that must have one JSON type when it is there: absent or
// null gives the fallback, any other type fails the whole parse with json::TypeError. The servers also send
// numbers and dates as text ("createdTime": "1700000000123456"); those are read back the way the servers'
// own clients read them, and a text that is not a number or a date fails the parse the same way.

#include "core/json_util.h"

#include <QDateTime>
#include <QString>

namespace reads {

// The value itself must be an object (a record is never read from a list, a text or null).
const Json &object(const Json &value, const char *what);

// Strict reads: absent or null -> fallback; present with another type -> json::TypeError.
QString text(const Json &obj, const char *key, const QString &fallback = QString());
bool flag(const Json &obj, const char *key, bool fallback = false);
qint64 integer(const Json &obj, const char *key, qint64 fallback = 0);
// The list under key, or nullptr when absent or null; anything but a list fails.
const Json *list(const Json &obj, const char *key);

// An integer written as text: optional sign, decimal digits or "0x" and hex digits, surrounding white space
// ignored, within 64 bits. Anything else fails.
qint64 parseInteger(const QString &text, const char *what);

// An ISO 8601 date-time ("2024-05-06T07:08:09.123", "20240506 070809Z", "2024-05-06T07:08:09+02:00", a bare
// date...). A time without a zone is local time; one with a zone is converted to local time. The result keeps
// milliseconds. A text that is not such a date or names an impossible one (month 13, 25 o'clock) fails.
QDateTime parseDateTime(const QString &text, const char *what);

// The text written for a local date-time: "yyyy-MM-ddTHH:mm:ss.zzz", no zone.
QString dateTimeText(const QDateTime &local);

} // namespace reads
