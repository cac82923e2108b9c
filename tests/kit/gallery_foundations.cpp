// Gallery pages of the kit's foundations: texts, display parts, buttons, the icon catalogue, the extensions.
#include "gallery_registry.h"

#include "booking/template1/generic_components/app_theme_button.h"
#include "kit/components/buttons/bk_button.h"
#include "kit/components/images/bk_image1.h"
#include "kit/components/lines/divider.h"
#include "kit/components/lines/dotted_line.h"
#include "kit/components/texts/common_components.h"
#include "kit/components/texts/custom_texts.h"
#include "kit/components/texts/price_tag.h"
#include "kit/extensions/screen_part_extensions.h"
#include "kit/theme/bk_icon_widget.h"
#include "kit/theme/kit_colors.h"

#include <QGridLayout>
#include <QVBoxLayout>

using namespace kit::colors;

namespace {

// Stacks the parts from top to bottom in the order of the list. Adding a part to the layout makes
// the page its parent, so callers can create widgets inside the braces and forget them. The
// stretch at the end takes the spare height, which keeps the parts together at the top.
QWidget *column(std::initializer_list<QWidget *> parts, int spacing = 12)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(spacing);
    for (QWidget *part : parts)
        layout->addWidget(part);
    layout->addStretch();
    return page;
}

// Here icon is a colour from kit::colors, reachable through the using directive at the top of the
// file. A local variable of that name, as in the "icons" page, hides it.
QWidget *caption(const QString &text) { return new BodySmallText(text, {.color = argb(icon)}); }

} // namespace

KIT_GALLERY_PAGE("texts")
{
    // Each style is shown with its defaults or with one or two settings changed. The long sentence
    // must need more than two lines at the page's width, otherwise the cut at maxLines would not
    // be seen. The last text contains tags on purpose: they have to appear literally, so the text
    // parts must treat their input as plain text.
    return column({
        new Heading3Text(QStringLiteral("Heading 3 · 32")),
        new Heading4Text(QStringLiteral("Heading 4 · 24 · 900"), {.fontWeight = 900}),
        new Heading5Text(QStringLiteral("Heading 5 · 20")),
        new Heading6Text(QStringLiteral("Heading 6 · 18")),
        new BodyExtraLargeText(QStringLiteral("Body extra large · 18 (same as heading 6)")),
        new BodyLargeText(QStringLiteral("Body large · 16 · 700 teal"), {.fontWeight = 700, .color = argb(accent)}),
        new BodyLargeText(QStringLiteral("Body large · 16 · 300"), {.fontWeight = 300}),
        new BodyMediumText(QStringLiteral("Body medium · 14 · underlined"), {.decoration = kit::TextDecoration::underline}),
        new BodySmallText(QStringLiteral("Body small · 12 · struck"), {.decoration = kit::TextDecoration::lineThrough}),
        new BodyExtraSmallText(QStringLiteral("Body extra small · 10")),
        new BodyMediumText(QStringLiteral("Centred, at most two lines: a long sentence that wraps over more lines than "
                                          "it may show, so the rest is cut off below the second line."),
                           {.textAlign = Qt::AlignHCenter, .maxLines = 2}),
        new BodyMediumText(QStringLiteral("<b>markup shown as written</b>")),
    }, 6);
}

KIT_GALLERY_PAGE("buttons")
{
    // The disabled buttons still get a handler, so their look comes from the disabled flag and not
    // from a missing onTap. The two outlined BKButtons differ in radius: left out, it gives the
    // pill named in the caption, while an explicit 0 gives square corners. Unset and 0 must
    // therefore stay distinct.
    return column({
        caption(QStringLiteral("BKButton defaults")),
        new BKButton({.title = QStringLiteral("Ok"), .onTap = [] {}}),
        caption(QStringLiteral("disabled, no colours")),
        new BKButton({.title = QStringLiteral("Disabled"), .isDisabled = true, .onTap = [] {}}),
        caption(QStringLiteral("outline without radius (pill), white fill")),
        new BKButton({.title = QStringLiteral("Go back"), .backgroundColor = argb(white), .textColor = argb(accent),
                      .outlineColor = argb(outline), .onTap = [] {}}),
        caption(QStringLiteral("AppThemeButton / disabled / AppThemeOutlineButton")),
        new AppThemeButton(QStringLiteral("Login"), [] {}),
        new AppThemeButton(QStringLiteral("Check in"), [] {}, true),
        new AppThemeOutlineButton(QStringLiteral("Explore more"), [] {}),
        caption(QStringLiteral("radius 0 with an outline of radius 0")),
        new BKButton({.title = QStringLiteral("Square"), .radius = 0, .outlineColor = argb(accent), .onTap = [] {}}),
    }, 8);
}

