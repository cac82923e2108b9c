#include "widgets/user_avatar.h"

#include "core/settings.h"

#include <QUrl>

namespace users {

QString avatarAddress(const QString &username)
{
    QString base = DeploymentSettings::current().uploadsUrl.toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (username.isEmpty())
        return base + QStringLiteral("/images/no-image-profile.jpg");
    // A user name is the node's text: encoded, so it stays one path segment.
    return base + QStringLiteral("/images/") + QString::fromLatin1(QUrl::toPercentEncoding(username)) + QStringLiteral(".png");
}

} // namespace users
