// Gallery pages of the kit's forms, pickers, controls, bars and sheets, and the template text fields.
#include "gallery_registry.h"

#include "kit/extensions/screen_part_extensions.h"

#include "booking/template1/generic_components/app_text_field.h"
#include "kit/components/bars/navigation_bars.h"
#include "kit/components/bars/search_bars.h"
#include "kit/components/bars/segment_bar.h"
#include "kit/components/bars/tab_bar.h"
#include "kit/components/controls/checkbox.h"
#include "kit/components/controls/numeric_stepper.h"
#include "kit/components/fields/input_field.h"
#include "kit/components/pickers/country_picker.h"
#include "kit/components/sheets/payment_gateway_section.h"
#include "kit/components/sheets/sort_sheet.h"
#include "kit/screens/empty_screens/empty_screen.h"
#include "ui/text_controller.h"
#include "ui/widgets.h"

#include <QGridLayout>
#include <QVBoxLayout>

namespace {

// Hands back two things: the page as the result and its layout through the pointer, which must not
// be null. The page owns the layout, so callers only add to it. A margin of 0 lets the content
// reach the page's edges.
QWidget *whitePage(QVBoxLayout **layout, int margin = 16)
{
    auto *page = new QWidget;
    // A child widget paints its palette's Window colour only with this switched on; without it the
    // white set below would not show when the page sits inside another widget.
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, Qt::white);
    page->setPalette(pal);
    *layout = new QVBoxLayout(page);
    (*layout)->setContentsMargins(margin, margin, margin, margin);
    (*layout)->setSpacing(16);
    return page;
}

ui::Label *caption(const QString &text)
{
    auto *label = new ui::Label(text);
    label->setStyleSheet(QStringLiteral("color: #888; font-size: 11px;"));
    return label;
}

// Controllers that live with the page.
ui::TextController *controller(QWidget *page, const QString &text = {})
{
    // The page is the parent, so the controller lasts as long as the page and is deleted with it;
    // callers keep no pointer. The text is set before the controller is returned, so a field built
    // on it finds the text already there.
    auto *c = new ui::TextController(page);
    c->setText(text);
    return c;
}

} // namespace

KIT_GALLERY_PAGE("form-field-styles", QSize(920, 0))
{
    // Left unset here; whitePage() fills it in, so it must not be used before that call.
    QVBoxLayout *layout;
    QWidget *page = whitePage(&layout);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    // Counts the styles and decides both the place and the content of each cell. With three
    // columns, i = 4 lands in row 1, column 1.
    int i = 0;
    for (FormFieldStyle style : allFormFieldStyles()) {
        auto *cell = new QVBoxLayout;
        cell->setSpacing(2);
        cell->addWidget(caption(toString(style)));
        // Odd cells get a filled field and even cells an empty one. As a row has three cells, an
        // odd number, the filled ones alternate from row to row like a chessboard: 1, then 3 and
        // 5, then 7.
        cell->addWidget(new InputField(controller(page, i % 2 ? QStringLiteral("Ann Lee") : QString()),
                                       QStringLiteral("Enter name"), QStringLiteral("Name"), std::nullopt, style));
        grid->addLayout(cell, i / 3, i % 3);
        ++i;
    }
    layout->addLayout(grid);
    layout->addStretch(1);
    return page;
}

KIT_GALLERY_PAGE("template-text-fields")
{
    QVBoxLayout *layout;
    QWidget *page = whitePage(&layout);
    layout->addWidget(new AppTextField(controller(page), QStringLiteral("Name")));
    layout->addWidget(new AppTextField(controller(page, QStringLiteral("4242 4242 4242 4242")),
                                       QStringLiteral("Card number"), QStringLiteral("Card number")));
    layout->addWidget(new AppMobileTextField(controller(page), QStringLiteral("Mobile")));
    // The two literals join into one text with two line breaks, so this field shows content of
    // three lines.
    layout->addWidget(new AppTextField(controller(page, QStringLiteral("Lovely stay.\nQuiet room, friendly staff.\n"
                                                                       "Breakfast could be better.")),
                                       QStringLiteral("Write Review"), {}, 10));
    layout->addStretch(1);
    return page;
}

KIT_GALLERY_PAGE("country-picker", QSize(480, 760))
{
    // The picker is itself the page, so it gets neither the white background nor the margins of
    // whitePage().
    return new CountryPicker([](const Country &) {});
}

