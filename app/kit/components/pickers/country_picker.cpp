/*
 * Shows the countries as painted rows under a search bar and reports the one that is tapped.
 * Search text goes through filter(), which rebuilds m_filtered from the full table and hands the
 * same rows to the list. A tap goes through rowAt() to the chosen signal and choose(), which calls
 * the caller's function and then closes the sheet. The list reports a bare index, so its rows and
 * m_filtered must always change together. Painting and hit testing both take their geometry from
 * tapZones().
 */
#include "kit/components/pickers/country_picker.h"

#include "core/async.h"
#include "kit/components/bars/search_bars.h"
#include "kit/components/kit_look.h"
#include "ui/dialogs.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QFont flagFont()
{
    // Without the emoji font flagText() gives the two letters of the code, so the kit's own face
    // draws them at the same size.
    if (!canDrawFlags())
        return kitlook::font(24, 700);
    // The emoji face alone: measured and drawn with the same glyphs.
    QFont f(flagFontFamily());
    f.setPixelSize(24);
    f.setWeight(QFont::Bold);
    return f;
}

QFont rowFont() { return kitlook::font(18, 600); }

} // namespace

CountryList::CountryList(QWidget *parent) : PaintedItems(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CountryList::setRows(QList<Country> rows)
{
    m_rows = std::move(rows);
    // The scroll area resizes its widget to the viewport, so the fixed height is what keeps all
    // rows reachable and shortens the scroll range after a filter.
    setFixedHeight(sizeHint().height());
    update();
}

QSize CountryList::sizeHint() const
{
    const int n = int(m_rows.size());
    // Separators stand between rows: 3 rows take 3 * 50 + 2 * 33 = 216, and 336 with the top and
    // bottom space. With no rows std::max keeps the separator part at 0 instead of -33, which
    // leaves 120.
    const int body = n * kRowHeight + std::max(0, n - 1) * kSeparator;
    return {200, kTopSpace + body + kBottomSpace};
}

QRectF CountryList::rowRect(int index) const
{
    // Rows repeat every 50 + 33 = 83 pixels, so row 2 starts at 20 + 2 * 83 = 186.
    return {0, double(kTopSpace + index * (kRowHeight + kSeparator)), double(width()), double(kRowHeight)};
}

QList<QRectF> CountryList::tapZones(int index) const
{
    const QRectF row = rowRect(index);
    const QFontMetricsF flagMetrics(flagFont());
    const QFontMetricsF textMetrics(rowFont());
    const Country &c = m_rows.at(index);
    // Emoji glyphs may paint past their advance: the zone holds what is drawn.
    const double flagWidth = std::max(flagMetrics.horizontalAdvance(flagText(c)),
                                      flagMetrics.boundingRect(flagText(c)).width());
    const double flagHeight = flagMetrics.height();
    const double textHeight = textMetrics.height();
    const QRectF flag(row.left(), row.center().y() - flagHeight / 2, flagWidth, flagHeight);
    const QRectF dial(flag.right() + kGap, row.center().y() - textHeight / 2, kDialBoxWidth, textHeight);
    // The name gets its own width or what is left of the row. With a flag 30 wide the dial box
    // spans 50 to 130, so in a row of 300 the name starts at 150 and has at most 150. In a very
    // narrow row the rest turns negative, and the next line makes it 0.
    const double nameWidth = std::min(textMetrics.horizontalAdvance(c.name), row.right() - dial.right() - kGap);
    const QRectF name(dial.right() + kGap, dial.top(), std::max(0.0, nameWidth), textHeight);
    return {flag, dial, name};
}

int CountryList::rowAt(const QPointF &pos) const
{
    if (pos.y() < kTopSpace)
        return -1;
    // The division counts a separator with the row above it: y = 80 gives 60 / 83 = 0, though row
    // 0 ends at 70. The rowRect() test below turns such a tap into -1.
    const int index = int((pos.y() - kTopSpace) / (kRowHeight + kSeparator));
    if (index < 0 || index >= m_rows.size() || !rowRect(index).contains(pos))
        return -1;
    for (const QRectF &zone : tapZones(index)) {
        if (zone.contains(pos))
            return index;
    }
    return -1;
}

void CountryList::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRect dirty = event->rect();
    for (int i = 0; i < m_rows.size(); ++i) {
        const QRectF row = rowRect(i);
        // Rows outside the exposed area are skipped before their text is measured. The separator
        // counts as part of the row, since its line is painted below row.bottom() and would
        // otherwise be lost when just that strip is repainted.
        if (row.bottom() + kSeparator < dirty.top() || row.top() > dirty.bottom())
            continue;
        const Country &c = m_rows.at(i);
        const QList<QRectF> zones = tapZones(i);
        p.setPen(kitlook::text());
        p.setFont(flagFont());
        // The texts are drawn into the tap zones themselves, so a change to tapZones() moves the
        // drawing and the touch area together.
        p.drawText(zones.at(0), Qt::AlignCenter, flagText(c));
        p.setFont(rowFont());
        p.drawText(zones.at(1), Qt::AlignLeft | Qt::AlignVCenter, c.dialCode);
        p.drawText(zones.at(2), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(rowFont()).elidedText(c.name, Qt::ElideRight, zones.at(2).width()));
        if (i + 1 < m_rows.size())
            p.fillRect(QRectF(0, row.bottom() + 16, width(), 0.2), kitlook::slate());
    }
}


