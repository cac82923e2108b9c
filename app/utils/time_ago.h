#pragma once
// The relative-time text under chat rows, log rows and call records ("Just now", "5 minutes ago", ...,
// and past 8 days the date itself).

#include <QDateTime>
#include <QString>

class TimeAgo {
public:
    // Relative to now; `now` can be given (tests). Times in the future read "Just now".
    static QString timeAgoSinceDateUTC(const QDateTime &time);
    static QString timeAgoSinceDateUTC(const QDateTime &time, const QDateTime &now);

    TimeAgo() = delete;
};