KIT_GALLERY_PAGE("icons", QSize(760, 0))
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(6);
    // Used for both the row and the column: icon 25 goes to row 2 (25 / 11), column 3 (25 % 11).
    constexpr int perRow = 11;
    // Each number below the count is turned into a BKIcon, so the icon values must run from 0
    // without gaps. A new icon appears here as soon as the count includes it.
    for (int i = 0; i < kit::kIconCount; ++i) {
        auto *cell = new QWidget;
        // Of the 48 in height, the icon takes 24 and the spacing 2, which leaves 22 for the number
        // below. The fixed size keeps the rows and columns even, whatever the shape of the icon.
        cell->setFixedSize(64, 48);
        auto *v = new QVBoxLayout(cell);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(2);
        auto *icon = new BKIconWidget(BKIcon(i), 24);
        v->addWidget(icon, 0, Qt::AlignHCenter);
        v->addWidget(new BodyExtraSmallText(QString::number(i), {.textAlign = Qt::AlignHCenter}));
        grid->addWidget(cell, i / perRow, i % perRow);
    }
    return page;
}

KIT_GALLERY_PAGE("icons-named")
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(16, 16, 16, 16);
    const BKIcon named[] = {BKIcon::cart, BKIcon::account, BKIcon::star, BKIcon::checkMark, BKIcon::filter,
                            BKIcon::sort, BKIcon::fav, BKIcon::favFilled, BKIcon::close, BKIcon::calendar,
                            BKIcon::nextArrow, BKIcon::nextArrow1, BKIcon::backArrow, BKIcon::addressPin,
                            BKIcon::plus, BKIcon::minus, BKIcon::thumbsUp, BKIcon::location, BKIcon::bed,
                            BKIcon::map, BKIcon::darkMode, BKIcon::search, BKIcon::list};
    // Counts the named icons, which are laid out two to a row, each as an icon with its name to
    // the right. The value is used again after the loop to find the first free row.
    int r = 0;
    for (BKIcon i : named) {
        const QColor colour = i == BKIcon::favFilled ? argb(red) : argb(kit::kIconColor);
        // r % 2 picks the left or right pair, and doubling it gives the icon's column: 0 or 2,
        // with the name in 1 or 3. For r = 5 that is row 2, icon in column 2, name in column 3.
        grid->addWidget(new BKIconWidget(i, std::nullopt, colour), r / 2, (r % 2) * 2);
        grid->addWidget(new BodySmallText(toString(i)), r / 2, (r % 2) * 2 + 1);
        ++r;
    }
    // The turned chevron and the image rows at their size rules, each in a box of its own.
    auto *rules = new QVBoxLayout;
    rules->setSpacing(8);
    // Puts a part into a grey box of fixed size, with its description beside it, and appends both
    // to the rules column. The box makes visible how much of the offered space the part takes,
    // which the bare widget would not show.
    auto line = [&](QWidget *part, QSize box, const QString &text) {
        auto *frame = new QWidget;
        frame->setFixedSize(box);
        // Makes the widget paint the background given by its style sheet.
        frame->setAttribute(Qt::WA_StyledBackground);
        frame->setStyleSheet(QStringLiteral("background: #F1F1F1;"));
        auto *inside = new QHBoxLayout(frame);
        inside->setContentsMargins(0, 0, 0, 0);
        // Centred only vertically: without a horizontal alignment the part may use the full 120 of
        // the box, which the images that grow in width need in order to show it.
        inside->addWidget(part, 0, Qt::AlignVCenter);
        auto *h = new QHBoxLayout;
        h->addWidget(frame);
        // The stretch of 1 gives the spare width to the text, so the descriptions start at the
        // same place in each row.
        h->addWidget(new BodySmallText(text), 1);
        rules->addLayout(h);
    };
    line(new BKIconWidget(BKIcon(19), 16), QSize(120, 40), QStringLiteral("19 at 16: the chevron turned to point up"));
    line(new BKIconWidget(BKIcon(138), 30), QSize(120, 40), QStringLiteral("138 at 30: boomerang 30 high, as wide as offered"));
    // These three keep the requested square and take the tint. They are apart from 149 to 152,
    // which lie between them in number but follow another size rule.
    for (int i : {148, 153, 154})
        line(new BKIconWidget(BKIcon(i), 30, argb(accent)), QSize(120, 40), QStringLiteral("%1 at 30: 30 x 30, teal").arg(i));
    // The same size of 30 is passed as above, so that its having no effect can be seen against the
    // box of 120 x 40.
    for (int i : {149, 150, 151, 152})
        line(new BKIconWidget(BKIcon(i), 30), QSize(120, 40), QStringLiteral("%1: the size ignored, fills its box").arg(i));
    // After 23 icons r is 23 and the last one sits in row 11 (22 / 2), so 23 / 2 + 1 = 12 is the
    // row below it. The block spans all four columns, under both pairs.
    grid->addLayout(rules, r / 2 + 1, 0, 1, 4);
    // Only the name columns stretch, equally, so each icon stays next to its name when the page
    // gets wider.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    return page;
}

