// The bus message form and delivery: what every screen and service relies on to talk to each other.
#include "core/bus.h"
#include "globals/globals.h"
#include "support/testenv.h"

#include <QTest>

// Checks the bus text form from both ends, then how channels deliver it. The parse rows feed
// hand-written messages to bus::parse, and the round trip feeds it what bus::message built, so a
// change to the escaping on one side alone shows up here. The delivery tests post to a channel
// first and let the event loop run afterwards, because listeners are called only on a later turn.
class TestBus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("action");

        QTest::newRow("hash ends the message") << "action=a&k=v#&k=w" << "k" << "v" << "a";
        QTest::newRow("piece without =") << "action=a&flag" << "flag" << "" << "a";
        QTest::newRow("= inside a value") << "action=a&k=x=y" << "k" << "x=y" << "a";
        QTest::newRow("percent decoding") << "action=a&k=%41b" << "k" << "Ab" << "a";
        // Two escaped bytes make one character, so the bytes have to be joined before they are
        // decoded as UTF-8.
        QTest::newRow("utf-8 bytes") << "action=a&k=%C3%A9" << "k" << QString::fromUtf8("\xC3\xA9") << "a";
        QTest::newRow("later duplicate wins") << "action=a&k=1&k=2" << "k" << "2" << "a";
        // With no action key, bus::action gives the text "null", not an empty string.
        QTest::newRow("no action") << "k=v" << "k" << "v" << "null";
        QTest::newRow("piece starting with = ignored") << "action=a&=v&k=w" << "k" << "w" << "a";
        QTest::newRow("raw plus reads as space") << "action=a&k=+1" << "k" << " 1" << "a";
        QTest::newRow("text null stays text") << "action=join&exten_num=null" << "exten_num" << "null" << "join";
    }

    void parse()
    {
        QFETCH(QString, message);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QFETCH(QString, action);
        const auto params = bus::parse(message);
        // Needed for the row "piece without =": it expects an empty value, which a lookup of a
        // missing key would give as well.
        QVERIFY(params.contains(key));
        QCOMPARE(params.value(key), expected);
        QCOMPARE(bus::action(params), action);
    }

    void builtMessagesRoundTrip_data()
    {
        QTest::addColumn<QString>("value");
        // The plus must leave bus::message escaped: a raw one would come back as a space, as the
        // parse rows show.
        QTest::newRow("plus") << "+1 (234) 5";
        QTest::newRow("ampersand") << "a&b=c";
        QTest::newRow("hash") << "x#y";
        QTest::newRow("percent") << "100%";
        QTest::newRow("non-ascii") << QString::fromUtf8("J\xC3\xBCrgen");
    }

    void builtMessagesRoundTrip()
    {
        QFETCH(QString, value);
        const QString text = bus::message(QStringLiteral("outgoing"), {{QStringLiteral("callid"), value}, {QStringLiteral("uuid"), QStringLiteral("u1")}});
        // The action comes first and the pairs keep the order they were given in.
        QVERIFY(text.startsWith(QLatin1String("action=outgoing&callid=")));
        const auto params = bus::parse(text);
        QCOMPARE(params.value(QStringLiteral("callid")), value);
        QCOMPARE(params.value(QStringLiteral("uuid")), QStringLiteral("u1"));
        QCOMPARE(bus::action(params), QStringLiteral("outgoing"));
    }

    void deliveryIsAsynchronousAndOrdered()
    {
        BroadcastChannel &channel = *Globals::app().homeStreamController;
        QStringList first, second;
        Subscription a = channel.listen([&](const QString &m) { first << m; });
        Subscription b = channel.listen([&](const QString &m) { second << m; });
        channel.add(QStringLiteral("action=one"));
        channel.add(QStringLiteral("action=two"));
        // Nothing is delivered while the poster still runs.
        QVERIFY(first.isEmpty());
        QVERIFY(second.isEmpty());
        QTRY_COMPARE(first, QStringList({QStringLiteral("action=one"), QStringLiteral("action=two")}));
        // Waits on its own, so the test does not depend on which listener is served first.
        QTRY_COMPARE(second, first);
    }

    void listenersSubscribedLaterOrCancelledMissTheMessage()
    {
        BroadcastChannel &channel = *Globals::app().mainStreamController;
        QStringList early, late, cancelled;
        Subscription e = channel.listen([&](const QString &m) { early << m; });
        Subscription c = channel.listen([&](const QString &m) { cancelled << m; });
        channel.add(QStringLiteral("action=x"));
        // Subscribed after the post but before delivery, so the listeners that count are those
        // present when add is called.
        Subscription l = channel.listen([&](const QString &m) { late << m; });
        // Cancelling also stops a message that was already posted but not yet delivered.
        c.cancel();
        // Once the early listener has its message, delivery has run, and the empty lists below
        // mean something.
        QTRY_COMPARE(early.size(), 1);
        testenv::nothingMoreWithin(20);
        QVERIFY(late.isEmpty());
        QVERIFY(cancelled.isEmpty());
    }

    void postingWithoutListenersDropsTheMessage()
    {
        BroadcastChannel channel(QStringLiteral("lonely"));
        channel.add(QStringLiteral("action=nobody"));
        QStringList got;
        auto s = std::make_shared<BroadcastChannel>(QStringLiteral("later"));
        // This listener sits on a second channel, made after the post, so the message must not
        // cross from one channel to another.
        Subscription sub = s->listen([&](const QString &m) { got << m; });
        testenv::nothingMoreWithin(20);
        QVERIFY(got.isEmpty());
    }
};

// Queued delivery needs an event loop but no GUI, so a core application is enough.
QTEST_GUILESS_MAIN(TestBus)
#include "tst_bus.moc"