KIT_GALLERY_PAGE("controls")
{
    QVBoxLayout *layout;
    QWidget *page = whitePage(&layout);
    layout->addWidget(caption(QStringLiteral("BKNumericStepper6: 1, 42, 999")));
    // One, two and three digits, to show how the stepper copes with a growing number.
    for (int start : {1, 42, 999}) {
        // A fresh Config for each stepper leaves every setting but the start value at its default.
        BKNumericStepper6::Config config;
        config.initialValue = start;
        layout->addWidget(new BKNumericStepper6(config));
    }
    layout->addWidget(caption(QStringLiteral("BKCheckbox2: unticked, ticked")));
    auto *boxes = new QHBoxLayout;
    boxes->addWidget(new BKCheckbox2(false, nullptr));
    boxes->addWidget(new BKCheckbox2(true, nullptr));
    boxes->addStretch(1);
    layout->addLayout(boxes);
    layout->addWidget(caption(QStringLiteral("BKCheckboxWithTitle2")));
    // This row passes no state at all, the next one passes true; with an optional, "not given" is
    // a case apart from false.
    layout->addWidget(new BKCheckboxWithTitle2(QStringLiteral("Free WiFi"), std::nullopt, nullptr));
    layout->addWidget(new BKCheckboxWithTitle2(QStringLiteral("Swimming pool"), true, nullptr));
    layout->addStretch(1);
    return page;
}

KIT_GALLERY_PAGE("sort-sheet", QSize(480, 640))
{
    auto *sheet = new BKSortSheet2([](std::optional<QString>) {},
                                   {"Relevance", "Best Match", "Rating", "Lowest Price", "Highest Price", "New to Old",
                                    "Old to New", "Nearest"});
    // The wrapper returned by topRounded() is the page, not the sheet inside it, so the wrapper is
    // what has to be returned.
    return kit::topRounded(sheet, 20);
}

KIT_GALLERY_PAGE("payment-list")
{
    QVBoxLayout *layout;
    QWidget *page = whitePage(&layout);
    layout->addWidget(new BKPaymentGatewaySection2([](PaymentGateway) {}));
    layout->addStretch(1);
    return page;
}

KIT_GALLERY_PAGE("empty-screen", QSize(480, 800))
{
    // The braces fill the texts and the image path by position, so their order must follow the
    // members they initialise.
    return new BKEmptyScreen5({QStringLiteral("Oops! Nothing Here"), QStringLiteral("Looks like there is nothing to show here"),
                               QStringLiteral("assets/core/empty_screen/19.png"), QStringLiteral("Ok"),
                               QStringLiteral("Go back")},
                              [] {});
}

KIT_GALLERY_PAGE("bars", QSize(480, 720))
{
    QVBoxLayout *layout;
    // No margin, so the bars run from edge to edge; what needs side margins goes into the padded
    // layout below.
    QWidget *page = whitePage(&layout, 0);
    // Replaces the spacing of 16 that whitePage() has set.
    layout->setSpacing(12);
    layout->addWidget(new TitleNavigationBar(QStringLiteral("Bookings")));
    // The count of 3 has to match the three titles given to the tab bar. The page as parent keeps
    // the controller alive for as long as the bar uses it.
    auto *tabs = new BKTabController(3, 1, page);
    layout->addWidget(new BKTabBar(tabs, {QStringLiteral("Upcoming"), QStringLiteral("Completed"), QStringLiteral("Cancelled")}));
    // A nested layout that restores the side margins of 16 for the search bars alone. It takes its
    // place among the bars when it is added, so addLayout() has to stay between the tab bar and
    // the segment bar.
    auto *padded = new QVBoxLayout;
    padded->setContentsMargins(16, 0, 16, 0);
    padded->setSpacing(12);
    padded->addWidget(caption(QStringLiteral("BKSearchBarType1: back arrow, radius 15 / defaults")));
    BKSearchBarType1::Config listing;
    listing.showBackButton = true;
    listing.radius = 15;
    padded->addWidget(new BKSearchBarType1(listing));
    // Built without a Config, next to the configured bar above, to compare the defaults with it.
    padded->addWidget(new BKSearchBarType1());
    padded->addWidget(caption(QStringLiteral("BKSearchBarType4")));
    padded->addWidget(new BKSearchBarType4({}));
    layout->addLayout(padded);
    // The outer layout has no side margin, so the two leading spaces move the caption off the
    // edge.
    layout->addWidget(caption(QStringLiteral("  BKSegmentBar")));
    QList<GenericItem> items;
    for (const char *t : {"All(10)", "5.0(10)", "4.0(10)", "3.0(10)", "2.0(10)"})
        items << GenericItem{QString::fromLatin1(t)};
    layout->addWidget(new BKSegmentBar([](const GenericItem &) {}, items));
    layout->addWidget(caption(QStringLiteral("  BackNavigationBar (its row lies 60 below its top)")));
    layout->addWidget(new BackNavigationBar(QStringLiteral("Add New Card"), false, true));
    // A fixed gap of 40 stays free under the last bar even when the page has no height to spare;
    // the stretch after it takes only what is left over.
    layout->addSpacing(40);
    layout->addStretch(1);
    return page;
}
