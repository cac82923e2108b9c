// The kit's foundations without a screen of their own: every padding member, the clips, borders, shadow,
// chip, taps and the bottom gradient (with pixel probes), the date and text helpers, the translation lookup,
// AppUtil, and NavigationService over a real root navigator (pages, sheets, results, goBack taps).
#include "kit_probe.h"
#include "screen_fixture.h"
#include "testenv.h"

#include "kit/components/texts/custom_texts.h"
#include "kit/extensions/date_extensions.h"
#include "kit/extensions/screen_part_extensions.h"
#include "kit/extensions/string_extensions.h"
#include "kit/helper/app_util.h"
#include "kit/helper/navigation_service.h"
#include "kit/helper/translation.h"
#include "kit/theme/kit_colors.h"
#include "ui/navigator.h"

#include <QSignalSpy>
#include <QTest>

using kitprobe::near;
using kitprobe::Stage;
using Wrap = std::function<kit::PaddingBox *(QWidget *)>;
// QTest columns travel through Qt's meta-type system, which has to know both types before
// padding() can fetch them. The macro specialises a Qt template, so these two lines must stay
// outside any namespace.
Q_DECLARE_METATYPE(Wrap)
Q_DECLARE_METATYPE(kit::Insets)

namespace {

// Makes a plain coloured box without a parent; the kit part that wraps it takes it over. The
// minimum size matters as much as the colour: padding() works out its expected size hints from the
// default of 40 x 20.
QWidget *fill(QRgb colour, QSize hint = QSize(40, 20))
{
    auto *w = new kit::ColoredBox(nullptr, kit::colors::argb(colour));
    w->setMinimumSize(hint);
    return w;
}

// A plain page for the navigator tests, named so that the route can be told apart.
QWidget *page(const QString &name)
{
    auto *w = new QWidget;
    w->setObjectName(name);
    return w;
}

} // namespace

