// Sleep prevention against a stand-in of the desktop's inhibitor on the private session bus: one inhibition
// per process, released by allowSleep and at quit, and failures that are logged instead of thrown.
#include "support/testenv.h"

#include "core/logger.h"
#include "utils/sleep_manager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMetaMethod>
#include <QTest>

// org.freedesktop.ScreenSaver as the desktops offer it: Inhibit gives a cookie, UnInhibit takes it back.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    // Unconnected until initTestCase assigns the real one. Errors and held answers are sent
    // through it by hand, so it has to be the connection this object is registered on.
    QDBusConnection connection{QString()};
    int inhibits = 0;
    // Keeps every cookie handed back, in order and with repeats, so a double release shows here.
    // In the set below it would not.
    QList<uint> released;
    QSet<uint> active;
    QStringList applications;
    bool refuse = false;
    bool holdReplies = false;
    QList<QDBusMessage> heldCalls;
    // Not reset between tests, so a cookie from an earlier test is not given out again in a later
    // one.
    uint nextCookie = 100;

    // Grants the calls that Inhibit put aside, oldest first: with nextCookie at 100, two held
    // calls get 100 and 101.
    void answerHeld()
    {
        for (const QDBusMessage &call : std::as_const(heldCalls)) {
            const uint cookie = nextCookie++;
            active.insert(cookie);
            // fromValue keeps the type uint, which D-Bus sends as the unsigned number that Inhibit
            // declares as its result.
            connection.send(call.createReply(QVariant::fromValue(cookie)));
        }
        heldCalls.clear();
    }

public Q_SLOTS:
    // Qt fills in the last parameter with the call itself; it is no D-Bus argument, so callers
    // pass just the two strings. The call is counted before the choice of answer, so refused and
    // held ones count too.
    uint Inhibit(const QString &application, const QString &reason, const QDBusMessage &message)
    {
        Q_UNUSED(reason);
        ++inhibits;
        applications << application;
        if (refuse) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                                     QStringLiteral("inhibiting is not allowed here")));
            return 0;
        }
        if (holdReplies) {
            // Tells Qt not to send the return value as the answer. Without it the caller would get
            // the 0 below at once and there would be nothing left to hold.
            message.setDelayedReply(true);
            heldCalls << message;
            return 0;
        }
        const uint cookie = nextCookie++;
        active.insert(cookie);
        return cookie;
    }

    void UnInhibit(uint cookie)
    {
        released << cookie;
        active.remove(cookie);
    }
};

class TestSleepManager : public QObject {
    Q_OBJECT

