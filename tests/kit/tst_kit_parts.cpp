// The kit's display parts with pixel probes where the look is the point: the type scale and its font,
// BKImage1 from the assets and from the uploads double, the dashed line, the divider, the price tag, the bill
// row and headings, the buttons (fill, height, disabled look and taps, outlines), the booking template's
// theme buttons, and the icon catalogue (rows, names, glyphs in the font, size rules, drawn icons).
#include "kit_probe.h"
#include "screen_fixture.h"
#include "testenv.h"
#include "uploads_double.h"

#include "booking/template1/generic_components/app_theme_button.h"
#include "kit/components/buttons/bk_button.h"
#include "kit/components/images/bk_image1.h"
#include "kit/components/lines/divider.h"
#include "kit/components/lines/dotted_line.h"
#include "kit/components/texts/common_components.h"
#include "kit/components/texts/custom_texts.h"
#include "kit/components/texts/price_tag.h"
#include "kit/extensions/screen_part_extensions.h"
#include "kit/helper/translation.h"
#include "kit/theme/bk_icon_widget.h"
#include "kit/theme/kit_colors.h"
#include "kit/theme/kit_fonts.h"

#include <QFile>
#include <QFontInfo>
#include <QPainter>
#include <QSet>
#include <QTest>

using kitprobe::near;
using kitprobe::Stage;
using namespace kit::colors;
using MakeText = std::function<BaseText *(const QString &)>;
// QTest carries column values in QVariant, so the factory type and BKIcon are declared as
// metatypes before the addColumn and QFETCH calls name them. The macro specialises a Qt template,
// so it has to stand outside the namespace below.
Q_DECLARE_METATYPE(MakeText)
Q_DECLARE_METATYPE(BKIcon)

namespace {

// The share of a picture's pixels that are close to colour.
double share(const QImage &img, const QColor &colour, int tolerance = 40)
{
    // Hits are counted over the whole picture, so a threshold on the result depends on how much
    // empty ground the caller leaves in. Callers crop to the part they test before they ask.
    int hits = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Pixels with an alpha of 200 or less are no hits, whatever their colour, but they
            // still count in the total that the result is divided by.
            if (c.alpha() > 200 && near(c, colour, tolerance))
                ++hits;
        }
    }
    // The cast keeps the division in floating point. For a 24 x 24 icon there are 576 pixels, so a
    // limit of 0.03 asks for at least 18 hits. An empty picture gives 0/0, which is NaN and fails
    // every greater-than or less-than check.
    return double(hits) / (img.width() * img.height());
}

// Builds the body of a picture reply: one flat colour encoded as PNG, so a probe at any point of
// the loaded picture has one expected value.
QByteArray png(QSize size, QColor colour)
{
    // A QImage made from a size has undefined pixels, so the fill has to come before the encoding.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return testenv::pngBytes(image);
}

} // namespace

