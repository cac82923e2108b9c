/*
 * Builds the widgets of the booking road from kit parts, fixing the sizes, styles and object names
 * that the screens rely on. Most functions make one kit widget, adjust it and return it as a plain
 * QWidget, so callers reach the inner parts by object name. Nothing is kept between calls:
 * ownership goes to the given parent or, where that is null, to the layout or widget the caller
 * puts the result in. The text fields also create a controller and tie its life to the field.
 */
#include "booking/template1/main/road_parts.h"

#include "booking/template1/generic_components/app_text_field.h"
#include "booking/template1/generic_components/app_theme_button.h"
#include "kit/components/bars/navigation_bars.h"
#include "kit/components/carousels/bk_carousels.h"
#include "kit/components/controls/checkbox.h"
#include "kit/components/lines/dotted_line.h"
#include "kit/components/ratings/bk_ratings.h"
#include "kit/components/sheets/payment_gateway_section.h"
#include "kit/components/texts/common_components.h"
#include "kit/components/texts/custom_texts.h"
#include "kit/components/texts/price_tag.h"
#include "kit/helper/translation.h"
#include "kit/model/review_model.h"
#include "kit/theme/bk_icon_widget.h"
#include "ui/text_controller.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace road_parts {

BaseText *text(const QString &value, double size, int weight, QColor color, QWidget *parent)
{
    return new BaseText(value, size, {.fontWeight = weight, .color = color}, parent);
}

QWidget *icon(BKIcon kind, double size, QColor color, QWidget *parent)
{
    return new BKIconWidget(kind, size, color, parent);
}

QWidget *dottedLine(double thickness, QWidget *parent) { return new BKDottedLine(thickness, parent); }

QWidget *titleBar(const QString &title, QWidget *parent)
{
    auto *bar = new TitleNavigationBar(title, parent);
    bar->titleLabel()->setObjectName(QStringLiteral("title"));
    return bar;
}

QWidget *backBar(const QString &title, QWidget *parent)
{
    auto *bar = new BackNavigationBar(title, false, true, parent);
    bar->backArrow()->setObjectName(QStringLiteral("titleBack"));
    // This bar can come without a title label, so the label is named only when there is one; the
    // back arrow is used unconditionally.
    if (bar->titleLabel())
        bar->titleLabel()->setObjectName(QStringLiteral("title"));
    return bar;
}

QWidget *imageCarousel(const QStringList &images, int height, QWidget *parent)
{
    auto *carousel = new kit::BKImageCarousel(images, kit::ImageCarouselStyle::style2, parent);
    // The fixed height and the Fixed vertical policy keep a layout from stretching the photos
    // downwards, while the width takes what the page offers.
    carousel->setFixedHeight(height);
    carousel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return carousel;
}

QWidget *ratingBadge(const QString &rating, const QString &reviews, QWidget *parent)
{
    return new kit::BKRatingAndReviewStyle3(rating, reviews, parent);
}

QWidget *reviewTile(QWidget *parent)
{
    const Json rows = ReviewModel::dummyData();
    // The sample data may be an array or a single record: an array gives its element 0, anything
    // else is read as the record itself.
    const ReviewModel first = ReviewModel::fromJson(rows.is_array() ? rows.at(0) : rows);
    return new kit::BKReviewTileType7(first, QColor(Qt::white), parent);
}

QWidget *priceTag(double price, double salePrice, const QString &currency, QWidget *parent)
{
    return new PriceMediumTag(price, salePrice, currency, parent);
}

QWidget *chargeRow(const QString &label, QWidget *parent)
{
    QWidget *row = kit::chargeRow(label);
    row->setParent(parent);
    return row;
}

