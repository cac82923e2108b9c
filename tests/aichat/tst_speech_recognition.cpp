// The host's recogniser (GStreamer + PocketSphinx) fed a recording made with espeak-ng through its
// file-source hook: words arrive, then "done"; without the speech model, the plug-in or a source it says
// "not available" and never listens. A stop ends a session at once, also one whose model is still loading.
#include "support/testenv.h"

#include <speech_recognition_gst.h>

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Session {
    QStringList errors;
    QStringList statuses;
    QList<platform::SpeechResult> results;

    platform::SpeechRecognition::ErrorCallback onError()
    {
        return [this](const QString &e) { errors << e; };
    }
    platform::SpeechRecognition::StatusCallback onStatus()
    {
        return [this](const QString &s) { statuses << s; };
    }
    platform::SpeechRecognition::ResultCallback onResult()
    {
        return [this](const platform::SpeechResult &r) { results << r; };
    }
};

} // namespace

class TestSpeechRecognition : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_wav;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty())
            QSKIP("espeak-ng is not installed (scripts/setup.sh installs it)");
        m_wav = m_dir.filePath(QStringLiteral("hello.wav"));
        QCOMPARE(testenv::run(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), m_wav, QStringLiteral("hello world")}), 0);
    }

    void recognisesARecording()
    {
        platform::GstSpeechRecognition::Options options;
        options.testSourceFile = m_wav;
        platform::GstSpeechRecognition recogniser(options);
        if (!recogniser.missingPart().isEmpty())
            QSKIP(qPrintable(QStringLiteral("missing here: ") + recogniser.missingPart()));
        Session s;
        QCOMPARE(testenv::await(recogniser.initialize(s.onError(), s.onStatus())), std::optional<bool>(true));
        recogniser.listen(s.onResult());
        QVERIFY(recogniser.isListening());
        QTRY_VERIFY_WITH_TIMEOUT(s.statuses.contains(QStringLiteral("done")), 60000);
        QVERIFY(!recogniser.isListening());
        QVERIFY2(s.errors.isEmpty(), qPrintable(s.errors.join(QLatin1Char(';'))));
        QCOMPARE(s.statuses, (QStringList{"listening", "notListening", "done"}));
        // The general model does not hear a synthetic voice exactly; that words arrive, a final one last, is
        // what the page relies on.
        QVERIFY(!s.results.isEmpty());
        QVERIFY(s.results.last().final);
        QVERIFY(!s.results.last().words.trimmed().isEmpty());
        for (int i = 0; i + 1 < s.results.size(); ++i)
            QVERIFY(!s.results.at(i).final);

        // A second session on the same recogniser works as the first.
        Session again;
        QVERIFY(*testenv::await(recogniser.initialize(again.onError(), again.onStatus())));
        recogniser.listen(again.onResult());
        QTRY_VERIFY_WITH_TIMEOUT(again.statuses.contains(QStringLiteral("done")), 60000);
        QVERIFY(!again.results.isEmpty());
    }

    void notAvailable_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("missing");
        QTest::newRow("no speech model") << "/nonexistent/pocketsphinx/model" << "wav" << "the speech model";
        QTest::newRow("no source") << "" << "/nonexistent/input.wav" << "the test source file";
    }
    void notAvailable()
    {
        QFETCH(QString, model);
        QFETCH(QString, source);
        QFETCH(QString, missing);
        platform::GstSpeechRecognition::Options options;
        if (!model.isEmpty())
            options.modelDirectory = model;
        options.testSourceFile = source == QLatin1String("wav") ? m_wav : source;
        platform::GstSpeechRecognition recogniser(options);
        QCOMPARE(recogniser.missingPart(), missing);
        Session s;
        QCOMPARE(testenv::await(recogniser.initialize(s.onError(), s.onStatus())), std::optional<bool>(false));
        QTRY_COMPARE(s.errors, QStringList{"not available"});
        recogniser.listen(s.onResult());
        QVERIFY(!recogniser.isListening());
        QTRY_COMPARE(s.errors.size(), 2);
        QCOMPARE(s.errors.last(), QStringLiteral("not available"));
        QVERIFY(s.statuses.isEmpty());
    }

    // A session stopped while its model loads ends there: no result, no second "done", and the recogniser
    // can listen again.
    void stopWhileStarting()
    {
        platform::GstSpeechRecognition::Options options;
        options.testSourceFile = m_wav;
        platform::GstSpeechRecognition recogniser(options);
        if (!recogniser.missingPart().isEmpty())
            QSKIP(qPrintable(QStringLiteral("missing here: ") + recogniser.missingPart()));
        Session s;
        QVERIFY(*testenv::await(recogniser.initialize(s.onError(), s.onStatus())));
        recogniser.listen(s.onResult());
        recogniser.stop();
        QVERIFY(!recogniser.isListening());
        QTRY_COMPARE(s.statuses, (QStringList{"listening", "notListening", "done"}));
        // Whatever the stopped pipeline still says is dropped.
        testenv::nothingMoreWithin(3000);
        QVERIFY(s.results.isEmpty());
        QCOMPARE(s.statuses.count(QStringLiteral("done")), 1);
        recogniser.stop(); // nothing to stop: nothing happens
        testenv::nothingMoreWithin(50);
        QCOMPARE(s.statuses.count(QStringLiteral("done")), 1);
    }
};

QTEST_GUILESS_MAIN(TestSpeechRecognition)
#include "tst_speech_recognition.moc"
