#pragma once
// One SIP account (extension) of a node. Placeholder shape: the account logic comes with its own change.

#include <QString>

class SipModel {
public:
    QString sip_server;
    QString sip_portnum;
    QString auth_user;
    QString display_name;

    // Asks the user agent to unregister when it is registered; nothing waits for it.
    void unRegisterIfNeeded() {}
};