// QTest runs each slot once per row of the slot named after it with _data, and the rows reach the
// slot by column name through QFETCH. Widgets that need layout or pixels go into a Stage, which
// adopts them as children of its holder. Those are made with plain new or released from a
// unique_ptr first, while the others live on the stack or in a smart pointer.
class TestKitParts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before every other slot, and a failure here stops the whole run. The size, family and
    // glyph checks below would otherwise measure whatever substitute font the machine offers.
    void initTestCase() { QVERIFY2(kit::registerFonts(), "fonts-lato and fonts-material-design-icons-iconfont are needed"); }

    void textSizes_data()
    {
        QTest::addColumn<MakeText>("make");
        QTest::addColumn<int>("pixelSize");
        // Taking the factory as MakeText turns each lambda into the exact type the column was
        // declared with; streaming the bare lambda would not match it. The row name is also the
        // expected class name in textSizes(), so it must be spelled exactly like the class.
        auto row = [](const char *name, MakeText make, int size) { QTest::newRow(name) << make << size; };
        row("Heading3Text", [](const QString &t) { return new Heading3Text(t); }, 32);
        row("Heading4Text", [](const QString &t) { return new Heading4Text(t); }, 24);
        row("Heading5Text", [](const QString &t) { return new Heading5Text(t); }, 20);
        row("Heading6Text", [](const QString &t) { return new Heading6Text(t); }, 18);
        // The same 18 pixels as Heading6Text, so these two rows differ by class name alone.
        // headingAndBodyOfOneSizeLookAlike() compares their pixels.
        row("BodyExtraLargeText", [](const QString &t) { return new BodyExtraLargeText(t); }, 18);
        row("BodyLargeText", [](const QString &t) { return new BodyLargeText(t); }, 16);
        row("BodyMediumText", [](const QString &t) { return new BodyMediumText(t); }, 14);
        row("BodySmallText", [](const QString &t) { return new BodySmallText(t); }, 12);
        row("BodyExtraSmallText", [](const QString &t) { return new BodyExtraSmallText(t); }, 10);
    }

    void textSizes()
    {
        QFETCH(MakeText, make);
        QFETCH(int, pixelSize);
        // The markup in the text is deliberate: a label that guesses its format would take it for
        // rich text and hide the tags. The later checks want plain text with the tags kept as
        // characters.
        std::unique_ptr<BaseText> text(make(QStringLiteral("<b>Grand</b> Hotel")));
        // The size is held as a double, while QFont takes whole pixels. QCOMPARE needs the same
        // type on both sides, hence the cast here and none on the next line.
        QCOMPARE(text->fontSize(), double(pixelSize));
        QCOMPARE(text->font().pixelSize(), pixelSize);
        // The defaults every size shares, and the face really in use.
        QCOMPARE(QFontInfo(text->font()).family(), QStringLiteral("Lato"));
        QCOMPARE(text->font().weight(), QFont::Medium);
        QCOMPARE(text->palette().color(QPalette::WindowText), argb(0xFF343434));
        // The alignment also carries vertical bits, so it is masked down to the horizontal part
        // before the comparison.
        QCOMPARE(text->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
        QVERIFY(text->wordWrap());
        QCOMPARE(text->textFormat(), Qt::PlainText);
        QCOMPARE(text->text(), QStringLiteral("<b>Grand</b> Hotel"));
        QVERIFY(!text->font().underline() && !text->font().strikeOut());
        // Each size is a class of its own to qobject_cast and findChild, and a plain label is none of them.
        QCOMPARE(QByteArray(text->metaObject()->className()), QByteArray(QTest::currentDataTag()));
        ui::Label plain(QStringLiteral("plain"));
        QVERIFY(!qobject_cast<BaseText *>(&plain));
    }

    void textOptions_data()
    {
        QTest::addColumn<int>("weight");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("decoration");
        QTest::addColumn<int>("align");
        // Enum values travel as int because the columns are declared as int; textOptions() casts
        // them back. The first row changes nothing but the weight, so its other values repeat the
        // defaults checked in textSizes().
        QTest::newRow("light") << 300 << argb(0xFF343434) << int(kit::TextDecoration::none) << int(Qt::AlignLeft);
        QTest::newRow("bold teal") << 700 << argb(accent) << int(kit::TextDecoration::none) << int(Qt::AlignLeft);
        QTest::newRow("black, underlined, centred") << 900 << argb(icon) << int(kit::TextDecoration::underline)
                                                    << int(Qt::AlignHCenter);
        QTest::newRow("struck, right") << 500 << argb(red) << int(kit::TextDecoration::lineThrough) << int(Qt::AlignRight);
    }

    void textOptions()
    {
        QFETCH(int, weight);
        QFETCH(QColor, colour);
        QFETCH(int, decoration);
        QFETCH(int, align);
        BodyLargeText text(QStringLiteral("Check in"), {.fontWeight = weight,
                                                        .color = colour,
                                                        .textAlign = Qt::Alignment(align),
                                                        .decoration = kit::TextDecoration(decoration)});
        // This checks the weight that was asked for. The next line checks the weight the font
        // system resolved, which can differ when no such face is registered.
        QCOMPARE(text.font().weight(), QFont::Weight(weight));
        QCOMPARE(QFontInfo(text.font()).weight(), QFont::Weight(weight)); // the face of that weight is there
        QCOMPARE(text.palette().color(QPalette::WindowText), colour);
        // Underline and strike-out are both checked in every row, so a decoration that switched on
        // the wrong one, or both, would fail.
        QCOMPARE(text.font().underline(), decoration == int(kit::TextDecoration::underline));
        QCOMPARE(text.font().strikeOut(), decoration == int(kit::TextDecoration::lineThrough));
        QCOMPARE(int(text.alignment() & Qt::AlignHorizontal_Mask), align);
    }

    void maxLinesCutsTheRest()
    {
        const QString longText = QStringLiteral("A long sentence that wraps over many more lines than it may show at "
                                                "this narrow width, so the rest is cut off below.");
        // Two labels with the same text and font, one capped and one free, so a difference in
        // height at the same width can come from the cap alone.
        BodyMediumText capped(longText, {.maxLines = 2});
        BodyMediumText free(longText);
        const int line = QFontMetrics(capped.font()).lineSpacing();
        // A precondition for the checks that follow: at 120 wide the free text must need more than
        // three lines, or a cap of two would prove nothing.
        QVERIFY(free.heightForWidth(120) > 3 * line);
        // One pixel of slack on either side allows for rounding. With a line spacing of 17, for
        // example, heights from 33 to 35 pass. The lower bound also catches a cap that cuts down
        // to one line.
        QVERIFY(capped.heightForWidth(120) <= 2 * line + 1);
        QVERIFY(capped.heightForWidth(120) >= 2 * line - 1);
        // The size hint needs the cap as well, since a layout may ask for it instead of the height
        // for a width.
        QVERIFY(capped.sizeHint().height() <= 2 * line + 1);
        // Short texts keep their own height.
        BodyMediumText one(QStringLiteral("Short"), {.maxLines = 2});
        // The cap is an upper limit and not a reserved height: a text of one line is as tall with
        // it as without it.
        QCOMPARE(one.heightForWidth(400), BodyMediumText(QStringLiteral("Short")).heightForWidth(400));
    }

    void headingAndBodyOfOneSizeLookAlike()
    {
        Heading6Text heading(QStringLiteral("Similar"));
        BodyExtraLargeText body(QStringLiteral("Similar"));
        // Both get the same fixed size, because two images of different size never compare equal,
        // whatever is drawn in them.
        heading.resize(200, 30);
        body.resize(200, 30);
        QCOMPARE(heading.grab().toImage(), body.grab().toImage());
    }

    void assetImages_data()
    {
        // An invalid QVariant means the side is not given, and an invalid QColor means no tint.
        // This keeps "not given" apart from a zero or a black.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QVariant>("height");
        QTest::addColumn<QVariant>("width");
        QTest::addColumn<QColor>("tint");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<QSizePolicy::Policy>("horizontal");
        QTest::addColumn<QSizePolicy::Policy>("vertical");
        QTest::newRow("no size takes the space offered")
            << "assets/common/stripe.png" << QVariant() << QVariant() << QColor() << true << QSizePolicy::Expanding
            << QSizePolicy::Expanding;
        QTest::newRow("missing asset, still the space offered")
            << "assets/payment/no-such-picture.png" << QVariant() << QVariant() << QColor() << false << QSizePolicy::Expanding
            << QSizePolicy::Expanding;
        // One given side fixes that direction alone: the height is held at 30, while the width
        // still expands to what the parent offers.
        QTest::newRow("height only") << "assets/boomerang.png" << QVariant(30.0) << QVariant() << argb(icon) << true
                                     << QSizePolicy::Expanding << QSizePolicy::Fixed;
        QTest::newRow("both") << "assets/common/cod.png" << QVariant(40.0) << QVariant(80.0) << argb(accent) << true
                              << QSizePolicy::Fixed << QSizePolicy::Fixed;
        // Capitals are not a network address: looked for in the assets, where nothing is found.
        QTest::newRow("capital scheme") << "HTTPS://uploads.example.org/a.png" << QVariant() << QVariant() << QColor()
                                        << false << QSizePolicy::Expanding << QSizePolicy::Expanding;
    }

    void assetImages()
    {
        QFETCH(QString, path);
        QFETCH(QVariant, height);
        QFETCH(QVariant, width);
        QFETCH(QColor, tint);
        QFETCH(bool, loads);
        QFETCH(QSizePolicy::Policy, horizontal);
        QFETCH(QSizePolicy::Policy, vertical);
        // The options stay unset unless the row holds a valid value, so the image sees a real "not
        // given" and not a default made up by the test.
        BKImage1Options options;
        if (height.isValid())
            options.height = height.toDouble();
        if (width.isValid())
            options.width = width.toDouble();
        if (tint.isValid())
            options.color = tint;
        // Made with plain new because the Stage further down takes it over. The state checks come
        // before staging: an asset is decided in the constructor, with no event loop in between.
        auto *image = new BKImage1(path, options);
        QVERIFY(!image->isNetwork());
        QCOMPARE(image->hasImage(), loads);
        // For an asset there is no waiting state, so failed is the exact opposite of loaded. Only
        // a network picture can be neither for a while.
        QCOMPARE(image->hasFailed(), !loads);
        QCOMPARE(image->sizePolicy().horizontalPolicy(), horizontal);
        QCOMPARE(image->sizePolicy().verticalPolicy(), vertical);
        // A given side is in force before any layout runs, so it is checked here while the image
        // still has no parent.
        if (height.isValid())
            QCOMPARE(image->height(), height.toInt());
        if (width.isValid())
            QCOMPARE(image->width(), width.toInt());
        // Offered 200 x 100, a part without a fixed side spreads over it.
        Stage stage(image, QSize(200, 100));
        // The offered box is twice as wide as it is high, so a mix-up of the two directions would
        // show in these sizes.
        if (!width.isValid())
            QCOMPARE(image->width(), 200);
        if (!height.isValid())
            QCOMPARE(image->height(), 100);
        // Skipped for rows without a picture or without a tint, as neither has a tinted pixel to
        // find.
        if (loads && tint.isValid()) {
            // The tint replaced every opaque colour: what is drawn is the tint or the white ground.
            const QImage img = stage.image().copy(image->geometry());
            // The limit is low because a picture may leave much of its box empty. The next check
            // is strict: not one near-black pixel may be left, which also means a near-black tint
            // could not be used in these rows.
            QVERIFY(share(img, tint, 40) > 0.02);
            QCOMPARE(share(img, argb(0xFF000000), 40), 0.0);
        }
    }

    void networkImageIgnoresTheTint()
    {
        doubles::UploadsDouble uploads;
        QVERIFY(uploads.start());
        // The reply is a flat red picture of the same 40 x 20 as the widget, so the probe in the
        // middle does not depend on scaling or on the fit.
        uploads.on(QString(), doubles::Reply::raw(png(QSize(40, 20), QColor(0xE0, 0x20, 0x20)), 200, "image/png"),
                   QStringLiteral("/splash/red.png"));
        const QString path = uploads.url().toString() + QStringLiteral("/splash/red.png");
        // A tint is passed on purpose. The asset rows above show that it recolours an asset; here
        // the middle pixel must stay the red that was served.
        auto *image = new BKImage1(path, {.height = 20, .width = 40, .fit = kit::BoxFit::fill, .color = argb(accent)});
        QVERIFY(image->isNetwork());
        Stage stage(image, QSize(40, 20));
        // The picture arrives through the event loop, so this keeps processing events until it is
        // there, for 20 seconds at most. A plain check right after staging would run before the
        // reply.
        QTRY_VERIFY_WITH_TIMEOUT(image->hasImage(), 20000);
        // Having the picture and having painted it are two moments, so the pixel is polled as
        // well.
        QTRY_VERIFY(near(stage.at(20, 10), QColor(0xE0, 0x20, 0x20)));
        // Exactly one request has come in by now: staging and repainting did not fetch the picture
        // again.
        QCOMPARE(uploads.receivedAt(QStringLiteral("/splash/red.png")).size(), 1);
    }

    void fits_data()
    {
        QTest::addColumn<int>("fit");
        QTest::addColumn<QRectF>("rect");
        // A 100 x 50 picture in a 100 x 100 box.
        QTest::newRow("contain") << int(kit::BoxFit::contain) << QRectF(0, 25, 100, 50);
        // Cover takes the larger of the two scales, 100/100 = 1 and 100/50 = 2. The picture
        // becomes 200 x 100 and is centred, so x = (100 - 200) / 2 = -50 and the sides hang out of
        // the box. Contain takes the smaller scale, 1, and y = (100 - 50) / 2 = 25.
        QTest::newRow("cover") << int(kit::BoxFit::cover) << QRectF(-50, 0, 200, 100);
        QTest::newRow("fill") << int(kit::BoxFit::fill) << QRectF(0, 0, 100, 100);
        QTest::newRow("fitHeight") << int(kit::BoxFit::fitHeight) << QRectF(-50, 0, 200, 100);
        QTest::newRow("fitWidth") << int(kit::BoxFit::fitWidth) << QRectF(0, 25, 100, 50);
        // The picture is already as wide as the box, so none, scaleDown, contain and fitWidth all
        // end at the same rectangle here.
        QTest::newRow("none") << int(kit::BoxFit::none) << QRectF(0, 25, 100, 50);
        QTest::newRow("scaleDown, smaller") << int(kit::BoxFit::scaleDown) << QRectF(0, 25, 100, 50);
    }

    void fits()
    {
        QFETCH(int, fit);
        QFETCH(QRectF, rect);
        // The calculation is called directly, without a widget, so a wrong rectangle shows up as
        // numbers and not as shifted pixels.
        QCOMPARE(kit::fitRect(QSizeF(100, 50), QRectF(0, 0, 100, 100), kit::BoxFit(fit)), rect);
    }

    void dottedLine()
    {
        DottedLinePainter painter;
        // Dashes start every 8 pixels for as long as the start lies inside the width. At 20 wide,
        // 16 is still inside, although the dash has little room left after it.
        QCOMPARE(painter.dashStarts(20), (QList<double>{0, 8, 16}));
        // The end is exclusive: at a width of 16 a dash starting at 16 would lie wholly outside,
        // so the list stops at 8. A width of 0 gives an empty list.
        QCOMPARE(painter.dashStarts(16), (QList<double>{0, 8}));
        QCOMPARE(painter.dashStarts(0), QList<double>());
        auto *line = new BKDottedLine(1);
        Stage stage(line, QSize(20, 1));
        QCOMPARE(line->height(), 1);
        const QImage img = stage.image();
        // Dashes 0..3, 8..11, 16..19 (round caps reach half a pixel further), gaps between.
        for (int x : {1, 2, 9, 10, 17, 18})
            QVERIFY2(qGray(img.pixel(x, 0)) < 120, qPrintable(QStringLiteral("x %1: %2").arg(x).arg(qGray(img.pixel(x, 0)))));
        // The gap probes keep clear of pixels 3, 7, 11 and 15, where the round caps may leave some
        // grey.
        for (int x : {5, 6, 13, 14})
            QVERIFY2(qGray(img.pixel(x, 0)) > 240, qPrintable(QStringLiteral("x %1: %2").arg(x).arg(qGray(img.pixel(x, 0)))));
        // A 0.2 band still gets a pixel row to paint in.
        BKDottedLine thin(0.2);
        // The widget rounds its height up to a whole pixel, while lineHeight() keeps the 0.2 that
        // was asked for. The painting needs the original value, so the two must stay separate.
        QCOMPARE(thin.height(), 1);
        QCOMPARE(thin.lineHeight(), 0.2);
    }

    void dividers()
    {
        // The divider comes back without a parent, so the caller has to free it: by hand here,
        // through a unique_ptr below.
        auto *white = kit::divider(1, QColor(Qt::white));
        QCOMPARE(white->height(), 1);
        QCOMPARE(white->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        // Painted straight onto a black image and not on a Stage, whose ground is white and would
        // hide a white line.
        QImage img(30, 1, QImage::Format_ARGB32);
        img.fill(Qt::black);
        white->resize(30, 1);
        white->render(&img);
        // Both ends are probed, to show that the line runs over the full width.
        QCOMPARE(img.pixelColor(0, 0), QColor(Qt::white));
        QCOMPARE(img.pixelColor(29, 0), QColor(Qt::white));
        delete white;
        // Default slate, a fifth of a pixel: a faint line, neither ground nor full colour.
        std::unique_ptr<kit::Divider> thin(kit::divider(0.2));
        QCOMPARE(thin->color(), argb(0xFF36454F));
        QCOMPARE(thin->height(), 1);
        QImage faint(30, 1, QImage::Format_ARGB32);
        faint.fill(Qt::white);
        thin->resize(30, 1);
        thin->render(&faint);
        // The slate has a grey value of about 65. Covering a fifth of a white pixel gives about
        // 0.2 x 65 + 0.8 x 255 = 217. The range is wide enough for rounding and still rejects a
        // line that is not drawn or is drawn at full strength.
        const int g = qGray(faint.pixel(10, 0));
        QVERIFY2(g > 150 && g < 250, qPrintable(QString::number(g)));
    }

    void priceTag_data()
    {
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("sale");
        QTest::addColumn<QString>("regular"); // empty: not shown
        QTest::addColumn<QString>("saleText");
        QTest::addColumn<int>("saleSize");
        QTest::addColumn<QColor>("saleColour");
        // The one row where the sale amount is below the price, so both amounts show and the sale
        // one is larger and green. In the other rows the sale amount stands alone in the smaller
        // size.
        QTest::newRow("on sale") << 150.0 << 120.0 << "$ 150.0" << "$ 120.0" << 20 << argb(saleGreen);
        QTest::newRow("equal") << 120.0 << 120.0 << "" << "$ 120.0" << 14 << argb(icon);
        QTest::newRow("sale above price") << 100.0 << 120.5 << "" << "$ 120.5" << 14 << argb(icon);
        // Every ordering comparison with NaN is false, so an unknown price never counts as higher
        // than the sale amount, and the tag looks as if there were no discount.
        QTest::newRow("no price to compare") << qQNaN() << 99.0 << "" << "$ 99.0" << 14 << argb(icon);
    }

    void priceTag()
    {
        QFETCH(double, price);
        QFETCH(double, sale);
        QFETCH(QString, regular);
        QFETCH(QString, saleText);
        QFETCH(int, saleSize);
        QFETCH(QColor, saleColour);
        // The unique_ptr owns the tag until the Stage takes it, so the early return for tags with
        // one amount frees it too. The reference stays valid after release(), because the object
        // itself does not move.
        auto owned = std::make_unique<PriceMediumTag>(price, sale, QStringLiteral("$"));
        PriceMediumTag &tag = *owned;
        QCOMPARE(tag.saleText()->text(), saleText);
        QCOMPARE(tag.saleText()->fontSize(), double(saleSize));
        QCOMPARE(tag.saleText()->fontWeight(), 700);
        QCOMPARE(tag.saleText()->color(), saleColour);
        if (regular.isEmpty()) {
            // A regular amount that does not apply is not built at all. Callers must expect a null
            // pointer here and not a hidden label.
            QVERIFY(!tag.regularText());
            return;
        }
        QVERIFY(tag.regularText());
        QCOMPARE(tag.regularText()->text(), regular);
        QCOMPARE(tag.regularText()->fontSize(), 16.0);
        QCOMPARE(tag.regularText()->fontWeight(), 900);
        QCOMPARE(tag.regularText()->color(), argb(red));
        QVERIFY(tag.regularText()->font().strikeOut());
        // Regular first, 8 of room, then the sale amount.
        BaseText *first = tag.regularText();
        BaseText *second = tag.saleText();
        // The size hint is read before the tag is handed over. Staged at exactly this size, the
        // tag has no spare width that the layout could put between the two amounts and so spoil
        // the check for 8.
        const QSize size = tag.sizeHint();
        Stage stage(owned.release(), size);
        // Both positions are mapped into the holder, so the check does not depend on how the
        // labels are nested inside the tag. mapTo() needs an ancestor, which the holder becomes
        // through staging.
        const int regularRight = first->mapTo(stage.holder.get(), QPoint(first->width(), 0)).x();
        QCOMPARE(second->mapTo(stage.holder.get(), QPoint(0, 0)).x(), regularRight + 8);
    }

    void billRowAndHeadings()
    {
        std::unique_ptr<QWidget> row(kit::chargeRow(QStringLiteral("Item Total")));
        // The parts are found by object name, so "label" and "amount" are part of what the row
        // promises; renaming them breaks this lookup.
        auto *label = row->findChild<BaseText *>(QStringLiteral("label"));
        auto *amount = row->findChild<BaseText *>(QStringLiteral("amount"));
        QVERIFY(label && amount);
        QCOMPARE(label->text(), QStringLiteral("Item Total"));
        QCOMPARE(label->fontSize(), 14.0);
        QCOMPARE(label->fontWeight(), 700);
        // Only the title is passed in, so this amount is text that the row supplies itself.
        QCOMPARE(amount->text(), QStringLiteral("$10"));
        QCOMPARE(amount->fontWeight(), 600);
        row->resize(300, 30);
        // The row is never shown, so its layout would not run by itself. Without this call the
        // amount would still have its old geometry.
        row->layout()->activate();
        // QRect::right() is left + width - 1, so the last column of a row 300 wide is 299.
        QCOMPARE(amount->geometry().right(), 299); // spread over the width

        // The table has to be in place before the headings are built, as their link text is
        // compared with the translated word.
        kit::ScopedTranslations table({{QStringLiteral("See All"), QStringLiteral("Alle")}});
        // The two headings share one signature, so one loop serves both. The flag marks the type
        // whose link must sit at the very top; for the other the vertical place is not checked.
        for (const auto &[make, size, top] : {std::tuple{&kit::headingType2, 25.0, false}, std::tuple{&kit::headingType6, 20.0, true}}) {
            int seen = 0;
            // The counter is captured by reference and belongs to this pass of the loop. The
            // heading is staged within the same pass, so the callback cannot outlive the counter
            // it writes to.
            std::unique_ptr<QWidget> heading(make([&] { ++seen; }, QStringLiteral("Popular")));
            auto *title = heading->findChild<BaseText *>(QStringLiteral("title"));
            QVERIFY(title);
            QCOMPARE(title->fontSize(), size);
            QCOMPARE(title->fontWeight(), 700);
            auto *link = heading->findChild<kit::TapDetector *>(QStringLiteral("seeAll"));
            QVERIFY(link);
            auto *linkText = qobject_cast<QLabel *>(link->child());
            QCOMPARE(linkText->text(), QStringLiteral("Alle"));
            Stage stage(heading.release(), QSize(300, 40));
            // The click goes to the tap detector and not to the label inside it, as the detector
            // is the part that reports the tap.
            QTest::mouseClick(link, Qt::LeftButton);
            QCOMPARE(seen, 1);
            QCOMPARE(link->geometry().right(), 299);
            if (top)
                QCOMPARE(link->geometry().top(), 0);
        }
    }

    void buttonLooks_data()
    {
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<QColor>("fill");      // given fill (invalid: none)
        QTest::addColumn<QColor>("drawnFill");
        QTest::addColumn<QColor>("drawnCaption");
        const QColor teal = argb(accent);
        const QColor grey = argb(0xFF9E9E9E);
        QTest::newRow("enabled, no colours") << false << QColor() << teal << QColor(Qt::white);
        QTest::newRow("disabled, no colours") << true << QColor() << grey << QColor(Qt::white);
        // The fill is white and no text colour is given, so the caption stays white on white.
        // buttonLooks() therefore skips its search for caption ink when the two colours are equal.
        QTest::newRow("enabled, own fill") << false << argb(white) << QColor(Qt::white) << QColor(Qt::white);
    }

    void buttonLooks()
    {
        QFETCH(bool, disabled);
        QFETCH(QColor, fill);
        QFETCH(QColor, drawnFill);
        QFETCH(QColor, drawnCaption);
        int taps = 0;
        BKButtonFields fields{.title = QStringLiteral("Ok"), .onTap = [&] { ++taps; }};
        // The flag and the fill are set only when the row asks for them, so the other rows
        // exercise the button's own defaults.
        if (disabled)
            fields.isDisabled = true;
        if (fill.isValid())
            fields.backgroundColor = fill;
        auto *button = new BKButton(fields);
        // No outline colour was given, so no outline is built around the bar. buttonOutlines() and
        // themeButtons() cover the case with one.
        QVERIFY(!button->outline());
        ButtonType1 *bar = button->button();
        QCOMPARE(bar->fillColor(), drawnFill);
        QCOMPARE(bar->captionColor(), drawnCaption);
        QCOMPARE(bar->radius(), 25.0);
        QCOMPARE(bar->font().pixelSize(), 16);
        QCOMPARE(bar->font().weight(), QFont::Black);
        QCOMPARE(QFontInfo(bar->font()).family(), QStringLiteral("Lato"));
        Stage stage(button, QSize(300, button->sizeHint().height()));
        QCOMPARE(bar->height(), 50);
        QCOMPARE(button->sizeHint().height(), 50);
        QCOMPARE(bar->width(), 300);
        const QImage img = stage.image();
        // The probe at x 20 and half height lies inside the rounded end and well left of the
        // caption, so it sees nothing but the fill.
        QVERIFY2(near(img.pixelColor(20, 25), drawnFill), qPrintable(kitprobe::describe(img.pixelColor(20, 25))));
        QVERIFY(near(img.pixelColor(150, 2), drawnFill));
        QVERIFY(near(img.pixelColor(1, 1), Qt::white)); // outside the radius-25 corner
        QVERIFY(near(img.pixelColor(150, 51), Qt::white)); // 50 high, nothing below
        // The caption is drawn in its colour, in the middle.
        if (drawnCaption != drawnFill)
            QVERIFY(share(img.copy(130, 15, 40, 20), drawnCaption, 60) > 0.05);
        QTest::mouseClick(bar, Qt::LeftButton);
        // The two counts add up: an enabled button stands at 1 after the mouse and at 2 after the
        // space key, while a disabled one stays at 0 through both.
        QCOMPARE(taps, disabled ? 0 : 1);
        QTest::keyClick(bar, Qt::Key_Space);
        QCOMPARE(taps, disabled ? 0 : 2); // the keyboard presses it too
        // No style was set in the fields, so this is the default one.
        QCOMPARE(toString(button->fields().style), QStringLiteral("BKButtonStyle.style1"));
    }

    void buttonOutlines_data()
    {
        QTest::addColumn<QVariant>("radius");
        QTest::addColumn<double>("outlineRadius");
        QTest::addColumn<double>("clipRadius");
        QTest::addColumn<double>("barRadius");
        // The clip sits inside the border and has the outline's radius less its width of 1: 10000
        // - 1 = 9999, and 15 - 1 = 14 in the next row. With no radius given, the bar falls back to
        // its own 25 and does not follow the outline.
        QTest::newRow("no radius: a pill outline") << QVariant() << 10000.0 << 9999.0 << 25.0;
        QTest::newRow("radius 15") << QVariant(15.0) << 15.0 << 14.0 << 15.0;
    }

    void buttonOutlines()
    {
        QFETCH(QVariant, radius);
        QFETCH(double, outlineRadius);
        QFETCH(double, clipRadius);
        QFETCH(double, barRadius);
        BKButtonFields fields{.title = QStringLiteral("Go back"), .backgroundColor = argb(white),
                              .textColor = argb(accent), .outlineColor = argb(outline), .onTap = [] {}};
        // The field is left unset in the first row, which is what selects the pill outline.
        if (radius.isValid())
            fields.radius = radius.toDouble();
        auto *button = new BKButton(fields);
        QVERIFY(button->outline());
        QCOMPARE(button->outline()->radius(), outlineRadius);
        QCOMPARE(button->outline()->borderWidth(), 1.0);
        QCOMPARE(button->outline()->color(), argb(outline));
        QCOMPARE(button->outline()->clip()->radius(), clipRadius);
        QCOMPARE(button->button()->radius(), barRadius);
        Stage stage(button, QSize(300, 52));
        // The bar keeps its height of 50, and the border adds one pixel above and one below. The
        // width works the other way: it is given as 300, so the bar gets 300 - 2 = 298.
        QCOMPARE(button->sizeHint().height(), 52);
        QCOMPARE(button->button()->geometry().size(), QSize(298, 50));
        const QImage img = stage.image();
        const QColor dark = argb(outline);
        // The probes hit the outermost pixels at the middle of the left, top and bottom edges. The
        // border is one pixel wide, so a probe one step further in would already see the fill.
        QVERIFY2(near(img.pixelColor(0, 26), dark, 20), qPrintable(kitprobe::describe(img.pixelColor(0, 26))));
        QVERIFY(near(img.pixelColor(150, 0), dark, 20));
        QVERIFY(near(img.pixelColor(150, 51), dark, 20));
        QVERIFY(near(img.pixelColor(0, 0), Qt::white)); // outside the rounded corner
        QVERIFY(near(img.pixelColor(40, 26), Qt::white)); // the white fill
    }

    void themeButtons_data()
    {
        // The kind selects the constructor in themeButtons(), since a class cannot be put in a
        // table column.
        QTest::addColumn<int>("kind"); // 0 filled, 1 filled disabled, 2 outlined
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("caption");
        QTest::addColumn<QColor>("outlineColour");
        QTest::addColumn<bool>("taps");
        QTest::newRow("AppThemeButton") << 0 << argb(accent) << QColor(Qt::white) << QColor(0, 0, 0, 0) << true;
        // Being disabled changes the fill and also takes the caption to 70 % opacity, whereas a
        // plain BKButton in buttonLooks() keeps its caption fully white.
        QTest::newRow("AppThemeButton disabled") << 1 << argb(0xFF9E9E9E) << withOpacity(white, 0.7) << QColor(0, 0, 0, 0) << false;
        QTest::newRow("AppThemeOutlineButton") << 2 << argb(white) << argb(text) << argb(outline) << true;
    }

    void themeButtons()
    {
        QFETCH(int, kind);
        QFETCH(QColor, fill);
        QFETCH(QColor, caption);
        QFETCH(QColor, outlineColour);
        QFETCH(bool, taps);
        int calls = 0;
        // The two branches create different classes, so one of them is cast to the shared base to
        // give the conditional a single type.
        BKButton *button = kind == 2 ? static_cast<BKButton *>(new AppThemeOutlineButton(QStringLiteral("Explore more"), [&] { ++calls; }))
                                     : new AppThemeButton(QStringLiteral("Check in"), [&] { ++calls; }, kind == 1);
        QCOMPARE(button->button()->fillColor(), fill);
        QCOMPARE(button->button()->captionColor(), caption);
        QCOMPARE(button->button()->radius(), 15.0);
        QVERIFY(button->outline()); // a transparent outline still frames the bar
        QCOMPARE(button->outline()->radius(), 15.0);
        QCOMPARE(button->outline()->color(), outlineColour);
        // The radius stays 15 whatever the width.
        for (int width : {120, 600}) {
            Stage stage(button, QSize(width, 52));
            // The outline's radius of 15 less the border of 1. A pill shape would round a bar 50
            // high by 25 instead, and this check would catch it.
            QCOMPARE(button->outline()->clip()->effectiveRadius(), 14.0);
            // The button has to leave the holder before the Stage goes out of scope, or it would
            // be destroyed along with it. The same button is staged again in the next pass and
            // once more after the loop.
            button->setParent(nullptr);
        }
        // The last Stage keeps the button and frees it, so nothing detaches it here.
        Stage stage(button, QSize(300, 52));
        const QImage img = stage.image();
        QVERIFY2(near(img.pixelColor(30, 26), fill), qPrintable(kitprobe::describe(img.pixelColor(30, 26))));
        // For a fully transparent outline the pixel shows the white ground behind it. The border
        // still takes up its pixel, so the fill does not reach the edge.
        QVERIFY(near(img.pixelColor(0, 26), outlineColour.alpha() ? outlineColour : QColor(Qt::white), 20));
        QTest::mouseClick(button->button(), Qt::LeftButton);
        QCOMPARE(calls, taps ? 1 : 0);
    }

    void iconCatalogue()
    {
        const auto &rows = kit::iconCatalogue();
        // The fixed count makes an added or removed row fail at once. The positions are the values
        // of BKIcon, so a row put in the middle would shift every icon after it.
        QCOMPARE(int(rows.size()), 198);
        QSet<QString> names;
        int images = 0;
        for (int i = 0; i < kit::kIconCount; ++i) {
            const kit::BKIconRow &row = rows[i];
            // The row index, the stored position and the enum value must agree, because BKIcon(i)
            // is used to look a row up.
            QCOMPARE(row.position, i);
            // Names must be unique, as toString() is built from them and two equal names could not
            // be told apart.
            QVERIFY2(!names.contains(QLatin1String(row.name)), row.name);
            names.insert(QLatin1String(row.name));
            QCOMPARE(toString(BKIcon(i)), QStringLiteral("BKIcon.") + QLatin1String(row.name));
            if (row.kind == kit::BKIconRow::Kind::image) {
                ++images;
                // The asset path is stored without the resource prefix, so ":/" is put in front. A
                // picture that was not compiled into the resources gives a null pixmap and fails
                // here with its path as the message.
                QVERIFY2(!QPixmap(QStringLiteral(":/") + QLatin1String(row.asset)).isNull(), row.asset);
            } else {
                // Every glyph the catalogue names is in the shipped font.
                QVERIFY(row.codepoint);
                QVERIFY2(QFontMetrics(kit::iconFont(24)).inFontUcs4(row.codepoint), row.material);
            }
        }
        // These are the eight rows whose sizes imageRowSizes() checks one by one: 138 and 148 to
        // 154.
        QCOMPARE(images, 8);
        // Valid values run from 0 to 197, so 198 is the first one past the end. It gives an empty
        // string and does not read beyond the table.
        QCOMPARE(toString(BKIcon(198)), QString());
    }

    void namedIcons_data()
    {
        QTest::addColumn<BKIcon>("icon");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("material");
        // The number is written out next to each enumerator, so renumbering the enum fails here.
        // Two entries may share a glyph, as addressPin and location do, while their positions stay
        // distinct.
        const std::tuple<BKIcon, int, const char *, const char *> named[] = {
            {BKIcon::cart, 2, "cart", "shopping_cart"},        {BKIcon::account, 4, "account", "person_outline"},
            {BKIcon::star, 20, "star", "star"},                {BKIcon::checkMark, 21, "checkMark", "check"},
            {BKIcon::filter, 28, "filter", "tune"},            {BKIcon::sort, 29, "sort", "trending_up"},
            {BKIcon::fav, 35, "fav", "favorite_border"},       {BKIcon::favFilled, 36, "favFilled", "favorite"},
            {BKIcon::close, 37, "close", "close"},             {BKIcon::calendar, 46, "calendar", "calendar_month"},
            {BKIcon::nextArrow, 58, "nextArrow", "arrow_forward_ios"},
            {BKIcon::nextArrow1, 59, "nextArrow1", "arrow_forward"},
            {BKIcon::backArrow, 62, "backArrow", "arrow_back_ios"},
            {BKIcon::addressPin, 78, "addressPin", "location_on"},
            {BKIcon::plus, 79, "plus", "add"},                 {BKIcon::minus, 80, "minus", "remove"},
            {BKIcon::thumbsUp, 83, "thumbsUp", "thumb_up_alt"}, {BKIcon::location, 92, "location", "location_on"},
            {BKIcon::bed, 104, "bed", "bed"},                  {BKIcon::map, 105, "map", "map"},
            {BKIcon::darkMode, 131, "darkMode", "sunny"},      {BKIcon::search, 134, "search", "search"},
            {BKIcon::list, 163, "list", "list"},
        };
        // The name serves both as the row's tag and as an expected value.
        for (const auto &[icon, position, name, material] : named)
            QTest::newRow(name) << icon << position << QString::fromLatin1(name) << QString::fromLatin1(material);
    }

    void namedIcons()
    {
        QFETCH(BKIcon, icon);
        QFETCH(int, position);
        QFETCH(QString, name);
        QFETCH(QString, material);
        QCOMPARE(int(icon), position);
        const kit::BKIconRow &row = kit::iconRow(icon);
        QCOMPARE(QLatin1String(row.name), name);
        QCOMPARE(QLatin1String(row.material), material);
        // The code point kept in the row is compared with a fresh lookup of the glyph name, so the
        // two cannot drift apart.
        QCOMPARE(row.codepoint, kit::materialCodepoint(material));
        QCOMPARE(toString(icon), QStringLiteral("BKIcon.") + name);
    }

    void iconReferences_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<bool>("drawn");
        // The names the hub's menu and the call window use, as the screens write them.
        for (const char *name : {"tag", "call", "message", "hub", "web", "contacts", "settings", "supervised_user_circle",
                                 "logout", "abc", "call_end", "mic", "mic_off", "volume_up", "videocam", "videocam_off",
                                 "dialpad", "switch_camera", "play_arrow", "pause", "keyboard_arrow_down",
                                 "phone_forwarded", "fullscreen", "fullscreen_exit", "close", "arrow_back"})
            QTest::newRow(name) << kit::materialRef(name) << true;
        QTest::newRow("SVG asset") << ":/assets/icons/mic.svg" << true;
        QTest::newRow("unknown glyph name") << "material:no_such_icon" << false;
        // The prefix with no glyph name after it must come out as not drawn, the same as an
        // unknown name.
        QTest::newRow("prefix alone") << "material:" << false;
        QTest::newRow("missing SVG") << ":/assets/icons/no_such_icon.svg" << false;
    }

    void iconReferences()
    {
        QFETCH(QString, reference);
        QFETCH(bool, drawn);
        const QPixmap pixmap = kit::iconPixmap(reference, 24, Qt::black, 1.0);
        // A reference that cannot be resolved gives a null pixmap, and that is how a caller can
        // tell it from a drawn icon.
        QCOMPARE(!pixmap.isNull(), drawn);
        if (!drawn)
            return;
        QImage img(24, 24, QImage::Format_ARGB32);
        img.fill(Qt::white);
        // The painter is a temporary and ends with this statement, so the image is no longer being
        // painted on when its pixels are read in the next one.
        QPainter(&img).drawPixmap(0, 0, pixmap);
        QVERIFY2(share(img, Qt::black, 60) > 0.03, "the icon has ink");
        if (reference.startsWith(QLatin1String(kit::kMaterialPrefix))) {
            // The prefix "material:" is 9 characters long, so mid(9) leaves the bare glyph name. A
            // change to the prefix needs a change to this number.
            const char16_t cp = kit::materialCodepoint(reference.mid(9));
            QVERIFY(QFontMetrics(kit::iconFont(24)).inFontUcs4(cp));
        }
    }

    void repeatedRowsLookTheSame_data()
    {
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        // Pairs of catalogue positions that must draw the same picture under different names. Some
        // are neighbours and some lie far apart, such as 20 and 159.
        for (auto [a, b] : {std::pair{24, 25}, {110, 111}, {186, 189}, {4, 81}, {20, 159}, {52, 79}, {69, 128}, {29, 158}})
            QTest::addRow("%d and %d", a, b) << a << b;
    }

    void repeatedRowsLookTheSame()
    {
        QFETCH(int, a);
        QFETCH(int, b);
        BKIconWidget first{BKIcon(a)};
        BKIconWidget second{BKIcon(b)};
        // Neither widget gets a size or a colour, so both use the same defaults and a difference
        // can come from the drawing alone.
        QCOMPARE(first.grab().toImage(), second.grab().toImage());
        QVERIFY(first.objectName() != second.objectName()); // each position keeps its own value
    }

    void drawnIcons_data()
    {
        QTest::addColumn<BKIcon>("icon");
        QTest::addColumn<QVariant>("size");
        QTest::addColumn<QColor>("colour"); // invalid: none given
        QTest::addColumn<int>("side");
        QTest::addColumn<QColor>("drawn");
        // With neither size nor colour given, the icon falls back to 20 pixels and slate.
        QTest::newRow("close, defaults") << BKIcon::close << QVariant() << QColor() << 20 << argb(0xFF36454F);
        QTest::newRow("star, 25, teal") << BKIcon::star << QVariant(25.0) << argb(accent) << 25 << argb(accent);
        QTest::newRow("search, 15, white on dark") << BKIcon::search << QVariant(15.0) << QColor(Qt::white) << 15
                                                   << QColor(Qt::white);
    }

    void drawnIcons()
    {
        QFETCH(BKIcon, icon);
        QFETCH(QVariant, size);
        QFETCH(QColor, colour);
        QFETCH(int, side);
        QFETCH(QColor, drawn);
        // Empty optionals stand for "not given". Passing 20 and slate outright would hide a wrong
        // default.
        std::optional<double> s;
        if (size.isValid())
            s = size.toDouble();
        std::optional<QColor> c;
        if (colour.isValid())
            c = colour;
        BKIconWidget widget(icon, s, c);
        QCOMPARE(widget.iconSize(), double(side));
        QCOMPARE(widget.color(), drawn);
        // The content is an IconGlyph for rows that name a glyph and a BKImage1 for picture rows,
        // so the cast also shows which of the two kinds was built.
        auto *glyph = qobject_cast<kit::IconGlyph *>(widget.content());
        QVERIFY(glyph);
        QCOMPARE(glyph->codepoint(), kit::iconRow(icon).codepoint);
        QCOMPARE(glyph->quarterTurns(), 0);
        QCOMPARE(widget.sizeHint(), QSize(side, side));
        // Offscreen, on a ground of the opposite brightness: the glyph's ink is the colour, and there is some.
        widget.resize(side, side);
        QImage img(side, side, QImage::Format_ARGB32);
        // Slate has a grey value of about 65 and gets a white ground; white has 255 and gets a
        // black one. Without the contrast the ground itself would be counted as ink.
        img.fill(qGray(drawn.rgb()) > 128 ? Qt::black : Qt::white);
        // Leaving out DrawWindowBackground keeps the widget from painting its own background over
        // the ground just filled in.
        widget.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        const double ink = share(img, drawn, 30);
        // The upper limit rejects a filled square, such as a solid block drawn in place of the
        // glyph. At 15 x 15 the range means 7 to 179 of the 225 pixels.
        QVERIFY2(ink > 0.03 && ink < 0.8, qPrintable(QString::number(ink)));
        // Drawn from the TTF the kit registers, which FreeType maps, not from the machine's WOFF2 copy of the
        // face, which it would unpack onto the heap.
        QFile maps(QStringLiteral("/proc/self/maps"));
        // Read after the drawing, when the font file is sure to be in use. This listing of the
        // process's mapped files exists on Linux.
        QVERIFY(maps.open(QIODevice::ReadOnly));
        QVERIFY(maps.readAll().contains("/MaterialIcons-Regular.ttf"));
    }

    void turnedChevronPointsUp()
    {
        BKIconWidget turned(BKIcon(19), 16.0);
        auto *glyph = qobject_cast<kit::IconGlyph *>(turned.content());
        QVERIFY(glyph);
        // The icon reuses the left-pointing "<" of arrow_back_ios; one quarter turn clockwise
        // brings its point to the top.
        QCOMPARE(glyph->quarterTurns(), 1);
        QCOMPARE(glyph->codepoint(), kit::materialCodepoint(QStringLiteral("arrow_back_ios")));
        // The box is square, so the turn leaves the size hint unchanged.
        QCOMPARE(turned.sizeHint(), QSize(16, 16));
        // Drawn big to see the shape: the point of "^" is on top, its two legs below.
        BKIconWidget big(BKIcon(19), 64.0, QColor(Qt::black));
        big.resize(64, 64);
        QImage img(64, 64, QImage::Format_ARGB32);
        img.fill(Qt::white);
        big.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        // Ink spans narrow near the top row of the glyph and wide near its bottom.
        auto span = [&](int y) {
            // The start values lie outside the row on both sides, so the first ink pixel replaces
            // both. In a row without ink hi stays below lo, which the return turns into 0.
            int lo = 64, hi = -1;
            for (int x = 0; x < 64; ++x) {
                if (qGray(img.pixel(x, y)) < 128) {
                    lo = std::min(lo, x);
                    hi = std::max(hi, x);
                }
            }
            // The result is the distance between the outermost ink pixels: ink from x 20 to x 43
            // gives 23. The gap between the two legs does not matter, as only the extremes count.
            return hi < lo ? 0 : hi - lo;
        };
        int firstRow = -1, lastRow = -1;
        for (int y = 0; y < 64; ++y) {
            if (span(y) > 0) {
                if (firstRow < 0)
                    firstRow = y;
                lastRow = y;
            }
        }
        // A blank picture would leave both rows at -1, and the spans below would then be read from
        // rows that have no meaning.
        QVERIFY(firstRow >= 0);
        // Both spans are taken two rows in from the edge of the ink, where the shape is fuller
        // than in its thin, smoothed first and last rows.
        const int topWidth = span(firstRow + 2);
        const int bottomWidth = span(lastRow - 2);
        // A point at the top makes the upper span the narrower one. A chevron turned the wrong way
        // would reverse the two, and one not turned at all would have similar spans at both ends.
        QVERIFY2(topWidth < bottomWidth, qPrintable(QStringLiteral("%1 %2").arg(topWidth).arg(bottomWidth)));
    }

    void imageRowSizes_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("height"); // -1: as offered
        QTest::addColumn<int>("width");
        // Just the height follows the size of 30, and the width of -1 means the 200 that the stage
        // offers.
        QTest::newRow("138 boomerang, height only") << 138 << 30 << -1;
        QTest::newRow("148 square") << 148 << 30 << 30;
        QTest::newRow("153 square") << 153 << 30 << 30;
        QTest::newRow("154 square") << 154 << 30 << 30;
        // This row and the three after it take no side from the size, so the picture spreads over
        // the full 200 x 100.
        QTest::newRow("149 ignores the size") << 149 << -1 << -1;
        QTest::newRow("150 ignores the size") << 150 << -1 << -1;
        QTest::newRow("151 ignores the size") << 151 << -1 << -1;
        QTest::newRow("152 ignores the size") << 152 << -1 << -1;
    }

    void imageRowSizes()
    {
        QFETCH(int, position);
        QFETCH(int, height);
        QFETCH(int, width);
        auto *icon = new BKIconWidget(BKIcon(position), 30.0);
        auto *image = qobject_cast<BKImage1 *>(icon->content());
        QVERIFY(image);
        QCOMPARE(image->path(), QLatin1String(kit::iconRow(BKIcon(position)).asset));
        QVERIFY(image->hasImage());
        // No colour was passed to the icon, so the default slate must be handed on to the image as
        // its tint.
        QCOMPARE(image->options().color, std::optional<QColor>(argb(0xFF36454F)));
        Stage stage(icon, QSize(200, 100));
        // The stage is wider than it is high and neither side is 30, so each expected number
        // points to one cause: the size given, or the space offered.
        QCOMPARE(image->height(), height < 0 ? 100 : height);
        QCOMPARE(image->width(), width < 0 ? 200 : width);
        // Tinted slate where the picture is opaque.
        const QImage img = stage.image().copy(image->geometry());
        // The limit is lower than elsewhere, because a picture spread over the whole stage may
        // leave much of its box empty.
        QVERIFY(share(img, argb(0xFF36454F), 40) > 0.01);
    }
};

// The macro creates the application object before any slot runs, which widgets and pixmaps need.
// The class with Q_OBJECT is declared in this source file, so the moc output is included after it.
QTEST_MAIN(TestKitParts)
#include "tst_kit_parts.moc"
