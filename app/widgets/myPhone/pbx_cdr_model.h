#pragma once
// One call detail record as the node keeps it (CDR_MORE replies), and the duration arithmetic of the call
// records rows.

#include "core/json_util.h"

#include <QString>

// A whole number of units and what is left over.
struct ModVal {
    qint64 quotient = 0;
    qint64 remainder = 0;
    bool operator==(const ModVal &) const = default;
};

class PBXCDRModel {
public:
    static constexpr qint64 kDay = 86400;
    static constexpr qint64 kHour = 3600;
    static constexpr qint64 kMinute = 60;

    QString calldate;      // UTC, written without a zone ("2026-12-16 09:15:00")
    QString src;           // calling number
    QString dst;           // called number
    qint64 duration = 0;   // seconds
    QString disposition;   // "ANSWERED" for an answered call
    bool isvideocall = false;
    QString srcUsername;
    QString dstUsername;
    QString srcName;
    QString dstName;

    // Texts in their text form (a missing key reads "null"), the names empty when missing or null.
    // "duration" and "billsec" must be whole numbers (in any JSON form whose text is one) and "isvideocall"
    // a boolean when present: anything else throws json::TypeError for the whole record.
    static PBXCDRModel fromJson(const Json &object);

    bool answered() const { return disposition == QLatin1String("ANSWERED"); }

    // Whole days, hours or minutes in seconds (towards zero); the remainder is the record's duration modulo
    // the unit, never negative.
    ModVal dayDuration(qint64 seconds) const;
    ModVal hrDuration(qint64 seconds) const;
    ModVal minDuration(qint64 seconds) const;

    // "1d 1hr 1min 1sec", with only the parts above zero; empty for zero or negative durations.
    QString displayDuration() const;

private:
    ModVal divide(qint64 seconds, qint64 unit) const;
};