    FakeScreenSaver m_fake;
    // Carries the process id, so that test runs at the same time on one bus do not claim the same
    // name.
    QString m_service;

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips all the tests of the class.
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a D-Bus session bus (run under scripts/with-test-services.sh)");
        m_service = QStringLiteral("org.corvane.test.ScreenSaver.p%1").arg(QCoreApplication::applicationPid());
        m_fake.connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-screensaver"));
        QVERIFY(m_fake.connection.isConnected());
        QVERIFY(m_fake.connection.registerService(m_service));
        // Inhibit and UnInhibit are plain slots, so they are exported as such; the interface name
        // comes from the class info.
        QVERIFY(m_fake.connection.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &m_fake,
                                                 QDBusConnection::ExportAllSlots));
        qputenv("CORVANE_SCREENSAVER_SERVICE", m_service.toUtf8());
    }

    void init()
    {
        // The inhibition belongs to the process and outlives a test. Its release travels over the
        // bus, so the wait comes before the lists are cleared; a late UnInhibit would otherwise
        // count for the next test.
        allowSleep();
        QTRY_VERIFY(m_fake.active.isEmpty());
        m_fake.inhibits = 0;
        m_fake.released.clear();
        m_fake.applications.clear();
        m_fake.refuse = false;
        m_fake.holdReplies = false;
        qputenv("CORVANE_SCREENSAVER_SERVICE", m_service.toUtf8());
        Logger::clear();
    }

    void takenOnceAndReleasedAtLogout()
    {
        QVERIFY(testenv::await(preventSleep()));
        QVERIFY(isSleepPrevented());
        QCOMPARE(m_fake.inhibits, 1);
        QCOMPARE(m_fake.applications, QStringList{QStringLiteral("corvane")});
        const uint cookie = *m_fake.active.begin();

        // The hub runs its start-up again after every join: still one inhibition.
        QVERIFY(testenv::await(preventSleep()));
        QCOMPARE(m_fake.inhibits, 1);
        QCOMPARE(m_fake.active.size(), 1);

        allowSleep();
        QVERIFY(!isSleepPrevented());
        // The manager's own state changes at once, but the release reaches the fake only through
        // the event loop, hence the wait.
        QTRY_COMPARE(m_fake.released, QList<uint>{cookie});
        QVERIFY(m_fake.active.isEmpty());
        allowSleep();
        // With nothing held, the second allowSleep must send nothing; a stray call gets 100 ms to
        // show up.
        testenv::nothingMoreWithin(100);
        QCOMPARE(m_fake.released.size(), 1);

        // The next sign-in takes it again.
        QVERIFY(testenv::await(preventSleep()));
        QCOMPARE(m_fake.inhibits, 2);
        QVERIFY(isSleepPrevented());
    }

    void failuresAreLoggedNotThrown_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("the desktop refuses") << true;
        QTest::newRow("no inhibitor on the bus") << false;
    }

    void failuresAreLoggedNotThrown()
    {
        QFETCH(bool, refused);
        if (refused)
            m_fake.refuse = true;
        else
            qputenv("CORVANE_SCREENSAVER_SERVICE", "org.corvane.test.NobodyHere");
        // The await ends normally in both rows, whether the error comes from the fake or from a
        // bus that knows no such service.
        QVERIFY(testenv::await(preventSleep()));
        QVERIFY(!isSleepPrevented());
        QCOMPARE(Logger::logs().size(), 1);
        QCOMPARE(Logger::logs().first().level, 2);
        QVERIFY(Logger::logs().first().message.startsWith(QLatin1String("preventSleep: ")));
        // A failure does not use up the one inhibition: the next start-up tries again.
        qputenv("CORVANE_SCREENSAVER_SERVICE", m_service.toUtf8());
        m_fake.refuse = false;
        QVERIFY(testenv::await(preventSleep()));
        QVERIFY(isSleepPrevented());
    }

    // A logout while the desktop is still answering: what it grants is handed back at once.
    void logoutWhileAsking()
    {
        m_fake.holdReplies = true;
        bool done = false;
        // The flag is a parameter and not a capture: parameters are copied into the coroutine's
        // frame, while the lambda object is gone at the end of this statement, with the coroutine
        // still suspended.
        auto task = [](bool *flag) -> QCoro::Task<void> {
            co_await preventSleep();
            *flag = true;
        }(&done);
        QTRY_COMPARE(m_fake.heldCalls.size(), 1);
        // No cookie has arrived yet, so there is nothing to hand back at this point. The release
        // can follow only when the grant comes in.
        allowSleep();
        m_fake.answerHeld();
        QTRY_VERIFY(done);
        QVERIFY(!isSleepPrevented());
        QTRY_COMPARE(m_fake.released.size(), 1);
        QVERIFY(m_fake.active.isEmpty());
    }

    // A logout and a new sign-in while the desktop is still answering: the inhibition is kept.
    void signInAgainWhileAsking()
    {
        m_fake.holdReplies = true;
        bool done = false;
        auto task = [](bool *flag) -> QCoro::Task<void> {
            co_await preventSleep();
            *flag = true;
        }(&done);
        QTRY_COMPARE(m_fake.heldCalls.size(), 1);
        allowSleep();
        // Finishes although the first call is still unanswered, and sends no second Inhibit: the
        // count below stays at 1 and the one grant serves both.
        QVERIFY(testenv::await(preventSleep()));
        m_fake.answerHeld();
        QTRY_VERIFY(done);
        QVERIFY(isSleepPrevented());
        QCOMPARE(m_fake.inhibits, 1);
        testenv::nothingMoreWithin(100);
        QVERIFY(m_fake.released.isEmpty());
    }

    void releasedWhenTheApplicationQuits()
    {
        QVERIFY(testenv::await(preventSleep()));
        QVERIFY(isSleepPrevented());
        // What QCoreApplication::exec() emits on its way out.
        QMetaMethod::fromSignal(&QCoreApplication::aboutToQuit).invoke(QCoreApplication::instance(), Qt::DirectConnection);
        // aboutToQuit is a private signal that other classes cannot emit, so it was invoked
        // through the meta-object. The direct connection runs the invocation before this line.
        QVERIFY(!isSleepPrevented());
        QTRY_COMPARE(m_fake.released.size(), 1);
        QVERIFY(m_fake.active.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSleepManager)
#include "tst_sleep_manager.moc"
