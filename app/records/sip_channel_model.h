#pragma once
// One active channel as the node's manager interface reports it (a CoreShowChannel row).

#include "core/json_util.h"

#include <QString>

class SipChannelModel {
public:
    QString calleridnum;
    QString channel;
    QString channelstate;
    QString connectedlinenum;
    QString context;

    // "Calleridnum", "Channel", "Channelstate", "Connectedlinenum", "Context": each its text form when
    // present, else empty; the row's other members are not kept. Missing members never fail; only a row that
    // is not a map throws json::TypeError.
    static SipChannelModel fromJson(const Json &row);
};
