// The real program in a real window (Xvfb): it starts, paints the landing screen, and Ctrl+Q ends it with
// exit code 0. A screenshot is kept in the build folder for people to look at. A refused service address in
// the settings is named once at start; a missing or broken app library is named with the loader's reason.
#include "testenv.h"
#include "xvfb.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QUuid>

class TestHostProgram : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsPaintsAndQuitsOnCtrlQ()
    {
        testenv::Xvfb x;
        QVERIFY2(x.start(), "Xvfb did not start");
        QTemporaryDir scratch;
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), x.display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("CORVANE_REPORT_FIRST_PAINT"), QStringLiteral("1"));
        env.insert(QStringLiteral("CORVANE_SETTINGS_FILE"), scratch.filePath(QStringLiteral("settings.ini")));
        env.insert(QStringLiteral("CORVANE_PREFERENCES_FILE"), scratch.filePath(QStringLiteral("prefs.ini")));
        env.insert(QStringLiteral("CORVANE_KEYCHAIN_SERVICE"), QStringLiteral("corvane-host-") + QUuid::createUuid().toString(QUuid::Id128));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), scratch.filePath(QStringLiteral("cache")));
        const QString registry = scratch.filePath(QStringLiteral("gst-registry.bin"));
        env.insert(QStringLiteral("GST_REGISTRY"), registry);
        // Nothing listens there: the splash picture simply stays empty.
        env.insert(QStringLiteral("CORVANE_UPLOADS_URL"), QStringLiteral("https://127.0.0.1:9"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::SeparateChannels);
        program.start(testenv::binaryDir() + QStringLiteral("/bin/corvane"), {});
        QVERIFY(program.waitForStarted(5000));

        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += program.readAllStandardOutput()).contains("corvane: first paint"), 20000);

        QByteArray ids;
        QCOMPARE(x.run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                                  QStringLiteral("--name"), QStringLiteral("^corvane$")}, &ids), 0);
        const QString window = QString::fromLatin1(ids).split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0);
        QVERIFY(!window.isEmpty());
        QTest::qWait(300); // let the first frame settle for the picture
        QVERIFY(x.screenshot(testenv::binaryDir() + QStringLiteral("/screenshots/landing.png")));

        // After the first paint the warm start loads the media services' module and the call's GStreamer
        // plugins in a child of its own, which writes GStreamer's registry; the program itself maps none of
        // them until a call needs them.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(registry).size() > 0, 60000);
        const auto mapped = [&] {
            QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
            return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
        };
        QVERIFY(!mapped().isEmpty());
        for (const char *library : {"libcorvane_media_services.so", "gstreamer-1.0/libgstwebrtc.so", "libgstreamer-1.0.so", "libQt6Multimedia.so"})
            QVERIFY2(!mapped().contains(library), library);

        QCOMPARE(x.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}), 0);
        QCOMPARE(x.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+q")}), 0);
        if (!program.waitForFinished(15000)) {
            QByteArray all;
            x.run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QString()}, &all);
            for (const QByteArray &id : all.split('\n')) {
                QByteArray name;
                if (!id.isEmpty() && x.run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), QString::fromLatin1(id)}, &name) == 0)
                    qWarning("window %s: %s", id.constData(), name.trimmed().constData());
            }
            QFAIL("the program did not quit on Ctrl+Q");
        }
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    // The program itself needs none of the media libraries to start: the dynamic loader maps them only when
    // the media services' module is loaded. Nor Qt Network or the keychain library, which come with the network
    // services' module, mapped off the UI thread.
    void programLinksNoMediaLibrary_data()
    {
        QTest::addColumn<QString>("library");
        for (const char *library : {"libgstreamer-1.0.so", "libgstwebrtc-1.0.so", "libnice.so", "libQt6Multimedia.so", "libQt6Positioning.so",
                                    "libQt6Network.so", "libqt6keychain.so"})
            QTest::newRow(library) << QString::fromLatin1(library);
    }

    void programLinksNoMediaLibrary()
    {
        QFETCH(QString, library);
        QProcess readelf;
        readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), testenv::binaryDir() + QStringLiteral("/bin/corvane")});
        QVERIFY(readelf.waitForFinished(10000));
        const QByteArray dynamic = readelf.readAllStandardOutput();
        QVERIFY(dynamic.contains("(NEEDED)") && dynamic.contains("libQt6Widgets.so"));
        QVERIFY2(!dynamic.contains(library.toLatin1()), dynamic.constData());
    }

    // The program loads its app library and its network services' module from its own folder only; without a
    // usable one there it says which file and why, and ends with exit code 2 instead of showing an empty
    // window. (Both are mapped ahead of time on a thread of its own, which must not hide the loader's error.)
    void missingOrBrokenAppLibraryIsReported_data()
    {
        QTest::addColumn<QString>("name"); // the file missing or broken; the other is the build's
        QTest::addColumn<QByteArray>("library"); // what that file beside the program holds; empty: none
        QTest::addColumn<QByteArray>("reason");
        QTest::addColumn<QByteArray>("consequence");
        const QString app = QStringLiteral("libcorvane_app.so");
        const QString net = QStringLiteral("libcorvane_net_services.so");
        const QByteArray notElf = QByteArrayLiteral("not an ELF file\n");
        QTest::newRow("missing") << app << QByteArray() << QByteArrayLiteral("No such file") << QByteArray();
        QTest::newRow("not a library") << app << notElf << QByteArrayLiteral("file too short") << QByteArray();
        QTest::newRow("network services missing") << net << QByteArray() << QByteArrayLiteral("No such file")
                                                  << QByteArrayLiteral("corvane: missing platform service ");
        QTest::newRow("network services not a library") << net << notElf << QByteArrayLiteral("file too short")
                                                        << QByteArrayLiteral("corvane: missing platform service ");
    }

    void missingOrBrokenAppLibraryIsReported()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, library);
        QFETCH(QByteArray, reason);
        QFETCH(QByteArray, consequence);
        QTemporaryDir scratch;
        const QString program = scratch.filePath(QStringLiteral("corvane"));
        QVERIFY(QFile::copy(testenv::binaryDir() + QStringLiteral("/bin/corvane"), program));
        for (const QString &other : {QStringLiteral("libcorvane_app.so"), QStringLiteral("libcorvane_net_services.so")}) {
            if (other != name)
                QVERIFY(QFile::copy(testenv::binaryDir() + QStringLiteral("/bin/") + other, scratch.filePath(other)));
        }
        if (!library.isEmpty()) {
            QFile file(scratch.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(library);
        }
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("CORVANE_SETTINGS_FILE"), scratch.filePath(QStringLiteral("settings.ini")));
        env.insert(QStringLiteral("CORVANE_PREFERENCES_FILE"), scratch.filePath(QStringLiteral("prefs.ini")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), scratch.filePath(QStringLiteral("cache")));
        run.setProcessEnvironment(env);
        run.start(program, {});
        QVERIFY(run.waitForFinished(20000));
        const QByteArray err = run.readAllStandardError();
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 2);
        QVERIFY2(err.contains("corvane: cannot load " + QFile::encodeName(scratch.filePath(name))), err.constData());
        QVERIFY2(err.contains(reason), err.constData());
        QVERIFY2(err.contains(consequence), err.constData());
    }

    // A service address that is not https (nor plain http to this machine) is named once at start, with its
    // setting; an allowed one is not mentioned.
    void refusedServiceAddressIsReportedOnceAtStart()
    {
        QTemporaryDir scratch;
        const QString settings = scratch.filePath(QStringLiteral("settings.ini"));
        {
            QFile file(settings);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[General]\ncentral_url=http://central.example\nuploads_url=http://127.0.0.1:9\n");
        }
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *set : {"CORVANE_CENTRAL_URL", "CORVANE_UPLOADS_URL"})
            env.remove(QString::fromLatin1(set));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("CORVANE_REPORT_FIRST_PAINT"), QStringLiteral("1"));
        env.insert(QStringLiteral("CORVANE_SETTINGS_FILE"), settings);
        env.insert(QStringLiteral("CORVANE_PREFERENCES_FILE"), scratch.filePath(QStringLiteral("prefs.ini")));
        env.insert(QStringLiteral("CORVANE_KEYCHAIN_SERVICE"), QStringLiteral("corvane-host-") + QUuid::createUuid().toString(QUuid::Id128));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), scratch.filePath(QStringLiteral("cache")));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(testenv::binaryDir() + QStringLiteral("/bin/corvane"), {});
        QVERIFY(program.waitForStarted(5000));
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += program.readAll()).contains("corvane: first paint"), 20000);
        testenv::nothingMoreWithin(300); // what the start prints after its first paint has its time
        out += program.readAll();
        program.kill();
        program.waitForFinished(5000);
        QCOMPARE(out.count("Setting central_url (CORVANE_CENTRAL_URL) refused"), 1);
        QVERIFY2(out.contains("http://central.example"), out.constData());
        QCOMPARE(out.count("Setting uploads_url"), 0);
    }
};

QTEST_GUILESS_MAIN(TestHostProgram)
#include "tst_host_program.moc"
