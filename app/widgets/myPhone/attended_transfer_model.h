#pragma once
// One managed transfer in progress. Placeholder shape until the call screen lands.

#include <QString>

class AttendedTransferModel {
public:
    QString uuid;
};
