/*
 * Lays out the two search fields and paints their rounded boxes by hand. Both put a frameless line
 * edit in a row with an icon, bind it to the bar's own text controller and draw the box behind it
 * with paintBox. In BKSearchBarType4 the controller's change signal also records the last text and
 * calls onChanged, and a tap on the icon sends that recorded text again.
 */
#include "kit/components/bars/search_bars.h"

#include "kit/components/fields/input_field.h"
#include "kit/components/kit_look.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

const QString kSearchHint = QStringLiteral("Search");

QLineEdit *makeField(QWidget *parent, const QColor &textColor, const QColor &hintColor, int size)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(QStringLiteral("searchField"));
    // The bar paints the border itself, so the field's own frame would show as a second one inside
    // it.
    field->setFrame(false);
    field->setPlaceholderText(kit::tr(kSearchHint));
    field->setFont(kitlook::font(size, 400));
    setEntryColors(field, textColor, hintColor);
    field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return field;
}

// A pen draws half its width on each side of the path, so the box is first shrunk by half the
// border to keep the stroke inside. With height 50 and border 0.5 the path is 49.5 high, and the
// radius can be at most 24.75.
void paintBox(QWidget *w, const QRectF &box, double radius, double borderWidth)
{
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    const double half = borderWidth / 2;
    const QRectF r = box.adjusted(half, half, -half, -half);
    const double rr = std::min(radius, r.height() / 2);
    QPainterPath path;
    path.addRoundedRect(r, rr, rr);
    p.fillPath(path, kitlook::fill());
    if (borderWidth > 0) {
        p.setPen(QPen(kitlook::accent(), borderWidth));
        p.drawPath(path);
    }
}

} // namespace

BKSearchBarType1::BKSearchBarType1(Config config, QWidget *parent) : QWidget(parent), m_config(std::move(config))
{
    // The layout works inside the padding, so with the default 8 above and below, the 50 high bar
    // leaves 34 for the arrow, field and icon.
    setFixedHeight(int(m_config.height));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(m_config.padding);
    row->setSpacing(0);
    if (m_config.showBackButton.value_or(false)) {
        m_back = kit::iconButton(BKIcon::backArrow, 20, kitlook::accent(), this, [] {
            NavigationService::instance().goBack();
        });
        m_back->setObjectName(QStringLiteral("searchBack"));
        row->addWidget(m_back);
    }
    row->addSpacing(16);
    m_field = makeField(this, kitlook::text(), kitlook::hint(), 16);
    m_controller.bind(m_field);
    row->addWidget(m_field, 1);
    row->addSpacing(16);
    m_icon = new BKIconWidget(BKIcon::search, m_config.iconSize);
    m_icon->setObjectName(QStringLiteral("searchIcon"));
    row->addWidget(m_icon);
    row->addSpacing(16);
}

void BKSearchBarType1::paintEvent(QPaintEvent *)
{
    paintBox(this, rect(), radius(), m_config.borderWidth);
}

BKSearchBarType4::BKSearchBarType4(Config config, QWidget *parent) : QWidget(parent), m_config(std::move(config))
{
    // Room below the box for its shadow (2 down, blurred 4).
    const int shadowRoom = m_config.showShadow ? 6 : 0;
    // With the default height of 50 and a shadow, the widget is 56 high. The same 6 goes into the
    // bottom margin, so the row stays centred on the box and not on the box plus shadow.
    setFixedHeight(int(m_config.height) + shadowRoom);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 0, shadowRoom);
    row->setSpacing(0);
    auto *icon = new BKIconWidget(BKIcon::search, m_config.iconSize);
    m_icon = kit::tapGesture(icon, [this] { searchIconTapped(); });
    m_icon->setObjectName(QStringLiteral("searchIcon"));
    m_icon->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    m_field = makeField(this, kitlook::text(), kitlook::text(), 16);
    m_field->setContentsMargins(0, 0, 0, 4);
    m_controller.bind(m_field);
    row->addWidget(m_field, 1, Qt::AlignVCenter);

    connect(&m_controller, &ui::TextController::textChanged, this, [this](const QString &text) {
        // Recorded even without an onChanged callback, and before it runs, so lastText() is
        // already current inside the callback.
        m_lastText = text;
        if (m_config.onChanged)
            m_config.onChanged(text);
    });
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (m_config.onSubmitted)
            m_config.onSubmitted(m_controller.text());
    });
}

// Does nothing before the first change, as the recorded text is then empty. "ab" is not sent
// again, "abc" is.
void BKSearchBarType4::searchIconTapped()
{
    if (m_lastText.size() > 2 && m_config.onChanged)
        m_config.onChanged(m_lastText);
}

void BKSearchBarType4::paintEvent(QPaintEvent *)
{
    const QRectF box(0, 0, width(), m_config.height);
    if (m_config.showShadow) {
        // This painter must end with the block, because paintBox opens its own on the same widget
        // and only one may be active at a time.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // A soft edge in rings: together about shadowOpacity of black right under the box, fading over 4.
        const double radius = std::min(m_config.radius, box.height() / 2);
        for (int ring = 4; ring >= 1; --ring) {
            QColor c = Qt::black;
            c.setAlphaF(m_config.shadowOpacity / 4);
            p.setBrush(c);
            // Each ring is half a pixel larger per side than the next one drawn. The outermost
            // grows by 2 and lies 2 lower, so for a box 50 high it ends at 54, within the 56 of
            // the widget.
            const QRectF r = box.translated(0, 2).adjusted(-ring / 2.0, -ring / 2.0, ring / 2.0, ring / 2.0);
            p.drawRoundedRect(r, radius + ring / 2.0, radius + ring / 2.0);
        }
    }
    // Painted last, so the box covers the part of the shadow that lies under it.
    paintBox(this, box, m_config.radius, m_config.borderWidth);
}
