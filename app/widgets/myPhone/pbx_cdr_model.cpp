/*
 * Turns one JSON call record into a PBXCDRModel and formats its duration for the rows. fromJson
 * reads field by field and lets the first failed check throw, so a caller gets a complete record
 * or none. The duration methods then calculate in whole seconds.
 */
#include "widgets/myPhone/pbx_cdr_model.h"

namespace {

// Converts by way of the text form, so 42 and "42" both give 42, while "4.5" throws. A missing key
// reads "null", which is no number and throws as well.
qint64 wholeNumber(const Json &object, const char *key)
{
    bool ok = false;
    const qint64 value = json::textForm(object, key).toLongLong(&ok);
    if (!ok)
        throw json::TypeError(std::string("\"") + key + "\" is not a whole number");
    return value;
}

} // namespace

PBXCDRModel PBXCDRModel::fromJson(const Json &object)
{
    if (!object.is_object())
        throw json::TypeError("a call record is not an object");
    PBXCDRModel m;
    m.calldate = json::textForm(object, "calldate");
    m.src = json::textForm(object, "src");
    m.dst = json::textForm(object, "dst");
    // Read for their checks only: the node sends them, the rows do not show them.
    json::textForm(object, "clid");
    json::textForm(object, "uniqueid");
    json::textForm(object, "imageurl");
    wholeNumber(object, "billsec");
    m.duration = wholeNumber(object, "duration");
    m.disposition = json::textForm(object, "disposition");
    m.isvideocall = json::present(object, "isvideocall") ? json::asBool(object, "isvideocall") : false;
    m.srcUsername = json::guardedText(object, "src_username");
    m.dstUsername = json::guardedText(object, "dst_username");
    m.srcName = json::guardedText(object, "src_name");
    m.dstName = json::guardedText(object, "dst_name");
    return m;
}

// The two halves come from different numbers: the quotient from the argument, the remainder from
// the record. With a duration of 3725, hrDuration(7200) gives {2, 125}.
ModVal PBXCDRModel::divide(qint64 seconds, qint64 unit) const
{
    qint64 rest = duration % unit;
    // In C++ the remainder takes the sign of the dividend: -5 % 60 is -5, which this lifts to 55.
    if (rest < 0)
        rest += unit;
    return ModVal{seconds / unit, rest};
}

ModVal PBXCDRModel::dayDuration(qint64 seconds) const { return divide(seconds, kDay); }
ModVal PBXCDRModel::hrDuration(qint64 seconds) const { return divide(seconds, kHour); }
ModVal PBXCDRModel::minDuration(qint64 seconds) const { return divide(seconds, kMinute); }

QString PBXCDRModel::displayDuration() const
{
    if (duration <= 0)
        return QString();
    qint64 days = 0, hours = 0, minutes = 0;
    // Units are taken off from the largest down, each step leaving in rest what the smaller ones
    // still have to show. 90061 gives 1 day and leaves 3661, then 1 hour and 61, then 1 minute and
    // 1 second. Units at zero are skipped: 3605 reads "1hr 5sec".
    qint64 rest = duration;
    if (rest >= kDay) {
        days = rest / kDay;
        rest %= kDay;
    }
    if (rest >= kHour) {
        hours = rest / kHour;
        rest %= kHour;
    }
    if (rest >= kMinute) {
        minutes = rest / kMinute;
        rest %= kMinute;
    }
    QString text;
    if (days > 0)
        text += QString::number(days) + QStringLiteral("d ");
    if (hours > 0)
        text += QString::number(hours) + QStringLiteral("hr ");
    if (minutes > 0)
        text += QString::number(minutes) + QStringLiteral("min ");
    if (rest > 0)
        text += QString::number(rest) + QStringLiteral("sec");
    return text;
}
