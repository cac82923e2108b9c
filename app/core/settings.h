#pragma once
// Deployment settings: the addresses and texts that differ between installations. They come from one
// settings file in the user's configuration folder ("settings.ini" under ~/.config/corvane, or the file named
// by CORVANE_SETTINGS_FILE), and every value can be overridden from the environment (for tests and packaging).
//
//   key in the file        environment                        meaning
//   central_url            CORVANE_CENTRAL_URL                central service base, e.g. https://central.example
//   uploads_url            CORVANE_UPLOADS_URL                uploads service base (avatars, splash)
//   google_helper_url      CORVANE_GOOGLE_HELPER_URL          Google sign-in helper server
//   apple_helper_url       CORVANE_APPLE_HELPER_URL           Sign in with Apple helper server
//   apple_service_id       CORVANE_APPLE_SERVICE_ID           Sign in with Apple service identifier ("client_id")
//   stun_host              CORVANE_STUN_HOST                  public STUN host (port 19302)
//   support_email          CORVANE_SUPPORT_EMAIL              supportEmailAddress
//   front_desk_number      CORVANE_FRONT_DESK_NUMBER          frontDeskNumber
//   tts_service_account    CORVANE_TTS_SERVICE_ACCOUNT_FILE   ttsServiceAccountFile (owner-only readable)
//   tts_token_url          CORVANE_TTS_TOKEN_URL              OAuth token endpoint of the speech service
//   tts_synthesis_url      CORVANE_TTS_SYNTHESIS_URL          its synthesize endpoint
//   ca_bundle              CORVANE_CA_BUNDLE                  extra trusted CAs (PEM) for servers with a private CA
//   join_hint_host         CORVANE_JOIN_HINT_HOST             example host name in the join-request hint
//   product_web_site       CORVANE_PRODUCT_WEB_SITE           the product's web site (a node without a home page)
//   media_test_sources     CORVANE_MEDIA_TEST_SOURCES         1: tones and a test picture instead of devices
//   dashboard_header_image CORVANE_DASHBOARD_HEADER_IMAGE     the booking dashboard's header photo (none: a plain fill)
//
// The service addresses (central, uploads, the two sign-in helpers, the two speech endpoints) carry the
// password, the session and keys: each must be https, or plain http to a loopback address literal (a service
// on this machine: the tests, the demo). Any other value is refused: the address is left empty, so nothing is
// ever sent to it, and the refusal is kept in `refused` for the start-up to report.

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>

class DeploymentSettings {
public:
    QUrl centralUrl;
    QUrl uploadsUrl;
    QUrl googleHelperUrl;
    QUrl appleHelperUrl;
    QString appleServiceId;
    QString stunHost;
    QString supportEmailAddress;
    QString frontDeskNumber;
    QString ttsServiceAccountFile;
    QUrl ttsTokenUrl;
    QUrl ttsSynthesisUrl;
    QString caBundlePath;
    QString joinHintHost;
    QString productWebSite;
    bool mediaTestSources = false;
    QString dashboardHeaderImage;

    // One line per refused service address, naming its setting (see the top of this file); empty when all are
    // usable or unset.
    QStringList refused;

    // The extra CA certificates of caBundlePath (empty when none or unreadable).
    QList<QSslCertificate> extraCaCertificates() const;

    static DeploymentSettings load();
    // The settings of this process (loaded at first use; reload() re-reads file and environment).
    static const DeploymentSettings &current();
    static void reload();
    // Prints the refusals of current() to the console; the start-up calls it once.
    static void reportRefused();
};