QWidget *paymentSection(std::function<void()> onSelect, QWidget *parent)
{
    // The chosen gateway is dropped here, so onSelect learns that a row was tapped but not which
    // one. It must not be empty, since calling an empty std::function throws.
    auto *section = new BKPaymentGatewaySection2([onSelect](PaymentGateway) { onSelect(); }, parent);
    const QList<BKPaymentGatewaySection2::Row> &rows = BKPaymentGatewaySection2::rows();
    const QList<QWidget *> tiles = section->tiles();
    // Tiles and row records are matched by position, and the loop stops at the shorter list: with
    // 6 tiles and 5 records, tiles 0 to 4 get names and tile 5 stays unnamed.
    for (int i = 0; i < tiles.size() && i < rows.size(); ++i)
        tiles.at(i)->setObjectName(QStringLiteral("payment_") + rows.at(i).label);
    return section;
}

QWidget *loader(QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *col = new QVBoxLayout(box);
    // Equal stretches above and below centre the dots vertically. The object name goes on the
    // dots, not on the box that is returned.
    col->addStretch(1);
    auto *dots = new kit::BKLoader1(10, 8, Qt::black, QColor(0, 0, 0, 138), Qt::gray, 800, box);
    dots->setObjectName(QStringLiteral("loader"));
    col->addWidget(dots, 0, Qt::AlignCenter);
    col->addStretch(1);
    return box;
}

QWidget *textField(const QString &title, const QString &hint, QWidget *parent)
{
    auto *controller = new ui::TextController;
    // Names, ages and card details are one line each: Enter does not break them.
    auto *field = new AppTextField(controller, hint, title, 1, parent);
    // The field's constructor needs the controller first, so it starts without an owner and
    // becomes the field's child here; without this it would outlive the field.
    controller->setParent(field);
    field->setObjectName(QStringLiteral("field_") + (title.isEmpty() ? hint : title));
    return field;
}

QWidget *mobileField(const QString &hint, QWidget *parent)
{
    auto *controller = new ui::TextController;
    auto *field = new AppMobileTextField(controller, hint, parent);
    controller->setParent(field);
    field->setObjectName(QStringLiteral("field_") + hint);
    return field;
}

ScrollPage scrollPage(const QString &name, const QMargins &margins, int spacing)
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The canvas follows the width of the viewport, which is why the horizontal bar can be
    // switched off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *canvas = new QWidget;
    canvas->setObjectName(name);
    canvas->setAttribute(Qt::WA_StyledBackground);
    // The selector names the canvas alone, so the widgets inside it do not inherit the white
    // background.
    canvas->setStyleSheet(QStringLiteral("#%1 { background: white; }").arg(name));
    auto *column = new QVBoxLayout(canvas);
    column->setContentsMargins(margins);
    column->setSpacing(spacing);
    // The layout has to be on the canvas before setWidget, or the scroll area would not show it.
    // The scroll area has no parent yet; once it is deleted, all three returned pointers are dead.
    scroll->setWidget(canvas);
    return {scroll, canvas, column};
}

QHBoxLayout *backAndForward(std::function<void()> onBack, const QString &forwardTitle, const QString &forwardName,
                            std::function<void()> onForward)
{
    // The row and its buttons have no parent until the caller adds the row to a widget's layout,
    // which then adopts the buttons.
    auto *row = new QHBoxLayout;
    auto *back = new AppThemeButton(kit::tr(QStringLiteral("Back")), std::move(onBack));
    back->setObjectName(QStringLiteral("back"));
    back->setMinimumWidth(120);
    auto *forward = new AppThemeButton(forwardTitle, std::move(onForward));
    forward->setObjectName(forwardName);
    forward->setMinimumWidth(160);
    row->addWidget(back);
    row->addStretch(1);
    row->addWidget(forward);
    return row;
}

QWidget *fixedCheckBox(bool value, QWidget *parent)
{
    auto *box = new BKCheckbox2(value, [](bool) {}, parent);
    // Besides blocking the tick, this lets a tap on the box reach the widget beneath it, such as a
    // row that handles taps.
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    return box;
}

} // namespace road_parts
