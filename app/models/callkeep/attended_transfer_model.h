#pragma once
// One managed (attended) transfer in progress: the call put on hold to be transferred and the key of its
// call window. Kept in Globals::attendedTransfers under the transfer target as the user typed it, from the
// start of the transfer until it is completed or one of its two calls ends.

#include <QPointer>
#include <QString>

namespace sip {
class Call;
}

class AttendedTransferModel {
public:
    AttendedTransferModel(QPointer<sip::Call> call, QString uuid) : call(std::move(call)), uuid(std::move(uuid)) {}

    QPointer<sip::Call> call; // the held call (owned by the SIP user agent)
    QString uuid;             // the held call's window key
};
