#include "stun_addresses.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHostAddress>
#include <QHostInfo>
#include <QTimer>

namespace platform::gstmedia {

namespace {

// A known address is looked up again when a call finds it old (servers move), and serves that call still; a
// failed name is looked up again on its own every little while (the network may be back), and until one
// succeeds calls gather without STUN rather than wait for libnice's lookup to fail once more.
constexpr int kKnownForMs = 10 * 60 * 1000;
constexpr int kFailedForMs = 30 * 1000;

struct HostPort {
    QString host;
    QString port;
};

std::optional<HostPort> split(const QString &hostPort)
{
    QString host = hostPort.trimmed(), port;
    if (host.startsWith(QLatin1Char('['))) {
        const int close = host.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        port = host.mid(close + 1);
        host = host.mid(1, close - 1);
        if (!port.isEmpty() && !port.startsWith(QLatin1Char(':')))
            return std::nullopt;
        port = port.mid(1);
    } else if (const int colon = host.lastIndexOf(QLatin1Char(':')); colon >= 0 && host.indexOf(QLatin1Char(':')) == colon) {
        port = host.mid(colon + 1);
        host = host.left(colon);
    }
    if (host.isEmpty())
        return std::nullopt;
    return HostPort{host, port};
}

QString stunUrl(const QString &address, const QString &port)
{
    const QString host = address.contains(QLatin1Char(':')) ? QLatin1Char('[') + address + QLatin1Char(']') : address;
    return QStringLiteral("stun://") + host + (port.isEmpty() ? QString() : QLatin1Char(':') + port);
}

QString hostOfUrl(const QString &url)
{
    QString rest = url.trimmed();
    if (!rest.startsWith(QLatin1String("stun:"), Qt::CaseInsensitive))
        return {};
    rest = rest.mid(5);
    while (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    const std::optional<HostPort> hp = split(rest);
    return hp ? hp->host : QString();
}

} // namespace

StunAddresses &StunAddresses::shared()
{
    static StunAddresses addresses;
    return addresses;
}

void StunAddresses::prepare(const QStringList &iceServerUrls)
{
    for (const QString &url : iceServerUrls) {
        const QString host = hostOfUrl(url);
        if (host.isEmpty() || !QHostAddress(host).isNull())
            continue;
        const auto it = m_hosts.constFind(host);
        if (it == m_hosts.constEnd() || (!it->looking && it->fresh.hasExpired()))
            lookUp(host);
    }
}

std::optional<QString> StunAddresses::serverFor(const QString &hostPort)
{
    const std::optional<HostPort> hp = split(hostPort);
    if (!hp || !QHostAddress(hp->host).isNull())
        return QStringLiteral("stun://") + hostPort;
    const auto it = m_hosts.constFind(hp->host);
    if (it == m_hosts.constEnd() || !it->answered) {
        // Not known yet: libnice looks it up for this call, as it always did.
        if (it == m_hosts.constEnd())
            lookUp(hp->host);
        return QStringLiteral("stun://") + hostPort;
    }
    if (!it->looking && !it->address.isEmpty() && it->fresh.hasExpired())
        lookUp(hp->host);
    if (it->address.isEmpty())
        return std::nullopt;
    return stunUrl(it->address, hp->port);
}

void StunAddresses::lookUp(const QString &host)
{
    m_hosts[host].looking = true;
    // The answer comes on the main thread: the lookup runs on Qt's own resolver threads.
    QHostInfo::lookupHost(host, QCoreApplication::instance(), [this, host](const QHostInfo &info) {
        Entry &entry = m_hosts[host];
        const bool wasFailing = entry.answered && entry.address.isEmpty();
        entry.looking = false;
        entry.answered = true;
        QString address;
        const QList<QHostAddress> all = info.addresses();
        // IPv4 first: nearly every machine has an IPv4 host candidate, while an IPv6 route may be missing.
        for (const QHostAddress &a : all)
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                address = a.toString();
                break;
            }
        if (address.isEmpty() && !all.isEmpty())
            address = all.first().toString();
        if (address.isEmpty() && !entry.address.isEmpty()) {
            // A refresh that failed: the address it had is likelier right than none.
            QTimer::singleShot(kFailedForMs, QCoreApplication::instance(), [this, host] { lookUp(host); });
            return;
        }
        if (address.isEmpty() && !wasFailing)
            qInfo().noquote() << QStringLiteral("media: the STUN server %1 has no address (%2): calls gather host candidates only")
                                     .arg(host, info.errorString());
        entry.address = address;
        entry.fresh = QDeadlineTimer(kKnownForMs);
        if (address.isEmpty())
            QTimer::singleShot(kFailedForMs, QCoreApplication::instance(), [this, host] { lookUp(host); });
    });
}

} // namespace platform::gstmedia
