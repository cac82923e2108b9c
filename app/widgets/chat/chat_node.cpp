#include "widgets/chat/chat_node.h"

#include "globals/globals.h"
#include "core/settings.h"
#include "helper/aes_helper.h"
#include "models/sip/sip_join_model.h"
#include "models/user/session_model.h"
#include "utils/time_ago.h"

#include <QUrl>

namespace chat {

NodeKeys selectedNode()
{
    NodeKeys keys;
    if (const std::shared_ptr<SipJoinModel> join = Globals::sipjoinSelected) {
        keys.hostname = join->hostname;
        keys.key = join->kiv_key;
        keys.iv = join->kiv_iv;
    }
    return keys;
}

QCoro::Task<std::optional<NodeKeys>> ensureKeys()
{
    NodeKeys keys = selectedNode();
    if (keys.hostname.isEmpty())
        co_return std::nullopt;
    if (keys.complete())
        co_return keys;
    const std::shared_ptr<SipJoinModel> join = Globals::sipjoinSelected;
    co_await join->getCvServerKeys(keys.hostname);
    // The fetch fills the record the joins hold under that host name; the selected join is normally that
    // very record, but take the keys from wherever they landed.
    if (const std::shared_ptr<SipJoinModel> record = Globals::sip_joins.value(keys.hostname)) {
        if (record != join && !record->kiv_key.isEmpty() && !record->kiv_iv.isEmpty()) {
            join->kiv_key = record->kiv_key;
            join->kiv_iv = record->kiv_iv;
        }
    }
    keys.key = join->kiv_key;
    keys.iv = join->kiv_iv;
    if (!keys.complete())
        co_return std::nullopt;
    co_return keys;
}

QCoro::Task<http::RawReply> post(NodeKeys node, Json request, QPointer<QObject> owner)
{
    Json envelope = Json::object();
    envelope["data"] = json::s(encryptAES(QString::fromUtf8(json::dump(request)), node.key, node.iv));
    co_return co_await http::post(http::nodeUrl(node.hostname, QStringLiteral("api")), json::dump(envelope),
                                  net::kDefaultTimeLimit, owner, http::resendFor(request));
}

QString avatarAddress(const QString &username)
{
    QString base = DeploymentSettings::current().uploadsUrl.toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (username.isEmpty())
        return base + QStringLiteral("/images/no-image-profile.jpg");
    return base + QStringLiteral("/images/") + QString::fromLatin1(QUrl::toPercentEncoding(username))
        + QStringLiteral(".png");
}

QString timeText(const QString &created, const QDateTime &now)
{
    QDateTime when = QDateTime::fromString(created + QStringLiteral("Z"), Qt::ISODate);
    if (!when.isValid()) {
        QString isoForm = created;
        isoForm.replace(QLatin1Char(' '), QLatin1Char('T'));
        when = QDateTime::fromString(isoForm + QStringLiteral("Z"), Qt::ISODate);
    }
    if (!when.isValid())
        return QString();
    return TimeAgo::timeAgoSinceDateUTC(when, now);
}

QString sessionUser()
{
    return Globals::session ? Globals::session->user.username : QString();
}

} // namespace chat
