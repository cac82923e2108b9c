#include "utils/time_ago.h"

namespace {

// "MM/dd/yyyy h:m:s" with a 12-hour clock and no AM/PM marker (Qt's "h" would be 0 to 23 without "AP").
QString formatDate(const QDateTime &time)
{
    const QDateTime local = time.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    const int hour12 = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
    return QStringLiteral("%1/%2/%3 %4:%5:%6")
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(hour12)
        .arg(t.minute())
        .arg(t.second());
}

} // namespace

QString TimeAgo::timeAgoSinceDateUTC(const QDateTime &time)
{
    return timeAgoSinceDateUTC(time, QDateTime::currentDateTimeUtc());
}

QString TimeAgo::timeAgoSinceDateUTC(const QDateTime &time, const QDateTime &now)
{
    // Compared as instants; every unit is truncated toward zero, so a future time has no whole unit > 0.
    const qint64 ms = time.msecsTo(now);
    const qint64 seconds = ms / 1000;
    const qint64 minutes = seconds / 60;
    const qint64 hours = minutes / 60;
    const qint64 days = hours / 24;

    if (days > 8)
        return formatDate(time);
    if (days / 7 >= 1)
        return QStringLiteral("1 week ago");
    if (days >= 2)
        return QStringLiteral("%1 days ago").arg(days);
    if (days == 1)
        return QStringLiteral("1 day ago");
    if (hours >= 2)
        return QStringLiteral("%1 hours ago").arg(hours);
    if (hours == 1)
        return QStringLiteral("1 hour ago");
    if (minutes >= 2)
        return QStringLiteral("%1 minutes ago").arg(minutes);
    if (minutes == 1)
        return QStringLiteral("1 minute ago");
    if (seconds < 3)
        return QStringLiteral("Just now");
    return QStringLiteral("%1 seconds ago").arg(seconds);
}
