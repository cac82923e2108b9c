// Secret writes that the secret store refuses (a locked keyring, a stopped service) are owed, not lost: they
// are tried again when the store says it is back and at the quit, each in its place in the order, so the store
// ends up holding what the run set last (a retried sign-in never undoes a later logout, nor a logout a later
// sign-in). The user hears of it once per spell of refusals, with its kind, and only when what the store
// refused is a sign-in. Against the in-memory store double, whose refusals the table switches on and off.
#include "globals/prefs.h"
#include "platform_doubles.h"
#include "testenv.h"

#include <QTest>

using Failure = platform::SecretStoreFailure;
Q_DECLARE_METATYPE(platform::SecretStoreFailure)

namespace {

const QString kLogin = QStringLiteral("login");
const QString kSession = QStringLiteral("session");

} // namespace

class TestPrefsRetry : public QObject {
    Q_OBJECT

    doubles::MemoryKeyValueStore m_plain;
    doubles::MemorySecretStore m_secrets;

    std::unique_ptr<Preferences> open()
    {
        auto prefs = testenv::await(Preferences::open(&m_plain, &m_secrets));
        return prefs ? std::move(*prefs) : nullptr;
    }

    // A sign-in writes its session, then its token (as the login screen does); a logout clears everything.
    static void signIn(Preferences &prefs, const QString &who)
    {
        prefs.setStringDetached(kSession, QStringLiteral("session-of-") + who);
        prefs.setStringDetached(kLogin, QStringLiteral("token-of-") + who);
    }

    // Runs one step of a row: "refuse" and "accept" switch the store's refusals (without telling anyone),
    // "back" is the store saying it works again, "signin:<who>", "logout", and "quit" (the quit's flush).
    QStringList run(Preferences &prefs, const QString &step)
    {
        QStringList lost;
        if (step == QLatin1String("refuse"))
            m_secrets.failing = true;
        else if (step == QLatin1String("accept"))
            m_secrets.failing = false;
        else if (step == QLatin1String("back"))
            m_secrets.comeBack();
        else if (step.startsWith(QLatin1String("signin:")))
            signIn(prefs, step.mid(7));
        else if (step == QLatin1String("logout"))
            prefs.clearDetached();
        else if (step == QLatin1String("quit"))
            lost = testenv::await(prefs.flushWithin(2000)).value_or(QStringList{QStringLiteral("<timeout>")});
        else
            qFatal("unknown step %s", qPrintable(step));
        testenv::await(prefs.flush());
        return lost;
    }

private Q_SLOTS:
    void init()
    {
        m_plain.values.clear();
        m_secrets = doubles::MemorySecretStore();
        // What an earlier run saved: signed in as "old".
        m_secrets.values.insert(kSession, QStringLiteral("session-of-old"));
        m_secrets.values.insert(kLogin, QStringLiteral("token-of-old"));
    }

    void theStoreEndsWithWhatWasSetLast_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("token");   // what the store holds under "login" at the end ("" for nothing)
        QTest::addColumn<QString>("session");
        QTest::addColumn<QStringList>("lost"); // what the quit reports as not written, where the row quits

