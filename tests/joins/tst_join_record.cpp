// The join record without a network: its JSON forms, the stored joins in secure storage, the selection that
// is saved and restored, and the accessors over the accounts of a node.
#include "join_test_util.h"

#include "models/myContact/cv_user_model.h"

#include <QTest>

using jt::dump;

// Drives SipJoinModel through the shared state in Globals: a test files records with joinOf, sets
// accounts or preferences, calls the model and compares the outcome, mostly as exact text. The
// JSON tests come first, because the stored form checked after them is built from toJson. The
// storage and selection tests then write through the model or Globals::prefs and read back through
// m_app. Since records are shared pointers, what a test changes after filing is also what the
// model saves, and some tests compare pointers to tell the filed record from a copy.
class TestJoinRecord : public QObject {
    Q_OBJECT

    jt::AppState m_app;
    // Lives from initTestCase to cleanupTestCase, so one set of agents serves the whole run while
    // m_app is reset and closed around it.
    std::unique_ptr<jt::FakeAgents> m_agents;

    // The map and the caller hold the same record, so a field set on the returned pointer, such as
    // kiv_key, is seen by a later saveToPreferences without filing it again.
    static std::shared_ptr<SipJoinModel> joinOf(const QString &host, const QString &status)
    {
        auto join = std::make_shared<SipJoinModel>(host, status);
        Globals::sip_joins.insert(host, join);
        return join;
    }

private Q_SLOTS:
    void initTestCase() { m_agents = std::make_unique<jt::FakeAgents>(); }
    // QtTest calls init and cleanup around each data row, not once per test function. Rows can
    // therefore file the same hosts and preferences again without seeing what the row before left.
    void init() { m_app.reset(); }
    void cleanup() { m_app.close(); }
    void cleanupTestCase() { m_agents.reset(); }

    void newRecordStartsEmpty()
    {
        const SipJoinModel join(QStringLiteral("pbx.example.org"), QStringLiteral("APPROVED"));
        QCOMPARE(join.hostname, QStringLiteral("pbx.example.org"));
        QCOMPARE(join.status, QStringLiteral("APPROVED"));
        QCOMPARE(join.timedout_count, 0);
        QCOMPARE(join.joinfailed_count, 0);
        QVERIFY(!join.connected);
        QVERIFY(!join.pingOK);
        QVERIFY(join.kiv_key.isEmpty() && join.kiv_iv.isEmpty());
        QCOMPARE(join.port, QStringLiteral(":8180"));
        // Must come before the next check, which dereferences nodeUser: a failed QVERIFY returns
        // from the test, so a null pointer is reported instead of followed.
        QVERIFY(join.nodeUser);
        QVERIFY(join.nodeUser->username.isEmpty() && join.nodeUser->roleid.isEmpty());
        // The form without arguments gives a real record with empty texts, not a null pointer, so
        // its hostname can be read without a null check.
        const auto none = SipJoinModel::init();
        QVERIFY(none->hostname.isEmpty() && none->status.isEmpty());
    }

    void fromJsonToJson_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected"); // toJson of the record read
        QTest::addColumn<QString>("name");

