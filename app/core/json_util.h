#pragma once
// Wire JSON helpers. Member order on the wire matters to the peers, so every JSON value is an ordered_json.
// The read helpers implement the two reading habits of the models: "text form" (the value's text, a
// missing key giving "null") and "guarded" (read only when present and not null).

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

using Json = nlohmann::ordered_json;

namespace json {

// A value of the wrong JSON type, or a required member that is missing: fails the whole parse.
class TypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline QString q(const std::string &s) { return QString::fromStdString(s); }
inline std::string s(const QString &q) { return q.toStdString(); }

// Text of any JSON value, as the servers' clients print it: strings as they are, null as "null",
// whole numbers without a fraction, reals with at least one decimal ("1.0"), lists and maps in brackets.
QString toText(const Json &value);

// Text form of obj[key]: "null" when the key is missing (or obj is not an object).
QString textForm(const Json &obj, const char *key);

// True when obj is an object holding key with a non-null value.
bool present(const Json &obj, const char *key);

// Guarded text read: the text form when present, else fallback.
QString guardedText(const Json &obj, const char *key, const QString &fallback = QString());

// Typed reads: the member must have exactly that JSON type, else TypeError.
bool asBool(const Json &obj, const char *key);
qint64 asInt(const Json &obj, const char *key);
// A real must be a JSON real; an integer where a real is expected is a type error.
double asReal(const Json &obj, const char *key);
QString asText(const Json &obj, const char *key);
const Json &asObject(const Json &obj, const char *key);

// Parses text that must be a JSON object; anything else throws TypeError.
Json parseObject(const QByteArray &text);
// Parses any JSON text; throws TypeError on malformed input.
Json parse(const QByteArray &text);

inline QByteArray dump(const Json &value) { return QByteArray::fromStdString(value.dump()); }

} // namespace json
