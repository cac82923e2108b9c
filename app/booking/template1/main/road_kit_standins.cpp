/*
 * Makes the small display widgets of the booking screens, each from a function that returns a new
 * widget under the given parent. text is the base: icons, badges, prices, charges and tiles all
 * get their labels through it, so a change there reaches nearly everything here. The private
 * classes cover what a label cannot do, which is painting dashes or a check box and reacting to
 * taps. No function keeps a reference to what it made; values are fixed when the widget is built,
 * and showing new ones means building it again.
 */
#include "booking/template1/main/road_kit_standins.h"

#include "booking/models/money_text.h"
#include "ui/busy_indicator.h"
#include "ui/network_image.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace road_standin {

namespace {

// Limits the number to 100 to 900 before the cast: 0 becomes 100 and 950 becomes 900, while 700
// passes unchanged.
QFont::Weight qtWeight(int weight)
{
    return QFont::Weight(qBound(100, weight, 900));
}

// Paints a horizontal dashed line across whatever width the layout gives it.
class DashedLine : public QWidget {
public:
    DashedLine(qreal thickness, QWidget *parent) : QWidget(parent), m_thickness(thickness)
    {
        // Rounds up to whole pixels with a minimum of 1, so a thickness of 1.5 reserves 2 px and
        // 0.5 reserves 1 px. The painting still uses the exact thickness.
        setFixedHeight(qMax(1, qCeil(thickness)));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgb(0xFF9E9E9E));
        // Each dash is 3 px wide and starts 8 px after the one before, which leaves gaps of 5 px.
        // A width of 20 gives dashes at 0, 8 and 16.
        for (int x = 0; x < width(); x += 8)
            p.drawRect(QRectF(x, 0, 3, m_thickness));
    }

private:
    qreal m_thickness;
};

