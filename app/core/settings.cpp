/*
 * Builds the deployment settings from an ini file and the environment and keeps one copy for the
 * process. pick() chooses the source of each value; serviceUrl() adds the address check for the
 * service endpoints and notes what it turns down in the same object's refused list. current()
 * loads the copy at first use, reload() replaces it, and reportRefused() prints the notes of
 * whichever copy is in place.
 */
#include "core/settings.h"

#include "core/console.h"
#include "core/secure_address.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <optional>

namespace {

// Empty until current() or reload() first fills it. A later reload() assigns into the same object,
// so a reference from current() then shows the new values.
std::optional<DeploymentSettings> g_current;

QString settingsFilePath()
{
    const QByteArray env = qgetenv("CORVANE_SETTINGS_FILE");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/corvane/settings.ini");
}

QString pick(const QSettings &file, const char *key, const char *envName, const QString &fallback = QString())
{
    // A variable that is set but empty counts as unset, so it cannot blank out a value from the
    // file.
    const QByteArray env = qgetenv(envName);
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    // The fallback applies only when the key is missing from the file; a key present with an empty
    // value gives an empty text.
    return file.value(QLatin1String(key), fallback).toString();
}

// A service address from the settings: kept when it is safe to send to, else left empty and its refusal noted.
QUrl serviceUrl(const QSettings &file, const char *key, const char *envName, QStringList *refused,
                const QString &fallback = QString())
{
    const QString text = pick(file, key, envName, fallback).trimmed();
    // Unset is not a refusal: the address stays empty and no line is added.
    if (text.isEmpty())
        return QUrl();
    const QUrl url(text);
    if (net::isSecureAddress(url))
        return url;
    // The address as given minus any user name and password in it: those are not printed.
    const QUrl shown = QUrl(text).adjusted(QUrl::RemoveUserInfo);
    refused->append(QStringLiteral("⛔ Setting %1 (%2) refused: \"%3\" is not an https address (plain http only to a "
                                   "loopback address such as 127.0.0.1); nothing is sent to it")
                        .arg(QLatin1String(key), QLatin1String(envName), shown.toString()));
    return QUrl();
}

} // namespace

DeploymentSettings DeploymentSettings::load()
{
    const QSettings file(settingsFilePath(), QSettings::IniFormat);
    DeploymentSettings s;
    // Each load starts with a new object and so an empty refused list; refusals from before a
    // reload do not pile up.
    s.centralUrl = serviceUrl(file, "central_url", "CORVANE_CENTRAL_URL", &s.refused);
    s.uploadsUrl = serviceUrl(file, "uploads_url", "CORVANE_UPLOADS_URL", &s.refused);
    s.googleHelperUrl = serviceUrl(file, "google_helper_url", "CORVANE_GOOGLE_HELPER_URL", &s.refused);
    s.appleHelperUrl = serviceUrl(file, "apple_helper_url", "CORVANE_APPLE_HELPER_URL", &s.refused);
    s.appleServiceId = pick(file, "apple_service_id", "CORVANE_APPLE_SERVICE_ID", QStringLiteral("com.lumaro.serviceid"));
    s.stunHost = pick(file, "stun_host", "CORVANE_STUN_HOST", QStringLiteral("stun.l.google.com"));
    s.supportEmailAddress = pick(file, "support_email", "CORVANE_SUPPORT_EMAIL");
    s.frontDeskNumber = pick(file, "front_desk_number", "CORVANE_FRONT_DESK_NUMBER");
    s.ttsServiceAccountFile = pick(file, "tts_service_account", "CORVANE_TTS_SERVICE_ACCOUNT_FILE");
    // The built-in default passes through the same address check as a configured value.
    s.ttsTokenUrl = serviceUrl(file, "tts_token_url", "CORVANE_TTS_TOKEN_URL", &s.refused,
                               QStringLiteral("https://oauth2.googleapis.com/token"));
    s.ttsSynthesisUrl = serviceUrl(file, "tts_synthesis_url", "CORVANE_TTS_SYNTHESIS_URL", &s.refused,
                                   QStringLiteral("https://texttospeech.googleapis.com/v1/text:synthesize"));
    s.caBundlePath = pick(file, "ca_bundle", "CORVANE_CA_BUNDLE");
    s.joinHintHost = pick(file, "join_hint_host", "CORVANE_JOIN_HINT_HOST");
    s.productWebSite = pick(file, "product_web_site", "CORVANE_PRODUCT_WEB_SITE", QStringLiteral("https://corvane.app"));
    s.dashboardHeaderImage = pick(file, "dashboard_header_image", "CORVANE_DASHBOARD_HEADER_IMAGE");
    const QString test = pick(file, "media_test_sources", "CORVANE_MEDIA_TEST_SOURCES");
    // "1" and "true" in any letter case switch it on; any other text, such as "yes", leaves it
    // off.
    s.mediaTestSources = test == QLatin1String("1") || test.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    return s;
}

const DeploymentSettings &DeploymentSettings::current()
{
    if (!g_current)
        g_current = load();
    return *g_current;
}

void DeploymentSettings::reload() { g_current = load(); }

void DeploymentSettings::reportRefused()
{
    for (const QString &line : current().refused)
        consoleLog(line);
}

QList<QSslCertificate> DeploymentSettings::extraCaCertificates() const
{
    if (caBundlePath.isEmpty())
        return {};
    QFile f(caBundlePath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // One bundle may hold several PEM certificates; all that parse are returned.
    return QSslCertificate::fromData(f.readAll(), QSsl::Pem);
}
