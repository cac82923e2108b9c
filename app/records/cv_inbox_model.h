#pragma once
// Chat records: a row of the chat inbox and one message of a conversation. Plain values; members are read
// in their text form, so a missing one becomes the text "null" unless noted. A value that is not a map throws
// json::TypeError.

#include "core/json_util.h"

#include <QString>

class CvInboxModel {
public:
    QString id;
    QString created;
    QString from;
    QString fromname;
    QString toname;
    QString to;
    QString message;

    // "toname" and "fromname" are empty when absent; the other five read "null" when absent.
    static CvInboxModel fromJson(const Json &object);
    // The row was sent by the user (its id is the sender).
    bool isMine() const { return id == from; }
};

class CvMessageModel {
public:
    QString inboxid;
    QString created;
    QString from;
    QString message;
    QString attachment;

    // "attachment" is empty when absent; the other four read "null" when absent.
    static CvMessageModel fromJson(const Json &object);
    // The message was sent by the user (its sender is the inbox's owner).
    bool isMine() const { return from == inboxid; }
};
