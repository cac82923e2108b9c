#pragma once
// The plain requests to a PBX node: httpCv, and httpCvPing to see whether a node answers. They read the
// selected account and write the join's pingOK, so they live with the SIP models; the results are those of
// globals/common.h. UI thread only.

#include "globals/common.h"

// POST body, unencrypted, to "https://<hostname>:8180/api". An empty hostname means the selected SIP
// account's server; with none, {"statusCode": 502} comes back at once and nothing is sent. owner: as for
// httpApi (a page's request goes with the page).
QCoro::Task<Json> httpCv(QString hostname, const Json &body, QPointer<QObject> owner = {});

// POSTs {"type":"PING"} to the node. True exactly when it answers HTTP 200 within 10 s; every failure reads
// as false and never throws. Offline (or with no host name) it gives false at once and changes nothing;
// otherwise the join of that host name, when there is one, gets the result as its pingOK. With an owner, the
// ping belongs to it: when the owner is destroyed the request is given up at once (false, pingOK untouched).
QCoro::Task<bool> httpCvPing(const QString &hostname, QPointer<QObject> owner = {});
