/*
 * Swaps the path of the uploads address for that of a sample picture, keeping scheme, host and
 * port, or gives an empty string when the address is invalid or has no host.
 */
#include "kit/dummy_data/sample_photo.h"

#include "core/settings.h"

#include <QUrl>

namespace kit {

std::string samplePhoto(const char *name)
{
    const QUrl uploads = DeploymentSettings::current().uploadsUrl;
    if (!uploads.isValid() || uploads.host().isEmpty())
        return {};
    QUrl url = uploads;
    url.setPath(QStringLiteral("/images/samples/%1.jpg").arg(QString::fromLatin1(name)));
    return url.toString().toStdString();
}

} // namespace kit
