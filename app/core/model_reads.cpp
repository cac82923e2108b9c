/*
 * Reads typed values out of records, and numbers and dates out of text. The strict reads share
 * member(), which folds absent and null into nullptr, so each settles that case first and checks
 * the type afterwards. parseInteger() and parseDateTime() take plain text, and each has a fail()
 * that throws with at most the first 64 characters of the input.
 */
#include "core/model_reads.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <limits>

namespace reads {

static std::string quoted(const char *key) { return std::string("\"") + key + "\""; }

const Json &object(const Json &value, const char *what)
{
    if (!value.is_object())
        throw json::TypeError(std::string(what) + " is not a map");
    return value;
}

static const Json *member(const Json &obj, const char *key)
{
    if (!obj.is_object())
        throw json::TypeError("expected a map holding " + quoted(key));
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return nullptr;
    // Points into obj, so it must not be used after obj is changed or destroyed.
    return &*it;
}

QString text(const Json &obj, const char *key, const QString &fallback)
{
    const Json *v = member(obj, key);
    if (!v)
        return fallback;
    if (!v->is_string())
        throw json::TypeError(quoted(key) + " is not a String");
    return json::q(v->get_ref<const std::string &>());
}

bool flag(const Json &obj, const char *key, bool fallback)
{
    const Json *v = member(obj, key);
    if (!v)
        return fallback;
    if (!v->is_boolean())
        throw json::TypeError(quoted(key) + " is not a bool");
    return v->get<bool>();
}

qint64 integer(const Json &obj, const char *key, qint64 fallback)
{
    const Json *v = member(obj, key);
    if (!v)
        return fallback;
    // Must come before the is_number_integer() test, which is true for unsigned values too:
    // get<qint64>() would then wrap a value above the signed range instead of failing.
    if (v->is_number_unsigned()) {
        // Above the signed range the servers' clients cannot hold the value either.
        if (v->get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
            throw json::TypeError(quoted(key) + " is out of the integer range");
        return qint64(v->get<quint64>());
    }
    if (!v->is_number_integer())
        throw json::TypeError(quoted(key) + " is not an int");
    return v->get<qint64>();
}

const Json *list(const Json &obj, const char *key)
{
    const Json *v = member(obj, key);
    if (v && !v->is_array())
        throw json::TypeError(quoted(key) + " is not a List");
    // An empty list gives a valid pointer, so callers can tell it from an absent one.
    return v;
}

qint64 parseInteger(const QString &input, const char *what)
{
    const QString t = input.trimmed();
    auto fail = [&]() -> qint64 {
        throw json::TypeError(std::string(what) + ": invalid integer text \"" + input.left(64).toStdString() + "\"");
    };
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
        negative = t[i] == u'-';
        ++i;
    }
    int base = 10;
    // The prefix is looked for after the sign, so "-0x10" is -16. A lone "0" has no second
    // character and stays decimal.
    if (i + 1 < t.size() && t[i] == u'0' && (t[i + 1] == u'x' || t[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // Catches empty text, a lone sign and a bare "0x", which would otherwise come out as 0.
    if (i >= t.size())
        return fail();
    // Accumulate the magnitude as unsigned so that the most negative value fits.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    quint64 magnitude = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return fail();
        // Tests before multiplying, so the magnitude cannot wrap. With the positive limit
        // 9223372036854775807 and magnitude 922337203685477580, a next digit 7 still fits and 8
        // fails.
        if (magnitude > (limit - quint64(digit)) / quint64(base))
            return fail();
        magnitude = magnitude * quint64(base) + quint64(digit);
    }
    // The magnitude of the most negative value has no positive qint64 counterpart, so it cannot be
    // negated and is returned directly.
    if (negative)
        return magnitude == quint64(std::numeric_limits<qint64>::max()) + 1 ? std::numeric_limits<qint64>::min()
                                                                             : -qint64(magnitude);
    return qint64(magnitude);
}

QDateTime parseDateTime(const QString &input, const char *what)
{
    // Date, optional time with optional fraction, optional zone; separators optional as ISO 8601 allows.
    static const QRegularExpression pattern(QStringLiteral(
        "^([+-]?[0-9]{4,6})-?([0-9]{2})-?([0-9]{2})"
        "(?:[ T]([0-9]{2})(?::?([0-9]{2})(?::?([0-9]{2})(?:[.,]([0-9]+))?)?)?"
        "( ?[zZ]| ?([-+])([0-9]{2})(?::?([0-9]{2}))?)?)?$"));
    auto fail = [&]() -> QDateTime {
        throw json::TypeError(std::string(what) + ": invalid date text \"" + input.left(64).toStdString() + "\"");
    };
    // Compact dates depend on backtracking: in "20240506" the year first takes six digits, then
    // gives two back so that month and day can match.
    const QRegularExpressionMatch m = pattern.match(input);
    if (!m.hasMatch())
        return fail();
    // Parts left out count as 0, so "2024-05-06T07" means 07:00:00 and a bare date means midnight.
    auto number = [&](int group) { return m.captured(group).isEmpty() ? 0 : m.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    int ms = 0;
    // The fraction is padded or cut as text to three digits, never rounded: ".5" gives 500 ms and
    // ".123456" gives 123 ms.
    if (m.capturedLength(7) > 0)
        ms = m.captured(7).left(3).leftJustified(3, u'0').toInt();
    const QTime time(number(4), number(5), number(6), ms);
    if (!date.isValid() || !time.isValid())
        return fail();

    QDateTime result;
    if (m.capturedLength(8) == 0) {
        result = QDateTime(date, time);
    } else {
        QDateTime utc(date, time, QTimeZone::utc());
        // Group 9 is the sign of a numeric offset. For "Z" it is empty, and the time is already
        // UTC.
        if (m.capturedLength(9) > 0) {
            const int hours = number(10);
            const int minutes = number(11);
            // The pattern accepts any two digits here, so an offset such as "+02:75" has to be
            // refused separately.
            if (minutes > 59)
                return fail();
            const qint64 offset = (qint64(hours) * 60 + minutes) * 60;
            // "+02:00" means the clock was ahead of UTC: go back to UTC.
            utc = utc.addSecs(m.captured(9) == QLatin1String("-") ? offset : -offset);
        }
        result = utc.toLocalTime();
    }
    if (!result.isValid())
        return fail();
    return result;
}

QString dateTimeText(const QDateTime &local)
{
    // Converts first because the text carries no zone: parseDateTime() would read the digits of a
    // UTC value back as local time.
    return local.toLocalTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
}

} // namespace reads
