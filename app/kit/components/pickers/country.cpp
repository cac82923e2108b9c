/*
 * Holds the picker's fixed country list and the helpers that search it and show flags. The
 * compiled rows are turned into Country values on request, each with a flag derived from its
 * two-letter code. Searching works on whatever list the caller passes and returns a new one. For
 * display, one check for an installed emoji font decides both the text and the font family, so a
 * machine without that font shows the letters of the code instead.
 */
#include "kit/components/pickers/country.h"

#include <QFontDatabase>

namespace {

// Plain pointers to string literals, so the whole table is a compile-time constant and no QString
// is built until countryTable() runs.
struct Row {
    const char16_t *name;
    // Two capital letters A to Z; flagEmoji() gives no flag for anything else.
    const char16_t *code;
    // Not unique: Canada and the United States share +1, Kazakhstan and Russia share +7. A dial
    // code alone therefore cannot identify a row.
    const char16_t *dialCode;
};

// Dial codes follow the ITU assignments as libphonenumber carries them (a test compares every row), except
// the Holy See, which the picker lists with its own reserved code +379 instead of Italy's +39.
constexpr Row kRows[] = {
    {u"Angola", u"AO", u"+244"},
    {u"Antigua and Barbuda", u"AG", u"+1"},
    {u"Argentina", u"AR", u"+54"},
    {u"Armenia", u"AM", u"+374"},
    {u"Australia", u"AU", u"+61"},
    {u"Austria", u"AT", u"+43"},
    {u"Azerbaijan", u"AZ", u"+994"},
    {u"Bahamas", u"BS", u"+1"},
    {u"Bahrain", u"BH", u"+973"},
    {u"Bangladesh", u"BD", u"+880"},
    {u"Barbados", u"BB", u"+1"},
    {u"Belarus", u"BY", u"+375"},
    {u"Belgium", u"BE", u"+32"},
    {u"Belize", u"BZ", u"+501"},
    {u"Benin", u"BJ", u"+229"},
    {u"Bhutan", u"BT", u"+975"},
    {u"Bolivia", u"BO", u"+591"},
    {u"Bosnia and Herzegovina", u"BA", u"+387"},
    {u"Botswana", u"BW", u"+267"},
    {u"Brazil", u"BR", u"+55"},
    {u"Brunei Darussalam", u"BN", u"+673"},
    {u"Bulgaria", u"BG", u"+359"},
    {u"Burkina Faso", u"BF", u"+226"},
    {u"Burundi", u"BI", u"+257"},
    {u"Cabo Verde", u"CV", u"+238"},
    {u"Cambodia", u"KH", u"+855"},
    {u"Cameroon", u"CM", u"+237"},
    {u"Canada", u"CA", u"+1"},
    {u"Central African Republic", u"CF", u"+236"},
    {u"Chad", u"TD", u"+235"},
    {u"Chile", u"CL", u"+56"},
    {u"China", u"CN", u"+86"},
    {u"Colombia", u"CO", u"+57"},
    {u"Comoros", u"KM", u"+269"},
    {u"Congo", u"CG", u"+242"},
    {u"Congo, Democratic Republic of the", u"CD", u"+243"},
    {u"Costa Rica", u"CR", u"+506"},
    {u"Côte d'Ivoire", u"CI", u"+225"},
    {u"Croatia", u"HR", u"+385"},
    {u"Cuba", u"CU", u"+53"},
    {u"Cyprus", u"CY", u"+357"},
    {u"Czech Republic", u"CZ", u"+420"},
    {u"Denmark", u"DK", u"+45"},
    {u"Djibouti", u"DJ", u"+253"},
    {u"Dominica", u"DM", u"+1"},
    {u"Dominican Republic", u"DO", u"+1"},
    {u"Ecuador", u"EC", u"+593"},
    {u"Egypt", u"EG", u"+20"},
    {u"El Salvador", u"SV", u"+503"},
    {u"Equatorial Guinea", u"GQ", u"+240"},
    {u"Eritrea", u"ER", u"+291"},
    {u"Estonia", u"EE", u"+372"},
    {u"Eswatini", u"SZ", u"+268"},
    {u"Ethiopia", u"ET", u"+251"},
    {u"Fiji", u"FJ", u"+679"},
    {u"Finland", u"FI", u"+358"},
    {u"France", u"FR", u"+33"},
    {u"Gabon", u"GA", u"+241"},
    {u"Gambia", u"GM", u"+220"},
    {u"Georgia", u"GE", u"+995"},
    {u"Germany", u"DE", u"+49"},
    {u"Ghana", u"GH", u"+233"},
    {u"Greece", u"GR", u"+30"},
    {u"Grenada", u"GD", u"+1"},
    {u"Guatemala", u"GT", u"+502"},
    {u"Guinea", u"GN", u"+224"},
    {u"Guinea-Bissau", u"GW", u"+245"},
    {u"Guyana", u"GY", u"+592"},
    {u"Haiti", u"HT", u"+509"},
    {u"Holy See", u"VA", u"+379"},
    {u"Honduras", u"HN", u"+504"},
    {u"Hong Kong", u"HK", u"+852"},
    {u"Hungary", u"HU", u"+36"},
    {u"Iceland", u"IS", u"+354"},
    {u"India", u"IN", u"+91"},
    {u"Indonesia", u"ID", u"+62"},
    {u"Iran", u"IR", u"+98"},
    {u"Iraq", u"IQ", u"+964"},
    {u"Ireland", u"IE", u"+353"},
    {u"Israel", u"IL", u"+972"},
    {u"Italy", u"IT", u"+39"},
    {u"Jamaica", u"JM", u"+1"},
    {u"Japan", u"JP", u"+81"},
    {u"Jordan", u"JO", u"+962"},
    {u"Kazakhstan", u"KZ", u"+7"},
    {u"Kenya", u"KE", u"+254"},
    {u"Kiribati", u"KI", u"+686"},
    {u"Korea", u"KR", u"+82"},
    {u"Kuwait", u"KW", u"+965"},
    {u"Kyrgyzstan", u"KG", u"+996"},
    {u"Lao People's Democratic Republic", u"LA", u"+856"},
    {u"Latvia", u"LV", u"+371"},
    {u"Lebanon", u"LB", u"+961"},
    {u"Lesotho", u"LS", u"+266"},
    {u"Liberia", u"LR", u"+231"},
    {u"Libya", u"LY", u"+218"},
    {u"Liechtenstein", u"LI", u"+423"},
    {u"Lithuania", u"LT", u"+370"},
    {u"Luxembourg", u"LU", u"+352"},
    {u"Madagascar", u"MG", u"+261"},
    {u"Malawi", u"MW", u"+265"},
    {u"Malaysia", u"MY", u"+60"},
    {u"Maldives", u"MV", u"+960"},
    {u"Mali", u"ML", u"+223"},
    {u"Malta", u"MT", u"+356"},
    {u"Marshall Islands", u"MH", u"+692"},
    {u"Mauritania", u"MR", u"+222"},
    {u"Mauritius", u"MU", u"+230"},
    {u"Mexico", u"MX", u"+52"},
    {u"Micronesia", u"FM", u"+691"},
    {u"Moldova", u"MD", u"+373"},
    {u"Monaco", u"MC", u"+377"},
    {u"Mongolia", u"MN", u"+976"},
    {u"Montenegro", u"ME", u"+382"},
    {u"Morocco", u"MA", u"+212"},
    {u"Mozambique", u"MZ", u"+258"},
    {u"Myanmar", u"MM", u"+95"},
    {u"Namibia", u"NA", u"+264"},
    {u"Nauru", u"NR", u"+674"},
    {u"Nepal", u"NP", u"+977"},
    {u"Netherlands", u"NL", u"+31"},
    {u"New Zealand", u"NZ", u"+64"},
    {u"Nicaragua", u"NI", u"+505"},
    {u"Niger", u"NE", u"+227"},
    {u"Nigeria", u"NG", u"+234"},
    {u"North Macedonia", u"MK", u"+389"},
    {u"Norway", u"NO", u"+47"},
    {u"Oman", u"OM", u"+968"},
    {u"Pakistan", u"PK", u"+92"},
    {u"Palau", u"PW", u"+680"},
    {u"Palestine, State of", u"PS", u"+970"},
    {u"Panama", u"PA", u"+507"},
    {u"Papua New Guinea", u"PG", u"+675"},
    {u"Paraguay", u"PY", u"+595"},
    {u"Peru", u"PE", u"+51"},
    {u"Philippines", u"PH", u"+63"},
    {u"Poland", u"PL", u"+48"},
    {u"Portugal", u"PT", u"+351"},
    {u"Qatar", u"QA", u"+974"},
    {u"Republic of Kosovo", u"XK", u"+383"},
    {u"Romania", u"RO", u"+40"},
    {u"Russia", u"RU", u"+7"},
    {u"Rwanda", u"RW", u"+250"},
    {u"Saint Kitts and Nevis", u"KN", u"+1"},
    {u"Saint Lucia", u"LC", u"+1"},
    {u"Saint Vincent and the Grenadines", u"VC", u"+1"},
    {u"Samoa", u"WS", u"+685"},
    {u"San Marino", u"SM", u"+378"},
    {u"Sao Tome and Principe", u"ST", u"+239"},
    {u"Saudi Arabia", u"SA", u"+966"},
    {u"Senegal", u"SN", u"+221"},
    {u"Serbia", u"RS", u"+381"},
    {u"Seychelles", u"SC", u"+248"},
    {u"Sierra Leone", u"SL", u"+232"},
    {u"Singapore", u"SG", u"+65"},
    {u"Slovakia", u"SK", u"+421"},
    {u"Slovenia", u"SI", u"+386"},
    {u"Solomon Islands", u"SB", u"+677"},
    {u"Somalia", u"SO", u"+252"},
    {u"South Africa", u"ZA", u"+27"},
    {u"South Sudan", u"SS", u"+211"},
    {u"Spain", u"ES", u"+34"},
    {u"Sri Lanka", u"LK", u"+94"},
    {u"Sudan", u"SD", u"+249"},
    {u"Suriname", u"SR", u"+597"},
    {u"Sweden", u"SE", u"+46"},
    {u"Switzerland", u"CH", u"+41"},
    {u"Syrian Arab Republic", u"SY", u"+963"},
    {u"Taiwan", u"TW", u"+886"},
    {u"Tajikistan", u"TJ", u"+992"},
    {u"Tanzania", u"TZ", u"+255"},
    {u"Thailand", u"TH", u"+66"},
    {u"Timor-Leste", u"TL", u"+670"},
    {u"Togo", u"TG", u"+228"},
    {u"Tonga", u"TO", u"+676"},
    {u"Trinidad and Tobago", u"TT", u"+1"},
    {u"Tunisia", u"TN", u"+216"},
    {u"Turkey", u"TR", u"+90"},
    {u"Turkmenistan", u"TM", u"+993"},
    {u"Tuvalu", u"TV", u"+688"},
    {u"Uganda", u"UG", u"+256"},
    {u"Ukraine", u"UA", u"+380"},
    {u"United Arab Emirates", u"AE", u"+971"},
    {u"United Kingdom", u"GB", u"+44"},
    {u"United States of America", u"US", u"+1"},
    {u"Uruguay", u"UY", u"+598"},
    {u"Uzbekistan", u"UZ", u"+998"},
    {u"Vanuatu", u"VU", u"+678"},
    {u"Venezuela", u"VE", u"+58"},
    {u"Vietnam", u"VN", u"+84"},
    {u"Yemen", u"YE", u"+967"},
    {u"Zambia", u"ZM", u"+260"},
    {u"Zimbabwe", u"ZW", u"+263"},
};

// The first of 26 consecutive Unicode symbols, one for each letter A to Z. Fonts that support
// flags draw a pair of them as one flag.
constexpr char32_t kRegionalIndicatorA = 0x1F1E6;
// Has to match the installed family name exactly, since canDrawFlags() looks it up in the font
// list and flagFontFamily() returns it.
const QString kEmojiFamily = QStringLiteral("Noto Color Emoji");

} // namespace

