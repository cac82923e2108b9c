#pragma once
// The country table of the country picker and its search filter. Plain data and pure functions: the picker
// widget and its tests share them.

#include <QList>
#include <QString>

struct Country {
    QString name;     // English name
    QString code;     // ISO 3166-1 alpha-2, capitals
    QString dialCode; // "+" and the E.164 country calling code
    QString flag;     // the two regional-indicator symbols of code

    bool operator==(const Country &) const = default;
};

// The flag emoji of a two-letter code: each letter A..Z becomes U+1F1E6 plus its distance from A. Other
// characters give an empty text.
QString flagEmoji(const QString &code);

// The picker's 193 rows in display order (alphabetical, an accented letter sorted as its plain one). A new
// list every call: each opening of a picker starts from its own copy.
QList<Country> countryTable();

// The rows, in their order, whose lower-cased name, code or dial code contains the lower-cased query (a
// plain substring test: no trimming, no accent folding). An empty query keeps every row.
QList<Country> filterCountries(const QList<Country> &countries, const QString &query);

// True when the emoji font that draws flags is installed; without it a flag shows as its two letters.
bool canDrawFlags();
// What a row shows for the flag: the emoji when it can be drawn, else the code.
QString flagText(const Country &country);
QString flagText(const Country &country, bool emojiAvailable);
// The family to draw flags in (the emoji font when installed).
QString flagFontFamily();