        // The input starts with wifi_password and the output with id, so the order comes from
        // toJson and not from the text read. The roleId "admin" comes back as "" because fromJson
        // ignores it, and the name shows up only in the third column because toJson leaves it out.
        QTest::newRow("every member, written back in the record's order")
            << R"({"wifi_password":"wp","hostname":"pbx.example.org","status":"APPROVED","id":"j1","name":"PBX One",)"
               R"("imageurl":"https://img/x.png","homepageurl":"https://home","description":"d","apikey":"ak",)"
               R"("kiv_key":"0123456789abcdef","kiv_iv":"fedcba9876543210","connected":true,"pingOK":true,)"
               R"("wifi_ssid":"ssid","wifi_bssid":"aa:bb","roleId":"admin"})"
            << R"({"id":"j1","hostname":"pbx.example.org","status":"APPROVED","roleId":"","apikey":"ak","kiv_key":"0123456789abcdef","kiv_iv":"fedcba9876543210","imageurl":"https://img/x.png","homepageurl":"https://home","connected":true,"pingOK":true,"description":"d","wifi_ssid":"ssid","wifi_bssid":"aa:bb","wifi_password":"wp"})"
            << "PBX One";
        // Text members take scalars and even lists: 7 becomes "7", 1.5 becomes "1.5", true becomes
        // "true" and ["a"] becomes [a] without the inner quotes. The two boolean members are
        // strict instead, as fromJsonRefuses shows.
        QTest::newRow("values of other types in their text form")
            << R"({"id":7,"hostname":"h","status":"WAITING_APPROVAL","description":1.5,"apikey":true,"name":["a"]})"
            << R"({"id":"7","hostname":"h","status":"WAITING_APPROVAL","roleId":"","apikey":"true","kiv_key":"","kiv_iv":"","imageurl":"","homepageurl":"","connected":false,"pingOK":false,"description":"1.5","wifi_ssid":"","wifi_bssid":"","wifi_password":""})"
            << "[a]";
        // Null counts as absent for the boolean members too: connected stays false here, where a
        // text or a number would throw.
        QTest::newRow("null and missing members keep the initial values")
            << R"({"hostname":"h","status":null,"kiv_key":null,"connected":null,"pingOK":null})"
            << R"({"id":"","hostname":"h","status":"","roleId":"","apikey":"","kiv_key":"","kiv_iv":"","imageurl":"","homepageurl":"","connected":false,"pingOK":false,"description":"","wifi_ssid":"","wifi_bssid":"","wifi_password":""})"
            << "";
        // No member is required, not even hostname, so a caller that files records by host has to
        // expect an empty one.
        QTest::newRow("empty object")
            << "{}"
            << R"({"id":"","hostname":"","status":"","roleId":"","apikey":"","kiv_key":"","kiv_iv":"","imageurl":"","homepageurl":"","connected":false,"pingOK":false,"description":"","wifi_ssid":"","wifi_bssid":"","wifi_password":""})"
            << "";
    }

    void fromJsonToJson()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QFETCH(QString, name);
        const auto join = SipJoinModel::fromJson(Json::parse(input.toStdString()));
        QCOMPARE(dump(join->toJson()), expected);
        QCOMPARE(join->name, name);
        // Counters, role and node user are never read.
        QCOMPARE(join->timedout_count, 0);
        QCOMPARE(join->joinfailed_count, 0);
        QVERIFY(join->roleId.isEmpty());
        QVERIFY(join->nodeUser && join->nodeUser->roleid.isEmpty());
        // A round trip loses only the name.
        const auto again = SipJoinModel::fromJson(join->toJson());
        // The first output is already stable: roleId was emptied on the first read and name was
        // not written, so a second pass has nothing more to drop.
        QCOMPARE(dump(again->toJson()), expected);
        QVERIFY(again->name.isEmpty());
    }

    void fromJsonRefuses_data()
    {
        QTest::addColumn<QString>("input");
        QTest::newRow("a list") << R"(["h"])";
        QTest::newRow("a text") << R"("h")";
        QTest::newRow("null") << "null";
        // The text "true" is not converted to a boolean, although the reverse, a boolean in a text
        // member such as apikey, is accepted.
        QTest::newRow("connected as text") << R"({"hostname":"h","connected":"true"})";
        QTest::newRow("pingOK as number") << R"({"hostname":"h","pingOK":1})";
    }

    void fromJsonRefuses()
    {
        QFETCH(QString, input);
        // The parse sits inside the checked expression, but the rows are all well-formed JSON, so
        // the TypeError comes from reading the record and not from parsing.
        QVERIFY_THROWS_EXCEPTION(json::TypeError, SipJoinModel::fromJson(Json::parse(input.toStdString())));
    }

    // The two directions differ on purpose of the format: roleId is written but not read back,
    // while name is read but not written.
    void toJsonWritesRoleNotName()
    {
        SipJoinModel join(QStringLiteral("h"), QStringLiteral("APPROVED"));
        join.name = QStringLiteral("Not written");
        join.roleId = QStringLiteral("admin");
        // A count other than the initial 0 shows that the member is left out whatever its value,
        // not just while it is unchanged.
        join.timedout_count = 3;
        const Json j = join.toJson();
        QCOMPARE(QString::fromStdString(j["roleId"].get<std::string>()), QStringLiteral("admin"));
        QVERIFY(!j.contains("name"));
        QVERIFY(!j.contains("timedout_count") && !j.contains("joinfailed_count") && !j.contains("nodeUser"));
    }

    // ---- stored joins ----

    void saveToPreferencesWritesEveryRecordToSecureStorage()
    {
        // b.example is filed before a.example, and the expected text keeps that order, so the map
        // and the stored object follow insertion and not the alphabet.
        auto a = joinOf(QStringLiteral("b.example"), QStringLiteral("APPROVED"));
        a->kiv_key = QStringLiteral("KEY-OF-B-1234567");
        joinOf(QStringLiteral("a.example"), QStringLiteral("DISCONNECTED"));
        SipJoinModel::saveToPreferences();
        // Both records go into one arg call, which fills %1 and %2 in a single pass. Chained calls
        // would also replace a percent marker that happened to be inside the first record's text.
        const QString expected = QStringLiteral(R"({"b.example":%1,"a.example":%2})")
                                     .arg(dump(Globals::sip_joins.value(QStringLiteral("b.example"))->toJson()),
                                          dump(Globals::sip_joins.value(QStringLiteral("a.example"))->toJson()));
        QCOMPARE(m_app.storedJoins(), expected);
        // The keys never reach the plain store.
        for (const QVariant &v : m_app.platform->preferences.values)
            QVERIFY(!v.toString().contains(QStringLiteral("KEY-OF-B")));
    }

    // Saving no joins at all must not leave the last node's record behind to be read back later.
    void saveToPreferencesOfNoJoinsWritesTheEmptyText()
    {
        joinOf(QStringLiteral("a.example"), QStringLiteral("APPROVED"));
        SipJoinModel::saveToPreferences();
        // Proves that the first save reached the store; otherwise the empty result below could
        // also come from a store that was never written.
        QVERIFY(m_app.storedJoins().contains(QStringLiteral("a.example")));
        Globals::sip_joins = {};
        SipJoinModel::saveToPreferences();
        // No joins are stored as the empty text and not as "{}". The load that follows must take
        // that text as nothing to read.
        QCOMPARE(m_app.storedJoins(), QString());
        SipJoinModel::loadFromPreferences();
        QVERIFY(Globals::sip_joins.isEmpty());
    }

    void nothingIsWrittenBeforeTheStoreIsOpen()
    {
        joinOf(QStringLiteral("a.example"), QStringLiteral("APPROVED"));
        // Writes still under way must finish before the count is taken, or they would be counted
        // as writes made after closing.
        testenv::await(Globals::prefs->flush());
        const int writes = m_app.platform->secrets.writes;
        Globals::closePreferences();
        SipJoinModel::saveToPreferences();
        SipJoinModel::saveToPreferencesFromString(QStringLiteral("{}"));
        SipJoinModel::saveToPreferencesSelectedJoinAndExtensionIfNeeded();
        SipJoinModel::loadFromPreferences();
        SipJoinModel::loadFromPreferencesLastHostnameExtension();
        // Leaves time for a write that was started without being awaited, so that it would show in
        // the count compared next.
        testenv::nothingMoreWithin(20);
        QCOMPARE(m_app.platform->secrets.writes, writes);
        // selectionSave shows that an open store gets the extension even when it is empty, so this
        // key would appear if the save had gone through.
        QVERIFY(!m_app.platform->preferences.values.contains(QStringLiteral("sip_selected_extension")));
        // The record filed at the start is still there: loading without a store neither clears the
        // map nor adds to it.
        QCOMPARE(Globals::sip_joins.size(), 1);
    }

    void loadFromPreferences_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("storedAfter");
        QTest::addColumn<QString>("joinsAfter"); // host=status, in map order
        QTest::addColumn<QString>("console");

        // The map holds a.example (OLD) and c.example (KEPT) before each row.
        QTest::newRow("empty object is rewritten to the empty text") << "{}" << "" << "a.example=OLD c.example=KEPT" << "";
        // Only an empty list passes for "no joins" and is normalised to the empty text. A list
        // with records in it, further down, is refused and left in the store as it is.
        QTest::newRow("empty list is rewritten to the empty text") << "[]" << "" << "a.example=OLD c.example=KEPT" << "";
        QTest::newRow("nothing stored") << "" << "" << "a.example=OLD c.example=KEPT" << "";
        // Loading merges into the map: a.example gets its new status but keeps its first place,
        // c.example is untouched although it is not stored, and b.example is appended at the end.
        QTest::newRow("stored records replace their host's and join the others")
            << R"({"a.example":{"hostname":"a.example","status":"NEW"},"b.example":{"hostname":"b.example","status":"ADDED"}})"
            << R"({"a.example":{"hostname":"a.example","status":"NEW"},"b.example":{"hostname":"b.example","status":"ADDED"}})"
            << "a.example=NEW c.example=KEPT b.example=ADDED" << "";
        // The text is cut off in the middle of a record. It stays in the store unchanged, so a
        // failed load does not destroy what was saved.
        QTest::newRow("broken text: nothing read, nothing lost")
            << R"({"a.example":{"hostname":)" << R"({"a.example":{"hostname":)" << "a.example=OLD c.example=KEPT"
            << "stored joins are not a JSON object";
        QTest::newRow("a list of records: nothing read") << R"([{"hostname":"a.example"}])" << R"([{"hostname":"a.example"}])"
                                                         << "a.example=OLD c.example=KEPT" << "stored joins are not a JSON object";
        // The value 5 is no record, so b.example is left out with a console line while d.example
        // is still read. The stored text keeps the bad entry, as loading does not write the map
        // back here.
        QTest::newRow("one bad entry is skipped, the others are read")
            << R"({"b.example":5,"d.example":{"hostname":"d.example","status":"GOOD"}})"
            << R"({"b.example":5,"d.example":{"hostname":"d.example","status":"GOOD"}})"
            << "a.example=OLD c.example=KEPT d.example=GOOD" << "stored join b.example skipped";
    }

    void loadFromPreferences()
    {
        QFETCH(QString, stored);
        QFETCH(QString, storedAfter);
        QFETCH(QString, joinsAfter);
        QFETCH(QString, console);
        joinOf(QStringLiteral("a.example"), QStringLiteral("OLD"));
        joinOf(QStringLiteral("c.example"), QStringLiteral("KEPT"));
        // Stores the raw text without going through records, which is how broken JSON can get into
        // the store for this test.
        SipJoinModel::saveToPreferencesFromString(stored);
        jt::ConsoleCapture lines;

        SipJoinModel::loadFromPreferences();
        QStringList got;
        // Walks the map in its own order, so the comparison checks the position of the hosts as
        // well as their status.
        for (const auto &e : Globals::sip_joins)
            got << e.first + QLatin1Char('=') + e.second->status;
        QCOMPARE(got.join(QLatin1Char(' ')), joinsAfter);
        QCOMPARE(m_app.storedJoins(), storedAfter);
        // Rows with an empty console column make no statement about what is printed.
        if (!console.isEmpty())
            QVERIFY(lines.anyContains(console));
        // The stored text (which holds keys) is never printed.
        QVERIFY(!lines.anyContains(QStringLiteral("\"hostname\":")));
    }

    // ---- selection ----

    void selectionRestore_data()
    {
        QTest::addColumn<QString>("savedHost");
        QTest::addColumn<QString>("savedExtension");
        QTest::addColumn<QString>("expectedJoin");    // host of Globals::sipjoinSelected afterwards
        QTest::addColumn<QString>("expectedAccount"); // server/ext of Globals::sipSelected afterwards

        // Joins a.example and b.example; accounts a.example/101, b.example/201, b.example/202; nothing selected.
        QTest::newRow("saved extension among the node's accounts") << "b.example" << "202" << "b.example" << "b.example/202";
        QTest::newRow("saved extension gone: the node's first account") << "b.example" << "299" << "b.example" << "b.example/201";
        // Extension 101 exists, but on a.example. Host and extension must both match, so the
        // choice falls back to 201, the first account of b.example.
        QTest::newRow("saved extension of another node: this node's first") << "b.example" << "101" << "b.example" << "b.example/201";
        QTest::newRow("saved node no longer joined: nothing changes") << "gone.example" << "201" << "" << "/";
        // The fallback to a first account needs a saved extension: a.example/101 exists but is not
        // selected. The "/" is the key of an empty account, with neither server nor extension.
        QTest::newRow("no saved extension: only the node") << "a.example" << "" << "a.example" << "/";
        QTest::newRow("nothing saved") << "" << "" << "" << "/";
    }

    void selectionRestore()
    {
        QFETCH(QString, savedHost);
        QFETCH(QString, savedExtension);
        QFETCH(QString, expectedJoin);
        QFETCH(QString, expectedAccount);
        joinOf(QStringLiteral("a.example"), QStringLiteral("APPROVED"));
        joinOf(QStringLiteral("b.example"), QStringLiteral("APPROVED"));
        Globals::sips = {jt::plainAccount(QStringLiteral("a.example"), QStringLiteral("101")),
                         jt::plainAccount(QStringLiteral("b.example"), QStringLiteral("201")),
                         jt::plainAccount(QStringLiteral("b.example"), QStringLiteral("202"))};
        // An empty column leaves the preference unset instead of storing an empty text, so these
        // rows cover a missing key.
        if (!savedHost.isEmpty())
            Globals::prefs->setStringDetached(QStringLiteral("sip_selected_hostname"), savedHost);
        if (!savedExtension.isEmpty())
            Globals::prefs->setStringDetached(QStringLiteral("sip_selected_extension"), savedExtension);

        SipJoinModel::loadFromPreferencesLastHostnameExtension();
        QCOMPARE(Globals::sipjoinSelected->hostname, expectedJoin);
        // Compares pointers: the selection must be the very record in the map, so that a later
        // change to that record shows in both.
        if (!expectedJoin.isEmpty())
            QCOMPARE(Globals::sipjoinSelected, Globals::sip_joins.value(expectedJoin));
        QCOMPARE(jt::accountKeys({Globals::sipSelected}).first(), expectedAccount);
    }

    // The node is selected even though it has no account, while the selected account stays
    // z.example/901. After a restore the two selections can therefore belong to different nodes.
    void selectionRestoreWithNoAccountOfTheNodeKeepsTheAccount()
    {
        joinOf(QStringLiteral("a.example"), QStringLiteral("APPROVED"));
        const auto other = jt::plainAccount(QStringLiteral("z.example"), QStringLiteral("901"));
        Globals::sips = {other};
        Globals::sipSelected = other;
        Globals::prefs->setStringDetached(QStringLiteral("sip_selected_hostname"), QStringLiteral("a.example"));
        Globals::prefs->setStringDetached(QStringLiteral("sip_selected_extension"), QStringLiteral("101"));
        SipJoinModel::loadFromPreferencesLastHostnameExtension();
        QCOMPARE(Globals::sipjoinSelected->hostname, QStringLiteral("a.example"));
        QCOMPARE(Globals::sipSelected, other);
    }

    void selectionSave_data()
    {
        QTest::addColumn<QString>("join");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("hostAfter");
        QTest::addColumn<QString>("extensionAfter");
        // "old.example" / "100" are stored before each row.
        QTest::newRow("node and account") << "b.example" << "202" << "b.example" << "202";
        QTest::newRow("no account: the empty extension is written") << "b.example" << "" << "b.example" << "";
        // The two keys are treated differently: an empty host name is not written, so old.example
        // survives, but the empty extension does replace 100.
        QTest::newRow("no node: the saved host name stays") << "" << "" << "old.example" << "";
    }

    void selectionSave()
    {
        QFETCH(QString, join);
        QFETCH(QString, extension);
        QFETCH(QString, hostAfter);
        QFETCH(QString, extensionAfter);
        // Filling both keys first makes a skipped write, which leaves the old value,
        // distinguishable from a write of the empty text.
        Globals::prefs->setStringDetached(QStringLiteral("sip_selected_hostname"), QStringLiteral("old.example"));
        Globals::prefs->setStringDetached(QStringLiteral("sip_selected_extension"), QStringLiteral("100"));
        Globals::sipjoinSelected = std::make_shared<SipJoinModel>(join, QStringLiteral("APPROVED"));
        Globals::sipSelected = jt::plainAccount(join, extension);
        SipJoinModel::saveToPreferencesSelectedJoinAndExtensionIfNeeded();
        QCOMPARE(m_app.plain(QStringLiteral("sip_selected_hostname")), hostAfter);
        QCOMPARE(m_app.plain(QStringLiteral("sip_selected_extension")), extensionAfter);
    }

    // ---- accessors ----

    void accountsOfTheNode()
    {
        const auto join = joinOf(QStringLiteral("b.example"), QStringLiteral("APPROVED"));
        // Without an account for the node the result is a null pointer, not an empty account, so
        // callers must test it before use.
        QVERIFY(!join->getFirstAvailableExtension());
        QVERIFY(join->getAllExtensions().isEmpty());
        // bb.example contains the text b.example, so it would slip in if hosts were matched by
        // part of the name. Placing 202 before 201 shows that "first" means the order of
        // Globals::sips and not the lowest number.
        Globals::sips = {jt::plainAccount(QStringLiteral("a.example"), QStringLiteral("101")),
                         jt::plainAccount(QStringLiteral("b.example"), QStringLiteral("202")),
                         jt::plainAccount(QStringLiteral("bb.example"), QStringLiteral("303")),
                         jt::plainAccount(QStringLiteral("b.example"), QStringLiteral("201"))};
        QCOMPARE(jt::accountKeys({join->getFirstAvailableExtension()}), QStringList{QStringLiteral("b.example/202")});
        QCOMPARE(jt::accountKeys(join->getAllExtensions()), (QStringList{QStringLiteral("b.example/202"), QStringLiteral("b.example/201")}));
        // A new list: changing it leaves Globals::sips alone.
        auto all = join->getAllExtensions();
        all.clear();
        QCOMPARE(Globals::sips.size(), 4);
    }

    void logourl_data()
    {
        QTest::addColumn<QString>("imageurl");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the node's logo") << "" << "https://pbx.example.org:8180/logo";
        QTest::newRow("the record's image") << "https://cdn.example/logo.png" << "https://cdn.example/logo.png";
    }

    void logourl()
    {
        QFETCH(QString, imageurl);
        QFETCH(QString, expected);
        // The status is left empty, so the address is shown to depend on the host name and
        // imageurl alone, not on an approved join.
        SipJoinModel join(QStringLiteral("pbx.example.org"), QString());
        join.imageurl = imageurl;
        QCOMPARE(join.logourl(), expected);
    }
};

// Runs the tests under a QCoreApplication, which provides an event loop for the awaited storage
// work but needs no display. The .moc include below is required because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_GUILESS_MAIN(TestJoinRecord)
#include "tst_join_record.moc"