KIT_GALLERY_PAGE("display-parts")
{
    auto *tags = new QWidget;
    auto *t = new QVBoxLayout(tags);
    t->setContentsMargins(0, 0, 0, 0);
    // The first number is the price, the second the sale price. The three tags cover a real
    // reduction (120 under 150), no difference, and a sale price above the price (120 over 99.5),
    // so a change to the comparison in the tag shows up here.
    t->addWidget(new PriceMediumTag(150, 120, QStringLiteral("$")));
    t->addWidget(new PriceMediumTag(120, 120, QStringLiteral("$")));
    t->addWidget(new PriceMediumTag(99.5, 120, QStringLiteral("USD")));
    auto *images = new QWidget;
    auto *row = new QHBoxLayout(images);
    row->setContentsMargins(0, 0, 0, 0);
    // The three images share one box of 80 x 40 and differ in one setting each: none, a tint, and
    // the cover fit.
    row->addWidget(new BKImage1(QStringLiteral("assets/common/stripe.png"), {.height = 40, .width = 80}));
    row->addWidget(new BKImage1(QStringLiteral("assets/common/cod.png"), {.height = 40, .width = 80, .color = argb(accent)}));
    row->addWidget(new BKImage1(QStringLiteral("assets/boomerang.png"), {.height = 40, .width = 80, .fit = kit::BoxFit::cover}));
    row->addStretch();
    // The tags and images were gathered in widgets of their own first, because column() takes
    // widgets and not layouts; each group then counts as one part.
    return column({
        caption(QStringLiteral("PriceMediumTag: sale, equal, sale above price")), tags,
        caption(QStringLiteral("BKDottedLine 1 and 0.2")), new BKDottedLine(1), new BKDottedLine(0.2),
        caption(QStringLiteral("divider 0.2 slate, 1 teal")), kit::divider(0.2), kit::divider(1, argb(accent)),
        caption(QStringLiteral("chargeRow")), kit::chargeRow(QStringLiteral("Item Total")),
        kit::chargeRow(QStringLiteral("Taxes & charges")),
        caption(QStringLiteral("headingType2 / headingType6")),
        kit::headingType2([] {}, QStringLiteral("Popular hotels")),
        kit::headingType6([] {}, QStringLiteral("Similar hotels")),
        caption(QStringLiteral("BKImage1: 80 x 40 asset, tinted teal, cover")), images,
    }, 8);
}

KIT_GALLERY_PAGE("extensions")
{
    // White text on a coloured box with padding. The solid fill runs into the corners, so
    // rounding, clipping and shadows applied around it can be seen.
    auto filled = [](const QString &text, QRgb colour) {
        return new kit::ColoredBox(kit::p16(new BodyMediumText(text, {.color = argb(white)})), argb(colour));
    };
    auto *chips = new QWidget;
    auto *c = new QHBoxLayout(chips);
    c->setContentsMargins(0, 0, 0, 0);
    // Each chip uses one colour twice: in full for the text and at an opacity of 0.1 for the
    // background.
    c->addWidget(kit::makeChip2(new BodyLargeText(QStringLiteral("Confirmed"), {.color = argb(accent)}),
                                kit::colors::withOpacity(accent, 0.1)));
    c->addWidget(kit::makeChip2(new BodyLargeText(QStringLiteral("Cancelled"), {.color = argb(red)}),
                                kit::colors::withOpacity(red, 0.1)));
    // Takes the rest of the row, so the chips keep their own width instead of being pulled across
    // the page.
    c->addStretch();
    auto *shadowed = kit::shadow(filled(QStringLiteral("shadow(): radius 10, offset 2, 2"), accent));
    // The first two parts apply the same helper family to all corners and to the top ones alone.
    // Of the borders, two surround plain padded text, and the third surrounds a filled box, where
    // content reaching past the rounded edge would be noticed.
    return column({
        caption(QStringLiteral("round(10) / topRounded(20)")),
        kit::round(filled(QStringLiteral("rounded 10"), accent), 10),
        kit::topRounded(filled(QStringLiteral("top corners rounded 20"), icon), 20),
        caption(QStringLiteral("border(20, 1, teal) / border(5, 0.5, outline) / border(20, 0.5) grey")),
        kit::border(kit::p16(new BodyMediumText(QStringLiteral("radius 20, width 1"))), 20, 1, argb(accent)),
        kit::border(kit::p16(new BodyMediumText(QStringLiteral("radius 5, width 0.5"))), 5, 0.5, argb(outline)),
        kit::border(filled(QStringLiteral("filled content clipped to 19"), inactive), 20, 0.5),
        caption(QStringLiteral("makeChip2")), chips,
        caption(QStringLiteral("shadow")), shadowed,
        caption(QStringLiteral("overlay(60, full width) over a 120-high box")),
        [&] {
            // Built in a lambda that is called on the spot, since setting the height is a separate
            // statement that cannot stand inside the list. The capture by reference is fine for
            // that reason: the lambda has finished before column() runs.
            QWidget *picture = filled(QStringLiteral("a light picture, darkening towards its bottom"), inactive);
            picture->setFixedHeight(120);
            // The overlay of 60 covers half of the 120-high picture. The width of 448 and the two
            // side margins of 16 from column() add up to 480; if those margins change, this number
            // has to change with them to keep the full width.
            return kit::overlay(picture, 60, 448);
        }(),
    }, 8);
}