        QTest::newRow("a refused sign-in is written once the store is back")
            << QStringList{"refuse", "signin:ann", "back"} << "token-of-ann" << "session-of-ann" << QStringList();
        QTest::newRow("logout and sign-in both refused: the sign-in is written")
            << QStringList{"refuse", "logout", "signin:ann", "back"} << "token-of-ann" << "session-of-ann" << QStringList();
        QTest::newRow("a logout after a refused sign-in: nothing is left")
            << QStringList{"refuse", "signin:ann", "logout", "back"} << "" << "" << QStringList();
        QTest::newRow("a logout that went through is not undone by the refused sign-in before it")
            << QStringList{"refuse", "signin:ann", "accept", "logout", "back"} << "" << "" << QStringList();
        QTest::newRow("a sign-in that went through is not undone by the refused one before it")
            << QStringList{"refuse", "signin:ann", "accept", "signin:bob", "back"} << "token-of-bob" << "session-of-bob" << QStringList();
        QTest::newRow("the later of two refused sign-ins is the one written")
            << QStringList{"refuse", "signin:ann", "signin:bob", "back"} << "token-of-bob" << "session-of-bob" << QStringList();
        QTest::newRow("refused again after coming back: written the next time")
            << QStringList{"refuse", "signin:ann", "back", "refuse", "signin:bob", "back"} << "token-of-bob" << "session-of-bob"
            << QStringList();
        QTest::newRow("the quit writes what is owed though nobody said the store is back")
            << QStringList{"refuse", "signin:ann", "accept", "quit"} << "token-of-ann" << "session-of-ann" << QStringList();
        QTest::newRow("still refused at the quit: the saved state stays, the quit names what is lost")
            << QStringList{"refuse", "signin:ann", "quit"} << "token-of-old" << "session-of-old" << QStringList{"login", "session"};
    }

    void theStoreEndsWithWhatWasSetLast()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, token);
        QFETCH(QString, session);
        QFETCH(QStringList, lost);
        auto prefs = open();
        QVERIFY(prefs && !prefs->secretsUnreadable());
        QStringList reported;
        for (const QString &step : steps)
            reported = run(*prefs, step);
        QCOMPARE(m_secrets.values.value(kLogin), token);
        QCOMPARE(m_secrets.values.value(kSession), session);
        reported.sort();
        QCOMPARE(reported, lost);
        QCOMPARE(prefs->owedSecrets().isEmpty(), !m_secrets.failing);
    }

    void theUserIsToldOncePerSpellWithItsKind_data()
    {
        QTest::addColumn<Failure>("failure");
        QTest::newRow("locked") << Failure::Locked;
        QTest::newRow("stopped") << Failure::Stopped;
        QTest::newRow("other") << Failure::Failed;
    }

    void theUserIsToldOncePerSpellWithItsKind()
    {
        QFETCH(Failure, failure);
        auto prefs = open();
        QList<Failure> told;
        prefs->setSignInNotKeptNotice([&told](Failure f) { told << f; });
        m_secrets.failure = failure;

        // A refused logout alone loses no sign-in: nothing to tell.
        run(*prefs, QStringLiteral("refuse"));
        run(*prefs, QStringLiteral("logout"));
        QVERIFY(told.isEmpty());
        QVERIFY(!prefs->owedSecrets().isEmpty());

        // The sign-in is refused: told once, however many writes are refused after it.
        run(*prefs, QStringLiteral("signin:ann"));
        run(*prefs, QStringLiteral("signin:bob"));
        QCOMPARE(told, QList<Failure>{failure});

        // Everything written: a later spell is told again.
        run(*prefs, QStringLiteral("back"));
        QVERIFY(prefs->owedSecrets().isEmpty());
        run(*prefs, QStringLiteral("refuse"));
        run(*prefs, QStringLiteral("signin:carol"));
        QCOMPARE(told, (QList<Failure>{failure, failure}));
    }

    // After a start that could not read the store, the saved sign-in is kept whatever the run writes, so a
    // store coming back writes nothing of it; once the run has logged out (which erases the saved sign-in),
    // its sign-in is the one that counts and is owed like any other.
    void afterAnUnreadableStartOnlyALogoutTakesTheStoreOver()
    {
        m_secrets.failing = true;
        auto prefs = open();
        QVERIFY(prefs->secretsUnreadable());
        signIn(*prefs, QStringLiteral("ann"));
        testenv::await(prefs->flush());
        QVERIFY(prefs->owedSecrets().isEmpty());
        m_secrets.comeBack();
        testenv::await(prefs->flush());
        QCOMPARE(m_secrets.values.value(kLogin), QStringLiteral("token-of-old"));

        m_secrets.failing = true;
        run(*prefs, QStringLiteral("logout"));
        run(*prefs, QStringLiteral("signin:bob"));
        run(*prefs, QStringLiteral("back"));
        QCOMPARE(m_secrets.values.value(kLogin), QStringLiteral("token-of-bob"));
        QCOMPARE(m_secrets.values.value(kSession), QStringLiteral("session-of-bob"));
    }
};

QTEST_GUILESS_MAIN(TestPrefsRetry)
#include "tst_prefs_retry.moc"
