/*
 * Turns JSON values into display text and reads members of objects. textForm() and guardedText()
 * treat a missing member as an ordinary case and pass what they find to toText(), which recurses
 * into lists and maps. The typed reads go through member(), which throws TypeError for a
 * non-object or a missing key, and then check the type before converting. parse() turns the
 * library's own errors into TypeError as well, so a caller catches one type for bad text and bad
 * members.
 */
#include "core/json_util.h"

#include <QStringList>

#include <cmath>
#include <cstdio>

namespace json {

static QString realText(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NaN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Whole values are written out in full: 1500.0 gives "1500.0". From 1e21 on they fall through
    // to the loop below, which uses exponent form.
    if (v == std::floor(v) && std::fabs(v) < 1e21)
        return QString::number(v, 'f', 0) + QStringLiteral(".0");
    // Shortest text that reads back to the same value.
    for (int precision = 1; precision <= 17; ++precision) {
        // For 0.25, one digit reads back as another value, so the loop goes on to two digits and
        // returns "0.25".
        const QString t = QString::number(v, 'g', precision);
        if (t.toDouble() == v)
            return t;
    }
    // Seventeen significant digits identify every finite double, so this is only a backstop for
    // the loop.
    return QString::number(v, 'g', 17);
}

QString toText(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return QStringLiteral("null");
    case Json::value_t::string:
        return q(value.get<std::string>());
    case Json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::number_integer:
        return QString::number(value.get<qint64>());
    // Needs its own case: values above the qint64 range exist only as unsigned.
    case Json::value_t::number_unsigned:
        return QString::number(value.get<quint64>());
    case Json::value_t::number_float:
        return realText(value.get<double>());
    case Json::value_t::array: {
        QStringList parts;
        for (const auto &item : value)
            parts << toText(item);
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case Json::value_t::object: {
        QStringList parts;
        // An ordered_json iterates in insertion order, so the text keeps the order of the members.
        // Keys and strings get no quotes: {"a":"x"} becomes {a: x}.
        for (auto it = value.begin(); it != value.end(); ++it)
            parts << q(it.key()) + QStringLiteral(": ") + toText(it.value());
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    default:
        return QStringLiteral("null");
    }
}

QString textForm(const Json &obj, const char *key)
{
    if (!obj.is_object())
        return QStringLiteral("null");
    auto it = obj.find(key);
    if (it == obj.end())
        return QStringLiteral("null");
    return toText(*it);
}

bool present(const Json &obj, const char *key)
{
    if (!obj.is_object())
        return false;
    auto it = obj.find(key);
    return it != obj.end() && !it->is_null();
}

QString guardedText(const Json &obj, const char *key, const QString &fallback)
{
    // Asks present() first because textForm() alone would turn an explicit null into the text
    // "null" instead of the fallback.
    return present(obj, key) ? textForm(obj, key) : fallback;
}

static const Json &member(const Json &obj, const char *key)
{
    if (!obj.is_object())
        throw TypeError(std::string("expected an object holding \"") + key + "\"");
    auto it = obj.find(key);
    if (it == obj.end())
        throw TypeError(std::string("missing \"") + key + "\"");
    // An explicit null counts as found here; it then fails the type check of the typed read. The
    // reference points into obj and is valid only as long as that member.
    return *it;
}

bool asBool(const Json &obj, const char *key)
{
    const Json &v = member(obj, key);
    if (!v.is_boolean())
        throw TypeError(std::string("\"") + key + "\" is not a bool");
    return v.get<bool>();
}

qint64 asInt(const Json &obj, const char *key)
{
    const Json &v = member(obj, key);
    if (!v.is_number_integer())
        throw TypeError(std::string("\"") + key + "\" is not an int");
    return v.get<qint64>();
}

double asReal(const Json &obj, const char *key)
{
    const Json &v = member(obj, key);
    // No conversion between number kinds: 1.0 passes, 1 throws.
    if (!v.is_number_float())
        throw TypeError(std::string("\"") + key + "\" is not a double");
    return v.get<double>();
}

QString asText(const Json &obj, const char *key)
{
    const Json &v = member(obj, key);
    if (!v.is_string())
        throw TypeError(std::string("\"") + key + "\" is not a String");
    return q(v.get<std::string>());
}

const Json &asObject(const Json &obj, const char *key)
{
    const Json &v = member(obj, key);
    if (!v.is_object())
        throw TypeError(std::string("\"") + key + "\" is not a map");
    return v;
}

Json parse(const QByteArray &text)
{
    // Peers could nest values deep enough to exhaust the stack of anything that walks them afterwards.
    constexpr int kMaxDepth = 256;
    // Called by the parser as it goes, so deep input stops the parse before the whole tree is
    // built. Returning true keeps each value.
    const Json::parser_callback_t limitDepth = [](int depth, Json::parse_event_t, Json &) {
        if (depth > kMaxDepth)
            throw TypeError("JSON nested too deeply");
        return true;
    };
    try {
        return Json::parse(text.constData(), text.constData() + text.size(), limitDepth);
    } catch (const Json::exception &e) {
        // The depth error is not a Json::exception, so it passes this handler with its own
        // message.
        throw TypeError(std::string("malformed JSON: ") + e.what());
    }
}

Json parseObject(const QByteArray &text)
{
    Json v = parse(text);
    if (!v.is_object())
        throw TypeError("JSON text is not an object");
    return v;
}

} // namespace json
