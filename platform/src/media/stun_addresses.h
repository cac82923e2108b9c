#pragma once
// The addresses of the STUN servers, looked up ahead of the calls that use them. libnice would look a name
// up itself as each call gathers its candidates, and an answer waits for that gathering: a slow lookup, or
// one that fails (no network, no name server), would hold every 200 OK for the server-reflexive grace.

#include <QDeadlineTimer>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform::gstmedia {

class StunAddresses {
public:
    // The one the engines share (main thread): a name's address is the same for every call.
    static StunAddresses &shared();

    // Starts looking up the hosts of these ICE server URLs ("stun:host:port"); numeric hosts need none.
    void prepare(const QStringList &iceServerUrls);

    // What webrtcbin's "stun-server" should be for "host:port": "stun://address:port" once the name is
    // known; nothing at all (no server-reflexive candidates) while the last lookup failed; before the first
    // lookup has answered, the name as given (libnice looks it up), with a lookup of our own started.
    std::optional<QString> serverFor(const QString &hostPort);

private:
    struct Entry {
        QString address;         // empty: the lookup failed
        QDeadlineTimer fresh;    // until then the address stands without a new lookup
        bool answered = false;   // a lookup has answered
        bool looking = false;
    };
    void lookUp(const QString &host);

    QHash<QString, Entry> m_hosts;
};

} // namespace platform::gstmedia