// QTest runs the private slots one by one. A slot named with _data fills a table, and the slot of
// the same name then runs once for each row, reading the columns by name with QFETCH. Column names
// and types must therefore match in both. There is no common setup: each test builds its own
// window or stage, and those that touch process-wide state (default locale, translations,
// navigator) put it back before they end.
class TestKitFoundations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void padding_data()
    {
        QTest::addColumn<Wrap>("wrap");
        QTest::addColumn<kit::Insets>("insets");
        // The typed parameters turn lambdas, function pointers and braced lists into Wrap and
        // Insets first, because streaming into a row needs exactly the column's type. Insets are
        // listed as left, top, right, bottom.
        auto row = [](const char *name, Wrap w, kit::Insets i) { QTest::newRow(name) << w << i; };
        row("p(16)", [](QWidget *c) { return kit::p(c, 16); }, {16, 16, 16, 16});
        row("hp(16)", [](QWidget *c) { return kit::hp(c, 16); }, {16, 0, 16, 0});
        row("hp(0)", [](QWidget *c) { return kit::hp(c, 0); }, {0, 0, 0, 0});
        row("tp(60)", [](QWidget *c) { return kit::tp(c, 60); }, {0, 60, 0, 0});
        row("bp(100)", [](QWidget *c) { return kit::bp(c, 100); }, {0, 0, 0, 100});
        // Bottom and left come first; right and top are named and default to 0.
        row("setPadding(5, 16, right 16, top 5)", [](QWidget *c) { return kit::setPadding(c, 5, 16, {.right = 16, .top = 5}); },
            {16, 5, 16, 5});
        // Unequal numbers show up swapped sides: bottom 4 and left 8 must give {8, 0, 0, 4}, where
        // a mix-up would give {4, 0, 0, 8}.
        row("setPadding(4, 8)", [](QWidget *c) { return kit::setPadding(c, 4, 8); }, {8, 0, 0, 4});
        row("setPadding(4, 8, top 2)", [](QWidget *c) { return kit::setPadding(c, 4, 8, {.top = 2}); }, {8, 2, 0, 4});
        row("setPadding(0, 0, right 3)", [](QWidget *c) { return kit::setPadding(c, 0, 0, {.right = 3}); }, {0, 0, 3, 0});
        row("p4", &kit::p4, {4, 4, 4, 4});
        row("p8", &kit::p8, {8, 8, 8, 8});
        row("p16", &kit::p16, {16, 16, 16, 16});
        row("hP4", &kit::hP4, {4, 0, 4, 0});
        row("hP8", &kit::hP8, {8, 0, 8, 0});
        row("vP4", &kit::vP4, {0, 4, 0, 4});
        row("vP8", &kit::vP8, {0, 8, 0, 8});
        row("vP16", &kit::vP16, {0, 16, 0, 16});
        row("vP25", &kit::vP25, {0, 25, 0, 25});
        row("lP8", &kit::lP8, {8, 0, 0, 0});
        row("lP16", &kit::lP16, {16, 0, 0, 0});
        row("rP4", &kit::rP4, {0, 0, 4, 0});
        row("rP8", &kit::rP8, {0, 0, 8, 0});
        row("rP16", &kit::rP16, {0, 0, 16, 0});
        row("rP25", &kit::rP25, {0, 0, 25, 0});
        row("tP25", &kit::tP25, {0, 25, 0, 0});
        row("bP4", &kit::bP4, {0, 0, 0, 4});
        row("bP8", &kit::bP8, {0, 0, 0, 8});
        row("bP16", &kit::bP16, {0, 0, 0, 16});
    }

    void padding()
    {
        QFETCH(Wrap, wrap);
        QFETCH(kit::Insets, insets);
        QWidget *child = fill(kit::colors::accent);
        kit::PaddingBox *box = wrap(child);
        QCOMPARE(box->child(), child);
        QCOMPARE(child->parentWidget(), box);
        QCOMPARE(box->insets(), insets);
        // Laid out, the child covers the box less exactly those insets.
        box->resize(300, 200);
        // The box is never shown, so nothing else would run its layout before the check. Without
        // this call the child could still have its old geometry.
        box->layout()->activate();
        // With insets {8, 2, 0, 4}, for example, the child must sit at (8, 2) and measure 292 x
        // 194: 300 less 8, and 200 less 2 and 4.
        QCOMPARE(child->geometry(), QRect(int(insets.left), int(insets.top), 300 - int(insets.left + insets.right),
                                          200 - int(insets.top + insets.bottom)));
        // The hint grows by the same insets: {8, 2, 0, 4} around the 40 x 20 child asks for 48 x
        // 26.
        QCOMPARE(box->sizeHint(), QSize(40, 20) + QSize(int(insets.left + insets.right), int(insets.top + insets.bottom)));
        // No parent owns the box here, so it is deleted by hand, and the child goes with it.
        delete box;
    }

    void roundClips_data()
    {
        QTest::addColumn<bool>("topOnly");
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("effective");
        QTest::addColumn<bool>("bottomCornersCut");
        QTest::newRow("round 10") << false << 10.0 << 10.0 << true;
        // A huge radius is a pill: half the height.
        QTest::newRow("round 10000") << false << 10000.0 << 20.0 << true;
        QTest::newRow("topRounded 20") << true << 20.0 << 20.0 << false;
        // Radius 0 must cut nothing, so all four corner pixels keep the content's colour and the
        // check of the arc's edge is skipped.
        QTest::newRow("round 0") << false << 0.0 << 0.0 << false;
    }

    void roundClips()
    {
        QFETCH(bool, topOnly);
        QFETCH(double, radius);
        QFETCH(double, effective);
        QFETCH(bool, bottomCornersCut);
        QWidget *content = fill(kit::colors::accent);
        kit::ClipBox *clip = topOnly ? kit::topRounded(content, radius) : kit::round(content, radius);
        // The stage comes before the check of effectiveRadius() because the effective radius
        // depends on the laid-out size: 10000 only becomes 20 once the clip is 40 high.
        Stage stage(clip, QSize(120, 40));
        QCOMPARE(clip->effectiveRadius(), effective);
        const QImage img = stage.image();
        const QColor teal = kit::colors::argb(kit::colors::accent);
        QVERIFY(near(img.pixelColor(60, 20), teal));
        QVERIFY(near(img.pixelColor(60, 0), teal));
        const bool topCut = effective > 0;
        // Comparing with topCut tests both ways: a cut corner must show the white ground, and an
        // uncut one must not.
        QCOMPARE(near(img.pixelColor(0, 0), Qt::white), topCut);
        QCOMPARE(near(img.pixelColor(119, 0), Qt::white), topCut);
        QCOMPARE(near(img.pixelColor(0, 39), Qt::white), bottomCornersCut);
        QCOMPARE(near(img.pixelColor(119, 39), Qt::white), bottomCornersCut);
        // Anti-aliased: the edge of the arc is neither content nor ground.
        if (effective >= 10) {
            // Radius 10 gives 2.93, so pixel (2, 2) is probed; radius 20 gives 5.86 and pixel (5,
            // 5). At radius 10 the arc passes close to the pixel's far corner and colours only
            // about a hundredth of it, which the default tolerance of 6 could take for white.
            // Hence the 2 below.
            const double d = effective * (1 - std::sqrt(0.5)); // where the arc crosses the diagonal
            const QColor edge = img.pixelColor(int(d), int(d));
            QVERIFY2(!near(edge, Qt::white, 2) && !near(edge, teal, 2), qPrintable(kitprobe::describe(edge)));
        }
    }

    void clippedContentStillTakesClicks()
    {
        int taps = 0;
        // tapGesture() returns the detector wrapped around the coloured box. The click below is
        // sent to that detector while it sits inside the clip.
        QWidget *content = kit::tapGesture(fill(kit::colors::accent), [&] { ++taps; });
        kit::ClipBox *clip = kit::round(content, 10);
        Stage stage(clip, QSize(100, 40));
        QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(50, 20));
        QCOMPARE(taps, 1);
    }

    void border_data()
    {
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("width");
        QTest::addColumn<QColor>("color"); // invalid: none given
        QTest::addColumn<QColor>("drawn");
        // The clip inside the line has the outer radius less the inset, not less the line width. A
        // radius of 5 with a 0.5 line gives 4, because the inset is a whole pixel, and not 4.5.
        QTest::addColumn<double>("clipRadius");
        QTest::addColumn<int>("inset");
        const QColor teal = kit::colors::argb(kit::colors::accent);
        QTest::newRow("20, 1, teal") << 20.0 << 1.0 << teal << teal << 19.0 << 1;
        QTest::newRow("15, 1, teal") << 15.0 << 1.0 << teal << teal << 14.0 << 1;
        QTest::newRow("no colour is Material grey") << 20.0 << 1.0 << QColor() << QColor(0x9E, 0x9E, 0x9E) << 19.0 << 1;
        // A half-pixel line gets a whole pixel of room, painted at half strength.
        QTest::newRow("5, 0.5, outline") << 5.0 << 0.5 << kit::colors::argb(kit::colors::outline)
                                         << kit::colors::argb(kit::colors::outline) << 4.0 << 1;
    }

    void border()
    {
        QFETCH(double, radius);
        QFETCH(double, width);
        QFETCH(QColor, color);
        QFETCH(QColor, drawn);
        QFETCH(double, clipRadius);
        QFETCH(int, inset);
        QWidget *content = fill(kit::colors::white);
        // An invalid colour in the table stands for a call that leaves the argument out. This way
        // the default grey is tested through the call a user of the kit would write.
        kit::BorderBox *box = color.isValid() ? kit::border(content, radius, width, color) : kit::border(content, radius, width);
        QCOMPARE(box->color(), drawn);
        QCOMPARE(box->clip()->radius(), clipRadius);
        QCOMPARE(box->clip()->child(), content);
        Stage stage(box, QSize(200, 60));
        QCOMPARE(content->mapTo(box, QPoint(0, 0)), QPoint(inset, inset));
        // With an inset of 1, the content of a 200 x 60 box is 198 x 58 and starts at (1, 1).
        QCOMPARE(content->size(), QSize(200 - 2 * inset, 60 - 2 * inset));
        const QImage img = stage.image();
        // The box sits at the stage's origin, so image pixels are box pixels. The edges are probed
        // at their middles, well away from the rounded corners.
        const QColor left = img.pixelColor(0, 30);
        if (width >= 1) {
            QVERIFY2(near(left, drawn), qPrintable(kitprobe::describe(left)));
            QVERIFY(near(img.pixelColor(100, 0), drawn));
            QVERIFY(near(img.pixelColor(100, 59), drawn));
        } else {
            // Half strength over white: between the colour and the ground.
            QVERIFY2(!near(left, Qt::white, 10) && !near(left, drawn, 10), qPrintable(kitprobe::describe(left)));
        }
        QVERIFY(near(img.pixelColor(0, 0), Qt::white)); // outside the rounded corner
        QVERIFY(near(img.pixelColor(100, 30), Qt::white)); // the content
    }

    void shadowFallsRightAndBelow()
    {
        QWidget *content = fill(kit::colors::white);
        kit::ShadowBox *box = kit::shadow(content);
        QCOMPARE(box->clip()->radius(), 10.0);
        // The offset leaves white ground above and to the left for the shadow to miss. The box
        // covers x 20 to 119 and y 20 to 59, so the probes at x 121 and y 61 lie two pixels
        // outside it, and those at 17 three pixels outside.
        Stage stage(box, QSize(100, 40), QPoint(20, 20));
        const QImage img = stage.image();
        // Darker just right of and below the box, untouched above and left of it.
        QVERIFY2(qGray(img.pixel(121, 45)) < 250, qPrintable(QString::number(qGray(img.pixel(121, 45)))));
        QVERIFY(qGray(img.pixel(70, 61)) < 250);
        QCOMPARE(qGray(img.pixel(70, 17)), 255);
        QCOMPARE(qGray(img.pixel(17, 40)), 255);
    }

    void chipIsAsWideAsItsWordPlus32()
    {
        auto *text = new BodyLargeText(QStringLiteral("Confirmed"));
        QWidget *chip = kit::makeChip2(text, kit::colors::withOpacity(kit::colors::accent, 0.1));
        auto window = testenv::rootWindow(QSize(400, 200));
        // The row's vertical layout offers the chip the full width of the row. The chip has to
        // keep to its own width by itself, which the last check of this test confirms.
        auto *row = new QWidget;
        auto *layout = new QVBoxLayout(row);
        layout->addWidget(chip);
        testenv::showPage(window.get(), row);
        // The 32 is 16 on each side and the 10 below is 5 above and 5 under the text, matching the
        // text's origin at (16, 5).
        QCOMPARE(chip->width(), text->sizeHint().width() + 32);
        QCOMPARE(chip->height(), text->sizeHint().height() + 10);
        QCOMPARE(text->mapTo(chip, QPoint(0, 0)), QPoint(16, 5));
        QVERIFY(row->width() > chip->width() + 100); // not stretched
    }

    void tapGesture_data()
    {
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<QPoint>("release");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<int>("taps");
        // A small move between press and release still counts as a tap, as long as the release
        // lands on the part.
        QTest::newRow("tap") << QPoint(10, 10) << QPoint(12, 11) << true << Qt::LeftButton << 1;
        // The stage gives the detector a width of 100, so a release at x 150 is outside it and
        // must cancel the tap.
        QTest::newRow("released outside") << QPoint(10, 10) << QPoint(150, 10) << true << Qt::LeftButton << 0;
        QTest::newRow("disabled") << QPoint(10, 10) << QPoint(10, 10) << false << Qt::LeftButton << 0;
        QTest::newRow("right button") << QPoint(10, 10) << QPoint(10, 10) << true << Qt::RightButton << 0;
    }

    void tapGesture()
    {
        QFETCH(QPoint, press);
        QFETCH(QPoint, release);
        QFETCH(bool, enabled);
        QFETCH(Qt::MouseButton, button);
        QFETCH(int, taps);
        int calls = 0;
        QWidget *label = new BodyMediumText(QStringLiteral("tap me"));
        kit::TapDetector *tap = kit::tapGesture(label, [&] { ++calls; });
        // The callback and the signal are two separate ways to hear of a tap. Both are counted,
        // and each must match the expected number.
        QSignalSpy spy(tap, &kit::TapDetector::tapped);
        Stage stage(tap, QSize(100, 30));
        tap->setEnabled(enabled);
        // Pressed on the text: the label lets the press through to the detector.
        QTest::mousePress(label, button, {}, press);
        QTest::mouseRelease(label, button, {}, release);
        QCOMPARE(calls, taps);
        QCOMPARE(spy.count(), taps);
    }

    void overlayGradient()
    {
        QWidget *content = fill(kit::colors::white, QSize(100, 100));
        kit::GradientOverlay *stack = kit::overlay(content, 40, 80);
        Stage stage(stack, QSize(120, 100));
        QCOMPARE(content->geometry(), QRect(0, 0, 120, 100));
        // The arguments 40 and 80 are the gradient's height and width. It is centred at the bottom
        // of the 120 x 100 part: x is (120 - 80) / 2 = 20 and y is 100 - 40 = 60.
        QCOMPARE(stack->gradient()->geometry(), QRect(20, 60, 80, 40));
        // The gradient lies over the content, so it has to let the mouse through or it would
        // swallow clicks on the lower part.
        QVERIFY(stack->gradient()->testAttribute(Qt::WA_TransparentForMouseEvents));
        const QImage img = stage.image();
        QVERIFY(qGray(img.pixel(60, 61)) > 240); // transparent at its top
        QVERIFY(qGray(img.pixel(60, 99)) < 15);  // black at its bottom
        // Row 80 is halfway down the gradient, where about half-strength black over white gives a
        // grey near 127. The wide range leaves room for rounding and for the way the colours are
        // blended.
        QVERIFY(qGray(img.pixel(60, 80)) > 100 && qGray(img.pixel(60, 80)) < 160);
        QCOMPARE(qGray(img.pixel(10, 99)), 255); // outside its width
        QCOMPARE(qGray(img.pixel(60, 50)), 255); // above it
    }

    void dates_data()
    {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("dateOnlyString");
        QTest::addColumn<QString>("monthName");
        QTest::addColumn<QDate>("dateOnly");
        QTest::newRow("5 March 2026 14:30") << QDateTime(QDate(2026, 3, 5), QTime(14, 30)) << "2026-03-05" << "March"
                                            << QDate(2026, 3, 5);
        QTest::newRow("1 March at midnight") << QDateTime(QDate(2026, 3, 1), QTime(0, 0)) << "2026-03-01" << "March"
                                             << QDate(2026, 3, 1);
        // The last moment of a month catches a helper that rounds up or shifts the time zone:
        // either could turn this into 1 April.
        QTest::newRow("31 March, last millisecond") << QDateTime(QDate(2026, 3, 31), QTime(23, 59, 59, 999))
                                                    << "2026-03-31" << "March" << QDate(2026, 3, 31);
        QTest::newRow("January") << QDateTime(QDate(2027, 1, 9), QTime(8, 0)) << "2027-01-09" << "January"
                                 << QDate(2027, 1, 9);
        QTest::newRow("leap day") << QDateTime(QDate(2028, 2, 29), QTime(12, 0)) << "2028-02-29" << "February"
                                  << QDate(2028, 2, 29);
        QTest::newRow("December") << QDateTime(QDate(2026, 12, 31), QTime(18, 0)) << "2026-12-31" << "December"
                                  << QDate(2026, 12, 31);
        // QString compares null and empty strings as equal, so the helpers may return either for
        // an invalid date.
        QTest::newRow("invalid") << QDateTime() << "" << "" << QDate();
    }

    void dates()
    {
        QFETCH(QDateTime, when);
        QFETCH(QString, dateOnlyString);
        QFETCH(QString, monthName);
        QFETCH(QDate, dateOnly);
        // Digits and names never follow the locale.
        const QLocale before;
        // This locale has its own month names and can write its own digits, so a helper that
        // formats through the default locale would give a different text here.
        QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
        const QString text = kit::dateOnlyString(when);
        const QString month = kit::monthName(when);
        // The old locale is put back before the first QCOMPARE. A failed QCOMPARE returns from the
        // function at once and would otherwise leave the Arabic default in place for the tests
        // that follow.
        QLocale::setDefault(before);
        QCOMPARE(text, dateOnlyString);
        QCOMPARE(month, monthName);
        // The day is kept and the time dropped to the millisecond: 31 March 23:59:59.999 becomes
        // 31 March 00:00 in local time, not the next midnight.
        const QDateTime midnight = kit::dateOnly(when);
        QCOMPARE(midnight.date(), dateOnly);
        if (when.isValid()) {
            QCOMPARE(midnight.time(), QTime(0, 0, 0, 0));
            QCOMPARE(midnight.timeSpec(), Qt::LocalTime);
        } else {
            QVERIFY(!midnight.isValid());
        }
    }

    void monthNames()
    {
        const QStringList names{"January", "February", "March",     "April",   "May",      "June",
                                "July",    "August",   "September", "October", "November", "December"};
        for (int m = 1; m <= 12; ++m)
            QCOMPARE(kit::monthName(m), names[m - 1]);
        // Months count from 1, so 0 and 13 are the nearest values out of range. They give an empty
        // string rather than wrapping round to December or January.
        QCOMPARE(kit::monthName(0), QString());
        QCOMPARE(kit::monthName(13), QString());
    }

    void networkPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("network");
        QTest::newRow("http") << "http://uploads.example.org/a.png" << true;
        QTest::newRow("https") << "https://uploads.example.org/splash/corvane_splash.png" << true;
        QTest::newRow("prefix alone") << "https://" << true;
        QTest::newRow("capitals") << "HTTP://uploads.example.org/a.png" << false;
        QTest::newRow("mixed case") << "Https://uploads.example.org/a.png" << false;
        QTest::newRow("ftp") << "ftp://uploads.example.org/a.png" << false;
        QTest::newRow("asset path") << "assets/core/empty_screen/19.png" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("leading blank") << " https://uploads.example.org/a.png" << false;
        QTest::newRow("one slash") << "http:/uploads.example.org" << false;
        QTest::newRow("empty") << "" << false;
    }

    void networkPath()
    {
        QFETCH(QString, path);
        QFETCH(bool, network);
        QCOMPARE(kit::isNetworkPath(path), network);
    }

    void shortestDecimal_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 120.0 << "120.0";
        QTest::newRow("zero") << 0.0 << "0.0";
        QTest::newRow("half") << 99.5 << "99.5";
        // The text has as many digits as it takes to read back the same double, so the error of
        // the binary sum stays visible. Whole numbers keep a ".0", and even 1e21 is written out in
        // full.
        QTest::newRow("sum that is not 0.3") << 0.1 + 0.2 << "0.30000000000000004";
        QTest::newRow("large, no exponent") << 1e21 << "1000000000000000000000.0";
        QTest::newRow("negative") << -12.25 << "-12.25";
    }

    void shortestDecimal()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(kit::shortestDecimal(value), text);
    }

    void translation()
    {
        QCOMPARE(kit::tr(QStringLiteral("Login")), QStringLiteral("Login"));
        {
            // A table holds only while its object lives, and its end brings back the one before
            // it. When the inner French table goes, the German one must be in force again, not the
            // untranslated text.
            kit::ScopedTranslations german({{QStringLiteral("Login"), QStringLiteral("Anmelden")}});
            QCOMPARE(kit::tr(QStringLiteral("Login")), QStringLiteral("Anmelden"));
            QCOMPARE(kit::tr(QStringLiteral("See All")), QStringLiteral("See All")); // not in the table
            {
                kit::ScopedTranslations french({{QStringLiteral("Login"), QStringLiteral("Connexion")}});
                QCOMPARE(kit::tr(QStringLiteral("Login")), QStringLiteral("Connexion"));
            }
            QCOMPARE(kit::tr(QStringLiteral("Login")), QStringLiteral("Anmelden"));
        }
        QCOMPARE(kit::tr(QStringLiteral("Login")), QStringLiteral("Login"));
        QCOMPARE(kit::tr(QString()), QString());
    }

    void appUtilIsTheWindowSize()
    {
        auto window = testenv::rootWindow(QSize(420, 760));
        auto *inner = new QWidget;
        // The padding makes the inner widget smaller than the window, so 420 x 760 can only come
        // from the window and not from the widget passed in.
        testenv::showPage(window.get(), kit::p16(inner));
        QCOMPARE(AppUtil::width(inner), 420.0);
        QCOMPARE(AppUtil::height(inner), 760.0);
        QCOMPARE(AppUtil::width(nullptr), 0.0);
    }

    void navigateAndGoBack()
    {
        auto window = testenv::rootWindow(QSize(400, 600));
        auto *home = page(QStringLiteral("home"));
        testenv::showPage(window.get(), home);
        ui::Navigator *nav = ui::Navigator::root();
        QVERIFY(nav);
        NavigationService &service = NavigationService::instance();
        QCOMPARE(&service, &NavigationService::instance());

        ui::RouteResult first = service.navigate(page(QStringLiteral("first")));
        ui::RouteResult second = service.fullscreenDialog(page(QStringLiteral("second")));
        // Depth counts the pages pushed on top; the root page is not included.
        QCOMPARE(nav->depth(), 2);
        QCOMPARE(nav->top()->content()->objectName(), QStringLiteral("second"));
        // A full-screen dialog is an ordinary page route. Only the dynamic property on the route
        // tells it apart, which is why the plain first page is checked for not having it.
        QCOMPARE(nav->top()->kind(), ui::Route::Kind::Page);
        QVERIFY(nav->top()->property("fullscreenDialog").toBool());
        QVERIFY(!nav->routes().first()->property("fullscreenDialog").toBool());

        QVERIFY(service.goBack(QStringLiteral("reload")));
        // The result may arrive only after the event loop has run, so the test waits for it before
        // reading the value.
        QTRY_VERIFY(second.isDone());
        QCOMPARE(*second.value(), std::optional<QVariant>(QStringLiteral("reload")));
        QVERIFY(service.goBack());
        QTRY_VERIFY(first.isDone());
        // Going back without a value gives an empty optional, which differs from one holding a
        // QVariant.
        QCOMPARE(*first.value(), std::optional<QVariant>());
        QCOMPARE(nav->depth(), 0);
        // Nothing left to pop: the root page stays.
        QVERIFY(!service.goBack());
        QCOMPARE(nav->depth(), 0);
        QVERIFY(home->isVisible());
    }

    void goBackTapsPopTwoPagesThenNothing()
    {
        auto window = testenv::rootWindow(QSize(400, 600));
        auto *home = page(QStringLiteral("home"));
        testenv::showPage(window.get(), home);
        ui::Navigator *nav = ui::Navigator::root();
        // Each page has its own back control; a third tap on the root page's one does nothing.
        QList<QPointer<QWidget>> backs;
        auto pageWithBack = [&](const QString &name) {
            auto *p = page(name);
            auto *layout = new QVBoxLayout(p);
            QWidget *back = kit::goBack(new BodyLargeText(QStringLiteral("Back")));
            layout->addWidget(back);
            backs << back;
            return p;
        };
        auto *rootBack = kit::goBack(new BodyLargeText(QStringLiteral("Back")));
        rootBack->setParent(home);
        // The root page has no layout, so the control is placed by hand. It also needs its own
        // show(), because a child added to a parent that is already visible stays hidden.
        rootBack->setGeometry(0, 0, 100, 30);
        rootBack->show();
        NavigationService::instance().navigate(pageWithBack(QStringLiteral("one")));
        NavigationService::instance().navigate(pageWithBack(QStringLiteral("two")));
        QCOMPARE(nav->depth(), 2);
        QTRY_VERIFY(backs[1]->isVisible());
        QTest::mouseClick(backs[1], Qt::LeftButton);
        QCOMPARE(nav->depth(), 1);
        QTRY_VERIFY(backs[0]->isVisible());
        QTest::mouseClick(backs[0], Qt::LeftButton);
        QCOMPARE(nav->depth(), 0);
        QTest::mouseClick(rootBack, Qt::LeftButton);
        QCOMPARE(nav->depth(), 0);
        QVERIFY(home->isVisible());
    }

    void closePopupClosesOnlyTheSheet()
    {
        auto window = testenv::rootWindow(QSize(400, 600));
        testenv::showPage(window.get(), page(QStringLiteral("home")));
        ui::Navigator *nav = ui::Navigator::root();
        auto *listPage = page(QStringLiteral("list"));
        auto *layout = new QVBoxLayout(listPage);
        QPointer<QWidget> sheetContent;
        // The builder runs at the tap, not here, so sheetContent stays null until the sheet is
        // opened.
        QWidget *sort = kit::openBottomSheet(new BodyLargeText(QStringLiteral("Sort")), listPage, [&] {
            auto *s = new BodyLargeText(QStringLiteral("Sort by price"));
            s->setObjectName(QStringLiteral("sortSheet"));
            sheetContent = s;
            return s;
        });
        layout->addWidget(sort);
        NavigationService::instance().navigate(listPage);
        QTRY_VERIFY(sort->isVisible());
        QTest::mouseClick(sort, Qt::LeftButton);
        QCOMPARE(nav->depth(), 2);
        QCOMPARE(nav->top()->kind(), ui::Route::Kind::Sheet);
        QVERIFY(sheetContent);
        // White, 70 % of the window's height, top corners rounded 20.
        QWidget *frame = nav->top()->content();
        // 70 % of the 600 high window is 420.
        QCOMPARE(frame->height(), 420);
        auto *clip = qobject_cast<kit::ClipBox *>(sheetContent->parentWidget());
        QVERIFY(clip);
        QCOMPARE(clip->radius(), 20.0);
        QCOMPARE(clip->corners(), kit::RoundedCorners::top);

        // The widget passed in decides what is closed: one inside the sheet closes the sheet and
        // leaves the list page on top.
        QVERIFY(NavigationService::instance().closePopup(sheetContent));
        QCOMPARE(nav->depth(), 1);
        QCOMPARE(nav->top()->content(), listPage);
        // From inside the page it closes the page; with nothing open it does nothing.
        QVERIFY(NavigationService::instance().closePopup(listPage));
        QCOMPARE(nav->depth(), 0);
        QVERIFY(!NavigationService::instance().closePopup(window.get()));
        QCOMPARE(nav->depth(), 0);
    }

    void fullScreenPopupTap()
    {
        auto window = testenv::rootWindow(QSize(400, 600));
        auto *home = page(QStringLiteral("home"));
        auto *layout = new QVBoxLayout(home);
        int made = 0;
        // The counter shows that the page is built by the tap, and just once.
        QWidget *filter = kit::openFullScreenPopup(new BodyLargeText(QStringLiteral("Filter")), [&] {
            ++made;
            return page(QStringLiteral("filters"));
        });
        layout->addWidget(filter);
        testenv::showPage(window.get(), home);
        ui::Navigator *nav = ui::Navigator::root();
        QTest::mouseClick(filter, Qt::LeftButton);
        QCOMPARE(made, 1);
        QCOMPARE(nav->depth(), 1);
        QCOMPARE(nav->top()->content()->objectName(), QStringLiteral("filters"));
        QVERIFY(nav->top()->property("fullscreenDialog").toBool());
        // Closes the popup while the window and the locals captured by reference still exist.
        nav->popAll();
    }
};

// Creates the application object and runs the slots. The .moc include below is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestKitFoundations)
#include "tst_kit_foundations.moc"
