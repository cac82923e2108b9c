// Session, device, user and profile records: their wire forms (member order compared as text) and the
// reading rules the central service's replies depend on.
#include "globals/globals.h"
#include "models/user/session_model.h"

#include <QTest>

namespace {
Json parse(const char *text) { return json::parse(QByteArray(text)); }
QString dump(const Json &j) { return QString::fromStdString(j.dump()); }
} // namespace

class TestSessionModels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void emptySessionForm()
    {
        Globals::device = std::make_shared<DeviceModel>(DeviceModel::init(QStringLiteral("dev-1")));
        Globals::device->version = QStringLiteral("os");
        auto s = SessionModel::init();
        QCOMPARE(s->device, Globals::device); // shared, not copied
        QCOMPARE(dump(s->toJson()),
                 QStringLiteral(R"({"sessionId":"","expire":null,"user":{"username":"","id":"","fullName":null,"firstName":null,)"
                                R"("lastName":null,"lastLatitude":null,"lastLongitude":null,"profile":{"address":{"city":"","street":"",)"
                                R"("zipCode":"","country":"","state":"","latitude":0.0,"longitude":0.0},"ID":{"frontphotourl":"",)"
                                R"("backphotourl":"","businessphotourl":"","verified":false},"phone":{"number":"","type":"","verified":false},)"
                                R"("photo":{"name":"","url":"","verified":false}}},"device":{"id":"dev-1","token":"","voiptoken":"",)"
                                R"("type":"macos","version":"os"}})"));
    }

    void sessionFromJson_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("sessionId");
        QTest::addColumn<qint64>("expire");

        const char *user = R"("user":{"username":"u"})";
        const char *device = R"("device":{"id":"d"})";
        QTest::newRow("full") << QString::fromLatin1(R"({"sessionId":"s1","expire":99,%1,%2})").arg(user, device) << false << "s1" << qint64(99);
        QTest::newRow("no expire gives 0") << QString::fromLatin1(R"({"sessionId":"s1",%1,%2})").arg(user, device) << false << "s1" << qint64(0);
        QTest::newRow("missing id is the text null") << QString::fromLatin1(R"({%1,%2})").arg(user, device) << false << "null" << qint64(0);
        QTest::newRow("numeric id in text form") << QString::fromLatin1(R"({"sessionId":12,%1,%2})").arg(user, device) << false << "12" << qint64(0);
        QTest::newRow("expire not an int") << QString::fromLatin1(R"({"sessionId":"s","expire":"9",%1,%2})").arg(user, device) << true << "" << qint64(0);
        QTest::newRow("no user") << QString::fromLatin1(R"({"sessionId":"s",%1})").arg(device) << true << "" << qint64(0);
        QTest::newRow("no device") << QString::fromLatin1(R"({"sessionId":"s",%1})").arg(user) << true << "" << qint64(0);
        QTest::newRow("phone without verified fails all")
            << QString::fromLatin1(R"({"sessionId":"s","user":{"username":"u","profile":{"phone":{"number":"1"}}},%1})").arg(device) << true << "" << qint64(0);
        QTest::newRow("not an object") << QStringLiteral("[1,2]") << true << "" << qint64(0);
    }

    void sessionFromJson()
    {
        QFETCH(QString, input);
        QFETCH(bool, fails);
        QFETCH(QString, sessionId);
        QFETCH(qint64, expire);
        const Json j = json::parse(input.toUtf8());
        if (fails) {
            QVERIFY_THROWS_EXCEPTION(json::TypeError, SessionModel::fromJson(j));
            return;
        }
        auto s = SessionModel::fromJson(j);
        QCOMPARE(s->sessionId, sessionId);
        QCOMPARE(s->expire.value_or(-1), expire);
    }

    void userReadingRules_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("id");
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lng");

        const QString address = QStringLiteral(R"("profile":{"address":{"latitude":1.5,"longitude":2.5}})");
        QTest::newRow("no id, no username") << QStringLiteral("{}") << "null" << "" << 0.0 << 0.0;
        QTest::newRow("own position kept") << QStringLiteral(R"({"username":"a","id":7,"lastLatitude":3.5,"lastLongitude":4.5,%1})").arg(address) << "a" << "7" << 3.5 << 4.5;
        QTest::newRow("no position: profile address") << QStringLiteral(R"({"username":"a",%1})").arg(address) << "a" << "" << 1.5 << 2.5;
        QTest::newRow("zero position: profile address") << QStringLiteral(R"({"username":"a","lastLatitude":0.0,"lastLongitude":0.0,%1})").arg(address) << "a" << "" << 1.5 << 2.5;
    }

    void userReadingRules()
    {
        QFETCH(QString, input);
        QFETCH(QString, username);
        QFETCH(QString, id);
        QFETCH(double, lat);
        QFETCH(double, lng);
        const UserModel u = UserModel::fromJson(json::parse(input.toUtf8()));
        QCOMPARE(u.username, username);
        QCOMPARE(u.id, id);
        QCOMPARE(u.lastLatitude.value_or(-1), lat);
        QCOMPARE(u.lastLongitude.value_or(-1), lng);
    }

    void typeErrors_data()
    {
        QTest::addColumn<QString>("input");
        QTest::newRow("integer where a real is expected") << QStringLiteral(R"({"lastLatitude":1})");
        QTest::newRow("address verified not a flag") << QStringLiteral(R"({"profile":{"address":{"verified":"yes"}}})");
        QTest::newRow("name verified not a flag") << QStringLiteral(R"({"profile":{"name":{"verified":1}}})");
        QTest::newRow("dob year not an int") << QStringLiteral(R"({"profile":{"dob":{"year":"1990"}}})");
        QTest::newRow("photo type not a flag") << QStringLiteral(R"({"profile":{"photo":{"type":"png"}}})");
        QTest::newRow("profile not a map") << QStringLiteral(R"({"profile":"x"})");
    }

    void typeErrors()
    {
        QFETCH(QString, input);
        QVERIFY_THROWS_EXCEPTION(json::TypeError, UserModel::fromJson(json::parse(input.toUtf8())));
    }

    void addressStreetAndCompanyRecords()
    {
        const AddressModel a = AddressModel::fromJson(parse(R"({"streetNumber":"12","street":"ignored","city":"X"})"));
        QCOMPARE(a.street, QStringLiteral("12"));
        QCOMPARE(AddressModel::fromJson(parse(R"({"streetNumber":"12","streetName":"Main"})")).street, QStringLiteral("12 Main"));
        const CompanyModel c = CompanyModel::fromJson(parse(R"({"name":"C","email":"","phone":{"number":"5","verified":true}})"));
        QCOMPARE(c.email.address, QString());
        QCOMPARE(c.phone.number, QStringLiteral("5"));
        QCOMPARE(dump(c.toJson()).indexOf(QLatin1String("\"address2\"")) > dump(c.toJson()).indexOf(QLatin1String("\"address\"")), true);
    }

    void savedFormKeepsOnlyTheShortProfile()
    {
        UserProfileModel p;
        p.address.city = QStringLiteral("Town");
        p.address.streetNumber = QStringLiteral("3");
        p.address.streetName = QStringLiteral("Road");
        p.address.street = QStringLiteral("3 Road");
        p.name.fullName = QStringLiteral("Full");
        p.photo.url = QStringLiteral("http://p");
        p.photo.verified = true;
        p.phone.number = QStringLiteral("555");
        UserModel u(QStringLiteral("id1"), p, QStringLiteral("user1"));
        const UserModel back = UserModel::fromJson(u.toJson());
        QCOMPARE(back.profile.address.city, QStringLiteral("Town"));
        QCOMPARE(back.profile.address.street, QString()); // street parts are not in the short form
        QCOMPARE(back.profile.name.fullName, QString());
        QCOMPARE(back.profile.phone.number, QStringLiteral("555"));
        QCOMPARE(back.profile.photo.url, QStringLiteral("http://p"));
        QCOMPARE(back.profile.photo.verified, false); // read from "type", written as "verified"
        QCOMPARE(back.profile.dob.year, QDate::currentDate().year());
    }

    void deeplyNestedJsonIsRefused()
    {
        const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
        QVERIFY_THROWS_EXCEPTION(json::TypeError, json::parse(deep));
        const QByteArray fine = QByteArray(200, '[') + QByteArray(200, ']');
        QVERIFY(json::parse(fine).is_array());
    }

    void deviceForms()
    {
        const DeviceModel d = DeviceModel::fromJson(parse(R"({"id":"i","type":"ios","version":"v","voiptoken":"vt","token":null})"));
        QCOMPARE(d.token, QString());
        QCOMPARE(d.deviceToken(), QStringLiteral("vt"));
        QCOMPARE(dump(d.toJson()), QStringLiteral(R"({"id":"i","token":"","voiptoken":"vt","type":"ios","version":"v"})"));
        const DeviceModel m = DeviceModel::fromJson(parse(R"({"token":"t"})"));
        QCOMPARE(m.id, QStringLiteral("null"));
        QCOMPARE(m.deviceToken(), QStringLiteral("t"));
        QVERIFY(!DeviceModel::init(QString()).version.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSessionModels)
#include "tst_session_models.moc"
