#pragma once
// Which addresses the program may send anything to. On its own, below both the settings (which refuse a
// service address that breaks it) and the network helpers (which refuse to send to one).

#include <QUrl>

namespace net {

// An address the program may send to: https with a host, or plain http to a loopback address literal (a
// service on this machine: the tests, the demo), and no user name or password in it. A name such as
// "localhost" could resolve anywhere, so it does not count as this machine.
bool isSecureAddress(const QUrl &url);

} // namespace net
