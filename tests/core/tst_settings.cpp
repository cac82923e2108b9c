// The deployment settings' service addresses: https is kept, plain http only to a loopback address literal;
// anything else is refused whether it came from the settings file or the environment, left empty so that
// nothing can be sent to it, and named by its setting in one start-up line (without a password in it).
#include "support/capture.h"

#include "core/settings.h"

#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Setting {
    const char *key;
    const char *env;
    QUrl DeploymentSettings::*field;
};

const Setting kSettings[] = {
    {"central_url", "CORVANE_CENTRAL_URL", &DeploymentSettings::centralUrl},
    {"uploads_url", "CORVANE_UPLOADS_URL", &DeploymentSettings::uploadsUrl},
    {"google_helper_url", "CORVANE_GOOGLE_HELPER_URL", &DeploymentSettings::googleHelperUrl},
    {"apple_helper_url", "CORVANE_APPLE_HELPER_URL", &DeploymentSettings::appleHelperUrl},
    {"tts_token_url", "CORVANE_TTS_TOKEN_URL", &DeploymentSettings::ttsTokenUrl},
    {"tts_synthesis_url", "CORVANE_TTS_SYNTHESIS_URL", &DeploymentSettings::ttsSynthesisUrl},
};

const Setting *settingOf(const QString &key)
{
    for (const Setting &s : kSettings)
        if (key == QLatin1String(s.key))
            return &s;
    return nullptr;
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString settingsFile() const { return m_dir.filePath(QStringLiteral("settings.ini")); }

private Q_SLOTS:
    void init()
    {
        QFile::remove(settingsFile());
        qputenv("CORVANE_SETTINGS_FILE", settingsFile().toLocal8Bit());
        for (const Setting &s : kSettings)
            qunsetenv(s.env);
    }

    void cleanupTestCase()
    {
        qunsetenv("CORVANE_SETTINGS_FILE");
        DeploymentSettings::reload();
    }

    void serviceAddresses_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("fromFile");
        QTest::addColumn<bool>("kept");

        QTest::newRow("central, http to a name, environment") << "central_url" << "http://central.example" << false << false;
        QTest::newRow("central, http to a name, file") << "central_url" << "http://central.example/api" << true << false;
        QTest::newRow("central, http to localhost (a name)") << "central_url" << "http://localhost:8080" << false << false;
        QTest::newRow("central, https with a password in it") << "central_url" << "https://carol:secret@central.example" << true << false;
        QTest::newRow("central, no scheme") << "central_url" << "central.example" << false << false;
        QTest::newRow("uploads, http to a name") << "uploads_url" << "http://uploads.example/" << true << false;
        QTest::newRow("Google helper, another scheme") << "google_helper_url" << "ftp://127.0.0.1/" << false << false;
        QTest::newRow("Apple helper, http to a name") << "apple_helper_url" << "http://helper.example" << true << false;
        QTest::newRow("speech token, http to a name") << "tts_token_url" << "http://oauth2.example/token" << false << false;
        QTest::newRow("speech synthesis, http to a name") << "tts_synthesis_url" << "http://tts.example/v1" << true << false;

        QTest::newRow("central, https") << "central_url" << "https://central.example/base" << true << true;
        QTest::newRow("uploads, http to 127.0.0.1") << "uploads_url" << "http://127.0.0.1:8080" << false << true;
        QTest::newRow("central, http to another loopback address") << "central_url" << "http://127.0.0.5:9000" << false << true;
        QTest::newRow("Google helper, http to ::1") << "google_helper_url" << "http://[::1]:8000" << true << true;
        QTest::newRow("speech token, https") << "tts_token_url" << "https://oauth2.example/token" << false << true;
    }

    void serviceAddresses()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, fromFile);
        QFETCH(bool, kept);
        const Setting *setting = settingOf(key);
        QVERIFY(setting);
        if (fromFile) {
            QSettings file(settingsFile(), QSettings::IniFormat);
            file.setValue(QLatin1String(setting->key), value);
            file.sync();
        } else {
            qputenv(setting->env, value.toLocal8Bit());
        }
        const DeploymentSettings s = DeploymentSettings::load();
        const QUrl &url = s.*(setting->field);
        if (kept) {
            QCOMPARE(url, QUrl(value));
            QVERIFY(s.refused.isEmpty());
            return;
        }
        QVERIFY(url.isEmpty());
        QCOMPARE(s.refused.size(), 1);
        const QString line = s.refused.first();
        QVERIFY2(line.contains(QLatin1String(setting->key)) && line.contains(QLatin1String(setting->env)), qPrintable(line));
        QVERIFY2(!line.contains(QLatin1String("secret")), qPrintable(line));
    }

    // Unset is not refused: nothing to report. The speech endpoints fall back to their public https defaults.
    void unsetAddressesAreNotReported()
    {
        const DeploymentSettings s = DeploymentSettings::load();
        QVERIFY(s.refused.isEmpty());
        QVERIFY(s.centralUrl.isEmpty());
        QCOMPARE(s.ttsTokenUrl.scheme(), QStringLiteral("https"));
        QCOMPARE(s.ttsSynthesisUrl.scheme(), QStringLiteral("https"));
    }

    // Each refusal is one console line at start, whatever else is refused.
    void refusalsAreReportedOnce()
    {
        qputenv("CORVANE_CENTRAL_URL", "http://central.example");
        qputenv("CORVANE_UPLOADS_URL", "http://uploads.example");
        qputenv("CORVANE_GOOGLE_HELPER_URL", "https://helper.example");
        DeploymentSettings::reload();
        const auto restore = qScopeGuard([] {
            for (const Setting &s : kSettings)
                qunsetenv(s.env);
            DeploymentSettings::reload();
        });
        testenv::ConsoleCapture console;
        DeploymentSettings::reportRefused();
        QCOMPARE(console.lines().size(), 2);
        QCOMPARE(console.count(QStringLiteral("Setting central_url (CORVANE_CENTRAL_URL) refused")), 1);
        QCOMPARE(console.count(QStringLiteral("Setting uploads_url (CORVANE_UPLOADS_URL) refused")), 1);
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
