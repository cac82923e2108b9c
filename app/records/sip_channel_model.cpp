/*
 * Reads a channel row into texts: reads::object checks the row first, then guardedText fills each
 * field, so absent members need no handling here.
 */
#include "records/sip_channel_model.h"

#include "core/model_reads.h"

SipChannelModel SipChannelModel::fromJson(const Json &row)
{
    reads::object(row, "channel row");
    SipChannelModel result;
    result.calleridnum = json::guardedText(row, "Calleridnum");
    result.channel = json::guardedText(row, "Channel");
    result.channelstate = json::guardedText(row, "Channelstate");
    result.connectedlinenum = json::guardedText(row, "Connectedlinenum");
    result.context = json::guardedText(row, "Context");
    return result;
}
