// The country picker's table and filter without a window: the rows and their order, every dial code against
// libphonenumber's region data, the flags, and the search texts users type.
#include "kit/components/pickers/country.h"

#include <phonenumbers/phonenumberutil.h>

#include <QSet>
#include <QTest>


namespace {

// Keeps the order of the rows, so comparing the result with a list of names checks the order as
// well as the contents.
QStringList names(const QList<Country> &rows)
{
    QStringList out;
    for (const Country &c : rows)
        out << c.name;
    return out;
}

// Where the picker keeps a code of its own instead of the one libphonenumber files the region under.
const QHash<QString, QString> kOwnDialCodes = {
    {QStringLiteral("VA"), QStringLiteral("+379")},
};

} // namespace

class TestKitCountries : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tableShape()
    {
        const QList<Country> table = countryTable();
        QCOMPARE(table.size(), 193);
        QCOMPARE(table.first().name, QStringLiteral("Angola"));
        QCOMPARE(table.last().name, QStringLiteral("Zimbabwe"));
        QSet<QString> codes;
        for (const Country &c : table) {
            // The code is more than a label: flagEmoji() and the libphonenumber lookup both start
            // from it, and flagEmoji() gives nothing for lower case. It must also be unique, or
            // the position found for a row in filter() could be ambiguous.
            QVERIFY2(c.code.size() == 2 && c.code == c.code.toUpper(), qPrintable(c.name));
            QVERIFY2(!codes.contains(c.code), qPrintable(c.code));
            codes.insert(c.code);
            QVERIFY2(c.dialCode.startsWith(QLatin1Char('+')) && c.dialCode.size() >= 2, qPrintable(c.name));
        }
        // Côte d'Ivoire sorts as "Cote": between Costa Rica and Croatia.
        const QStringList order = names(table);
        const int cote = int(order.indexOf(QStringLiteral("Côte d'Ivoire")));
        QCOMPARE(order.at(cote - 1), QStringLiteral("Costa Rica"));
        QCOMPARE(order.at(cote + 1), QStringLiteral("Croatia"));
        // These four would sort before Angola, the first row, and are left out of the table.
        for (const char *absent : {"Afghanistan", "Albania", "Algeria", "Andorra"})
            QVERIFY(!order.contains(QString::fromLatin1(absent)));
        QCOMPARE(table.at(int(order.indexOf(QStringLiteral("Republic of Kosovo")))).code, QStringLiteral("XK"));
        // Two calls must give equal tables, since the other tests call countryTable() again and
        // compare rows between calls.
        QVERIFY(countryTable() == table);
    }

    // Dial codes are not unique: Kazakhstan and Russia share +7, Canada and Jamaica share +1. That
    // is why the test finds its row by name and not by code.
    void dialCodes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("dialCode");
        QTest::newRow("Angola") << "Angola" << "+244";
        QTest::newRow("Germany") << "Germany" << "+49";
        QTest::newRow("India") << "India" << "+91";
        QTest::newRow("Holy See") << "Holy See" << "+379";
        QTest::newRow("Kosovo") << "Republic of Kosovo" << "+383";
        QTest::newRow("Palestine") << "Palestine, State of" << "+970";
        QTest::newRow("Hong Kong") << "Hong Kong" << "+852";
        QTest::newRow("Taiwan") << "Taiwan" << "+886";
        QTest::newRow("Kazakhstan") << "Kazakhstan" << "+7";
        QTest::newRow("Russia") << "Russia" << "+7";
        QTest::newRow("Canada") << "Canada" << "+1";
        QTest::newRow("Jamaica") << "Jamaica" << "+1";
    }
    void dialCodes()
    {
        QFETCH(QString, name);
        QFETCH(QString, dialCode);
        const QList<Country> table = countryTable();
        const auto it = std::find_if(table.begin(), table.end(), [&](const Country &c) { return c.name == name; });
        QVERIFY(it != table.end());
        QCOMPARE(it->dialCode, dialCode);
    }

    // Every row against the region data of libphonenumber, with the picker's own exceptions.
    void dialCodesMatchLibphonenumber()
    {
        const auto *util = i18n::phonenumbers::PhoneNumberUtil::GetInstance();
        // Mismatches are collected and reported together, so one run shows all the rows that need
        // a look. An unknown region stops the test at once, because there is nothing to compare
        // with.
        QStringList wrong;
        for (const Country &c : countryTable()) {
            const int calling = util->GetCountryCodeForRegion(c.code.toStdString());
            QVERIFY2(calling > 0, qPrintable(QStringLiteral("libphonenumber does not know ") + c.code));
            // The picker's own code wins over the library's. libphonenumber files VA under 39, so
            // without its entry the expected code would be +39 and the table's +379 would be
            // listed as wrong.
            const QString expected = kOwnDialCodes.value(c.code, QStringLiteral("+%1").arg(calling));
            if (c.dialCode != expected)
                wrong << QStringLiteral("%1 %2 (expected %3)").arg(c.name, c.dialCode, expected);
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
    }

    void northAmericanRows()
    {
        // The plus sign stands at the start of a dial code, so searching for "+1" works as a
        // prefix search. The 13 names here are the same 13 that filter_data() counts.
        const QStringList plusOne = names(filterCountries(countryTable(), QStringLiteral("+1")));
        QCOMPARE(plusOne, QStringList({"Antigua and Barbuda", "Bahamas", "Barbados", "Canada", "Dominica",
                                       "Dominican Republic", "Grenada", "Jamaica", "Saint Kitts and Nevis",
                                       "Saint Lucia", "Saint Vincent and the Grenadines", "Trinidad and Tobago",
                                       "United States of America"}));
    }

    void flags_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QList<uint>>("codePoints");
        // A flag is two regional indicator symbols, which start at 0x1F1E6 for A. U is 20 letters
        // further on, giving 0x1F1FA, and S is 18 further on, giving 0x1F1F8.
        QTest::newRow("US") << "US" << QList<uint>{0x1F1FA, 0x1F1F8};
        QTest::newRow("AO") << "AO" << QList<uint>{0x1F1E6, 0x1F1F4};
        QTest::newRow("XK") << "XK" << QList<uint>{0x1F1FD, 0x1F1F0};
        QTest::newRow("ZW") << "ZW" << QList<uint>{0x1F1FF, 0x1F1FC};
        QTest::newRow("lower case is no code") << "us" << QList<uint>{};
        QTest::newRow("digits are no code") << "A1" << QList<uint>{};
    }
    void flags()
    {
        QFETCH(QString, code);
        QFETCH(QList<uint>, codePoints);
        // Compared as whole code points, because each of these symbols takes two QChars in a
        // QString.
        QCOMPARE(flagEmoji(code).toUcs4(), codePoints);
    }

    void flagFallsBackToLetters()
    {
        // The index depends on the table: a row added or removed before Kosovo shifts it, and the
        // next check then fails before the flag checks can mislead.
        const Country kosovo = countryTable().at(139);
        QCOMPARE(kosovo.code, QStringLiteral("XK"));
        QCOMPARE(flagText(kosovo, true), flagEmoji(QStringLiteral("XK")));
        // With false the letters are shown though the emoji exists. With true the letters still
        // come back when the code makes no emoji, as "x1" does below.
        QCOMPARE(flagText(kosovo, false), QStringLiteral("XK"));
        QCOMPARE(flagText(Country{QStringLiteral("Nowhere"), QStringLiteral("x1"), QStringLiteral("+0"), {}}, true),
                 QStringLiteral("x1"));
    }

    // The flag stored in each row must be the one its code produces, so a row edited by hand
    // cannot show another country's flag.
    void tableFlagsFollowCodes()
    {
        for (const Country &c : countryTable())
            QCOMPARE(c.flag, flagEmoji(c.code));
    }

    void filter_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected"); // empty with count set: only the count is checked
        QTest::addColumn<int>("count");
        // The search ignores case and looks anywhere in the name, as in "Belarus" or "Darussalam".
        // The United States have no "us" in their name and are found by the code US.
        QTest::newRow("us: names and one code")
            << "us"
            << QStringList{"Australia", "Austria", "Belarus", "Brunei Darussalam", "Cyprus", "Mauritius", "Russia",
                           "United States of America"}
            << 8;
        // Angola is found by its code AO, the other two by "ao" inside their names. The row after
        // this one expects the same hits for lower case.
        QTest::newRow("AO capitals") << "AO"
                                     << QStringList{"Angola", "Lao People's Democratic Republic",
                                                    "Sao Tome and Principe"}
                                     << 3;
        QTest::newRow("ao lower case") << "ao"
                                       << QStringList{"Angola", "Lao People's Democratic Republic",
                                                      "Sao Tome and Principe"}
                                       << 3;
        QTest::newRow("+7") << "+7" << QStringList{"Kazakhstan", "Russia"} << 2;
        QTest::newRow("+1") << "+1" << QStringList{} << 13;
        QTest::newRow("+ matches every dial code") << "+" << QStringList{} << 193;
        QTest::newRow("accented letter") << "ô" << QStringList{"Côte d'Ivoire"} << 1;
        QTest::newRow("no accent folding") << "cote" << QStringList{} << 0;
        QTest::newRow("empty keeps all") << "" << QStringList{} << 193;
        QTest::newRow("no trimming") << " us" << QStringList{} << 0;
        QTest::newRow("nothing matches") << "zzz" << QStringList{} << 0;
        QTest::newRow("apostrophe") << "'" << QStringList{"Côte d'Ivoire", "Lao People's Democratic Republic"} << 2;
    }
    void filter()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        QFETCH(int, count);
        const QList<Country> table = countryTable();
        const QList<Country> hits = filterCountries(table, query);
        QCOMPARE(hits.size(), count);
        if (!expected.isEmpty())
            QCOMPARE(names(hits), expected);
        // Hits keep table order.
        int last = -1;
        for (const Country &c : hits) {
            // The position must rise from hit to hit, which rules out a changed order and also a
            // row returned twice. For "+7", Kazakhstan has to come before Russia.
            const int at = int(table.indexOf(c));
            QVERIFY(at > last);
            last = at;
        }
    }

    // Passes a null QString, while filter_data() has an empty one that is not null; both must give
    // back the whole table. The search without hits before it must leave the table as it was.
    void clearingShowsAllInOrder()
    {
        const QList<Country> table = countryTable();
        QVERIFY(filterCountries(table, QStringLiteral("qqq")).isEmpty());
        QCOMPARE(filterCountries(table, QString()), table);
    }
};

// Runs the tests without a GUI application, so no display is needed here.
QTEST_GUILESS_MAIN(TestKitCountries)
#include "tst_kit_countries.moc"