CountryPicker::CountryPicker(std::function<void(const Country &)> onSelect, QWidget *parent)
    : QWidget(parent), m_onSelect(std::move(onSelect)), m_countries(countryTable()), m_filtered(m_countries)
{
    // The initializers rely on the member order in the class: m_filtered copies m_countries, so
    // m_countries has to be declared first.
    setObjectName(QStringLiteral("countryPicker"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(0);
    column->addSpacing(20);

    BKSearchBarType4::Config search;
    search.onChanged = [this](const QString &text) { filter(text); };
    search.onSubmitted = [](const QString &) {};
    search.radius = 15;
    search.showShadow = true;
    search.shadowOpacity = 0.4;
    search.height = 50;
    search.iconSize = 20;
    search.borderWidth = 0.5;
    m_search = new BKSearchBarType4(search);
    column->addWidget(m_search);

    m_list = new CountryList;
    m_list->setObjectName(QStringLiteral("countryList"));
    m_list->setCursor(Qt::PointingHandCursor);
    m_list->setRows(m_filtered);
    connect(m_list, &CountryList::chosen, this, &CountryPicker::choose);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("countryScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(m_list);
    // The picker's white shows through (setWidget turns the list's own fill on).
    m_list->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    // The stretch gives the list all the height that the search bar leaves.
    column->addWidget(m_scroll, 1);
}

void CountryPicker::paintEvent(QPaintEvent *)
{
    // White with the two top corners rounded 20: the sheet's content clipped at its top (painted here rather
    // than through a clip effect, which would re-render the scrolling list into an offscreen picture).
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(kit::roundedPath(rect(), kTopRadius, kit::RoundedCorners::top), Qt::white);
}

void CountryPicker::filter(const QString &query)
{
    // The search starts from the full table, not from the last result, so deleting a character
    // brings rows back.
    m_filtered = filterCountries(m_countries, query);
    m_list->setRows(m_filtered);
}

void CountryPicker::choose(int index)
{
    // One choice per picker: the sheet is gone after it, and a second close would take the page below.
    if (m_chosen || index < 0 || index >= m_filtered.size())
        return;
    // Set before the callback runs, so a choice made from inside it returns at the check above.
    m_chosen = true;
    const Country country = m_filtered.at(index);
    // The callback may destroy the picker. The copied country stays valid through the call, and
    // the guarded pointer keeps m_list from being read afterwards.
    QPointer<CountryPicker> self(this);
    if (m_onSelect)
        m_onSelect(country);
    if (self)
        NavigationService::instance().closePopup(m_list);
}

void showBKCountyPicker(QWidget *context, std::function<void(const Country &)> onSelect)
{
    ui::Navigator *nav = context ? ui::Navigator::forWidget(context) : ui::Navigator::root();
    if (!nav)
        return;
    ui::RouteOptions options;
    options.fullHeight = true;
    options.name = QStringLiteral("countryPicker");
    // Built after the navigator check, so the early return leaves no picker without an owner.
    auto *picker = new CountryPicker(std::move(onSelect));
    // Taken once, at opening: a host 1000 high gives a picker of 800, which a later resize of the
    // host does not change.
    picker->setFixedHeight(int(nav->host()->height() * 0.8));
    async::detached(ui::showModalBottomSheet(picker, options, nav), QStringLiteral("showBKCountyPicker"));
}