// Shifts each letter to its regional indicator symbol. For FR, F is 5 after A and gives 0x1F1EB, R
// is 17 after A and gives 0x1F1F7; together they form the French flag. An empty code gives an
// empty flag.
QString flagEmoji(const QString &code)
{
    QString flag;
    for (const QChar letter : code) {
        // One lowercase letter, digit or other character discards the whole flag, so a half-built
        // one is never returned.
        if (letter < QLatin1Char('A') || letter > QLatin1Char('Z'))
            return {};
        const char32_t symbol = kRegionalIndicatorA + char32_t(letter.unicode() - u'A');
        // These symbols lie above 0xFFFF and take two QChars each, which is why they go through
        // fromUcs4. A two-letter code yields a string of length 4.
        flag += QString::fromUcs4(&symbol, 1);
    }
    return flag;
}

// Builds a fresh list on each call, in the order of the rows; a caller that needs it repeatedly
// does better to keep the result.
QList<Country> countryTable()
{
    QList<Country> table;
    table.reserve(int(std::size(kRows)));
    for (const Row &row : kRows) {
        const QString code = QString::fromUtf16(row.code);
        // The values follow the order of Country's members: name, code, dial code, flag. Swapping
        // two of them would still compile, because all four are strings.
        table.append({QString::fromUtf16(row.name), code, QString::fromUtf16(row.dialCode), flagEmoji(code)});
    }
    return table;
}

