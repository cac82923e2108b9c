/*
 * Reads inbox rows and chat messages from JSON into plain text records. Each conversion has
 * reads::object check the value first, then picks a reader per member according to what an absent
 * one should become.
 */
#include "records/cv_inbox_model.h"

#include "core/model_reads.h"

CvInboxModel CvInboxModel::fromJson(const Json &object)
{
    reads::object(object, "inbox row");
    CvInboxModel row;
    row.id = json::textForm(object, "id");
    row.created = json::textForm(object, "created");
    row.from = json::textForm(object, "from");
    row.fromname = json::guardedText(object, "fromname");
    row.toname = json::guardedText(object, "toname");
    row.to = json::textForm(object, "to");
    row.message = json::textForm(object, "message");
    return row;
}

CvMessageModel CvMessageModel::fromJson(const Json &object)
{
    reads::object(object, "chat message");
    CvMessageModel msg;
    // Read in text form like the sender, because isMine compares the two.
    msg.inboxid = json::textForm(object, "inboxid");
    msg.created = json::textForm(object, "created");
    msg.from = json::textForm(object, "from");
    msg.message = json::textForm(object, "message");
    msg.attachment = json::guardedText(object, "attachment");
    return msg;
}
