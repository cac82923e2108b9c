#pragma once
// One PBX node the user belongs to (a join), keyed by host name.
// Placeholder shape: the join logic (loading, joining, node requests) comes with its own change.

#include <QString>
#include <memory>

class SipJoinModel {
public:
    SipJoinModel(QString hostname, QString status) : hostname(std::move(hostname)), status(std::move(status)) {}
    static std::shared_ptr<SipJoinModel> init() { return std::make_shared<SipJoinModel>(QString(), QString()); }

    QString hostname;
    QString status;
    bool pingOK = false;
    bool connected = false;
};
