#pragma once
// What screens do with the signed-in accounts: dial from the selected account, register every account (and
// keep re-registering them; see sip_registration.h), and check a node in and out. They read and set the
// selections of Globals.
// Coroutines take their arguments by value.

#include "models/sip/sip_registration.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <memory>

class CallModel;
class ExtensionModel;
class SipJoinModel;
class SipModel;

namespace sipActions {

// Dial a typed number (or transfer to it) from the selected account; null for anything not dialled. Never throw.
QCoro::Task<std::shared_ptr<CallModel>> doDial(QString to, bool hasVideo);
QCoro::Task<std::shared_ptr<CallModel>> doDialTransfer(QString transferTo, QString attendedtransfercalluuid);
QCoro::Task<void> doDialExtension(std::shared_ptr<SipModel> sip, std::shared_ptr<ExtensionModel> ext);
// The selected account's own extension record from its node (null without an account or a node).
QCoro::Task<std::shared_ptr<ExtensionModel>> getSelectedExten();
// Hotel check-in: joins the node, selects it and its first account, registers. False when it did not join.
QCoro::Task<bool> showExtensions(std::shared_ptr<SipJoinModel> join);
// Hotel check-out: leaves the node; the last approved node with an account becomes the selection.
QCoro::Task<void> disconnectExtension(QString hostname);
// The last approved node with an account, in map order, becomes the selected node and account (saved).
void selectLastApprovedNode();

} // namespace sipActions