// Keeps the countries whose name, code or dial code contains the query anywhere, ignoring case and
// preserving the order of the list. Typing 44 finds both +44 and +244, and fr finds South Africa
// as well as France. The query is used as typed, so spaces count; no match gives an empty list.
QList<Country> filterCountries(const QList<Country> &countries, const QString &query)
{
    // An empty query means no filter.
    if (query.isEmpty())
        return countries;
    const QString needle = query.toLower();
    QList<Country> hits;
    for (const Country &country : countries) {
        if (country.name.toLower().contains(needle) || country.code.toLower().contains(needle)
            || country.dialCode.toLower().contains(needle))
            hits.append(country);
    }
    return hits;
}

// The font list is read on the first call and the answer kept for the rest of the run, so a font
// installed later is not noticed. That first call needs the GUI application object to exist
// already, because QFontDatabase depends on it.
bool canDrawFlags()
{
    static const bool installed = QFontDatabase::families().contains(kEmojiFamily);
    return installed;
}

QString flagText(const Country &country)
{
    return flagText(country, canDrawFlags());
}

// Takes the font check's result as an argument, so both outcomes can be had on any machine. For
// France, true gives the flag and false gives FR; a country without a flag shows its code either
// way.
QString flagText(const Country &country, bool emojiAvailable)
{
    return emojiAvailable && !country.flag.isEmpty() ? country.flag : country.code;
}

// Rests on the same check as flagText(country), so the emoji family is named only when that text
// may be a flag. Otherwise the string is null and names no family for the code letters.
QString flagFontFamily()
{
    return canDrawFlags() ? kEmojiFamily : QString();
}