// A container that reports a tap on any part of it, including its labels, because they pass on
// mouse events they do not handle.
class TapRow : public QWidget {
public:
    TapRow(std::function<void()> onTap, QWidget *parent) : QWidget(parent), m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
        // Needed for the background that paymentSection sets on its tiles by style sheet.
        setAttribute(Qt::WA_StyledBackground);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The position test drops a release outside the row, so a press can be cancelled by
        // dragging away.
        if (rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

// Only a picture of a check box: it handles no mouse input, and the tick is fixed at construction.
class CheckBoxPicture : public QWidget {
public:
    CheckBoxPicture(bool ticked, int size, QWidget *parent) : QWidget(parent), m_ticked(ticked)
    {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset makes room for the 2 px pen, which reaches 1 px beyond the box. At size 20 the
        // box runs from 1.5 to 18.5, so the border ends at 0.5 and 19.5 and is not cut off.
        const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        const QColor accent = QColor::fromRgb(kAccent);
        if (m_ticked) {
            p.setPen(Qt::NoPen);
            p.setBrush(accent);
            p.drawRoundedRect(box, 3, 3);
            p.setPen(QPen(Qt::white, 2));
            // The points are fractions of the box, so the tick scales with it. For a box 17 px
            // wide they lie at about (3.4, 8.5), (7.1, 12.2) and (13.6, 5.1) from its top left
            // corner.
            p.drawPolyline(QPolygonF({box.topLeft() + QPointF(box.width() * 0.2, box.height() * 0.5),
                                      box.topLeft() + QPointF(box.width() * 0.42, box.height() * 0.72),
                                      box.topLeft() + QPointF(box.width() * 0.8, box.height() * 0.3)}));
        } else {
            p.setPen(QPen(QColor::fromRgb(kSecondary), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box, 3, 3);
        }
    }

private:
    bool m_ticked;
};

} // namespace

// Size is in pixels, not points, so it does not change with the screen's font resolution. The
// parent may be null; the caller or a layout then has to take the label over.
ui::Label *text(const QString &value, int size, int weight, QColor color, QWidget *parent)
{
    auto *label = new ui::Label(value, parent);
    QFont f = label->font();
    f.setPixelSize(size);
    f.setWeight(qtWeight(weight));
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    // The transparent background stops a parent's sheet without a selector, such as the one in
    // reviewTile, from filling the label. color.name() gives #RRGGBB, so the sheet carries no
    // alpha.
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
    return label;
}

QWidget *icon(Icon kind, int size, QColor color, QWidget *parent)
{
    // The enum value is the index, so the glyphs must stay in the order of Icon, and a new Icon
    // value needs its glyph at the same position.
    static const QString glyphs[] = {QStringLiteral("\u2605"), QStringLiteral("\u25C9"), QStringLiteral("\u2714"),
                                     QStringLiteral("\u2192"), QStringLiteral("\u25A3")};
    auto *label = text(glyphs[int(kind)], size, 400, color, parent);
    // The square is 4 px larger than the font, so a 16 px glyph gets 20 by 20 px.
    label->setFixedSize(size + 4, size + 4);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QWidget *dottedLine(qreal thickness, QWidget *parent) { return new DashedLine(thickness, parent); }

// With an empty onBack the bar has no button and the title takes the full width.
QWidget *titleBar(const QString &title, int height, std::function<void()> onBack, QWidget *parent)
{
    auto *bar = new QWidget(parent);
    bar->setFixedHeight(height);
    bar->setObjectName(QStringLiteral("titleBar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    if (onBack) {
        auto *back = new QPushButton(ui::icons::arrowBack(QColor::fromRgb(kText)), QString(), bar);
        back->setObjectName(QStringLiteral("titleBack"));
        back->setFlat(true);
        // The lambda keeps its own copy of onBack, and the bar as context ends the connection when
        // the bar goes.
        QObject::connect(back, &QPushButton::clicked, bar, [onBack] { onBack(); });
        row->addWidget(back);
    }
    auto *label = text(title, 18, 700, QColor::fromRgb(kText), bar);
    label->setAlignment(Qt::AlignCenter);
    label->setObjectName(QStringLiteral("title"));
    row->addWidget(label, 1);
    // Balances the back button on the left, so the title stays roughly centred.
    if (onBack)
        row->addSpacing(40);
    return bar;
}

// Shows just the first picture: a list of three gives the same result as a list holding only its
// first entry.
QWidget *imageCarousel(const QStringList &images, int height, QWidget *parent)
{
    auto *image = new NetworkImage(parent);
    image->setPlaceholderColor(QColor::fromRgb(0xFFD9D9D9));
    image->setFit(NetworkImage::Fit::Cover);
    // first() needs a list that is not empty. Without a picture no address is set and the
    // placeholder colour remains.
    if (!images.isEmpty())
        image->setUrl(QUrl(images.first()));
    image->setFixedHeight(height);
    image->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return image;
}

// A rating of "4.5" with "120" reviews reads as a star, 4.5 and (120). The closing stretch keeps
// them together on the left.
QWidget *ratingBadge(const QString &rating, const QString &reviews, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(icon(Icon::Star, 16, QColor::fromRgb(kAccent), box));
    row->addWidget(text(rating, 14, 700, QColor::fromRgb(kText), box));
    row->addWidget(text(QStringLiteral("(%1)").arg(reviews), 14, 300, QColor::fromRgb(kSecondary), box));
    row->addStretch(1);
    return box;
}

// The texts are fixed, so every tile looks the same. The sheet has no selector and reaches the
// labels too, but text gives them a transparent background of their own.
QWidget *reviewTile(QWidget *parent)
{
    auto *tile = new QWidget(parent);
    tile->setAttribute(Qt::WA_StyledBackground);
    tile->setStyleSheet(QStringLiteral("background: white; border-radius: 10px;"));
    auto *col = new QVBoxLayout(tile);
    col->setContentsMargins(12, 12, 12, 12);
    col->addWidget(text(QStringLiteral("Sample reviewer"), 14, 700, QColor::fromRgb(kText), tile));
    auto *body = text(QStringLiteral("A sample review of the stay."), 14, 300, QColor::fromRgb(kSecondary), tile);
    body->setWordWrap(true);
    col->addWidget(body);
    return tile;
}

// Shows both prices side by side, the first struck out, without comparing them; equal prices also
// appear twice.
QWidget *priceTag(double price, double salePrice, const QString &currency, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *old = text(currency + booking::amountText(price), 14, 400, QColor::fromRgb(kSecondary), box);
    // Starts from the label's current font, so the size and weight set by text are kept and only
    // the strike-out is added.
    QFont f = old->font();
    f.setStrikeOut(true);
    old->setFont(f);
    row->addWidget(old);
    row->addWidget(text(currency + booking::amountText(salePrice), 16, 900, QColor::fromRgb(kAccent), box));
    row->addStretch(1);
    return box;
}

QWidget *chargeRow(const QString &label, const QString &amount, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(text(label, 14, 400, QColor::fromRgb(kText), box));
    // The stretch pushes the amount to the right edge, so amounts line up when several rows are
    // stacked.
    row->addStretch(1);
    row->addWidget(text(amount, 14, 700, QColor::fromRgb(kText), box));
    return box;
}

// onSelect must hold a callable. Each tile wraps it in a lambda that is itself never empty, so the
// test in TapRow does not cover an empty onSelect.
QWidget *paymentSection(std::function<void(const QString &)> onSelect, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    for (const QString &method : {QStringLiteral("Apple Pay"), QStringLiteral("Credit card"), QStringLiteral("Paypal"),
                                  QStringLiteral("Cash"), QStringLiteral("Razorpay"), QStringLiteral("Netbanking")}) {
        // Both values are captured by copy: method is a loop variable and onSelect a parameter,
        // and both are gone by the time a tile is tapped.
        auto *tile = new TapRow([onSelect, method] { onSelect(method); }, box);
        tile->setObjectName(QStringLiteral("payment_") + method);
        tile->setFixedHeight(50);
        tile->setStyleSheet(QStringLiteral("background: white;"));
        auto *row = new QHBoxLayout(tile);
        row->setContentsMargins(0, 0, 0, 0);
        row->addSpacing(45);
        row->addWidget(text(method, 14, 600, QColor::fromRgb(kText), tile), 1);
        row->addWidget(icon(Icon::NextArrow, 20, QColor::fromRgb(kSecondary), tile));
        col->addWidget(tile);
    }
    return box;
}

QWidget *loader(QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *col = new QVBoxLayout(box);
    // This stretch and the one after the spinner share the spare height equally, which centres it
    // vertically.
    col->addStretch(1);
    auto *spin = new ui::BusyIndicator(36, box);
    spin->setObjectName(QStringLiteral("loader"));
    spin->setColor(Qt::black);
    col->addWidget(spin, 0, Qt::AlignCenter);
    col->addStretch(1);
    return box;
}

// Returns the box, not the input; the field inside is reached by its object name.
QWidget *textField(const QString &title, const QString &hint, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    if (!title.isEmpty())
        col->addWidget(text(title, 14, 700, QColor::fromRgb(kText), box));
    auto *field = new ui::TextField(hint, box);
    // The hint stands in for a missing title: title "Name" gives "field_Name", and an empty title
    // with hint "City" gives "field_City". Two fields with the same text get the same name.
    field->setObjectName(QStringLiteral("field_") + (title.isEmpty() ? hint : title));
    col->addWidget(field);
    return box;
}

// To show another tick state the caller has to make a new widget, as the picture has no setter.
QWidget *fixedCheckBox(bool ticked, int size, QWidget *parent) { return new CheckBoxPicture(ticked, size, parent); }

} // namespace road_standin
