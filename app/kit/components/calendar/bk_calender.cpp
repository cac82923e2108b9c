/*
 * Draws a calendar with three views, the days of a month, a grid of years and a grid of months,
 * and turns mouse input into calls on m_state, which holds the shown month, the view and the
 * selection. The rectangle functions serve both painting and hit testing, so what is drawn and
 * what is clicked stay in step. Chevrons and horizontal drags move m_pager, whose page change sets
 * the page on m_state and then refits the height. After a change of view or month the height has
 * to be recomputed before the repaint, as it depends on both.
 */
#include "kit/components/calendar/bk_calender.h"

#include "kit/components/ratings/kit_drawing.h"
#include "kit/components/texts/custom_texts.h"
#include "kit/theme/kit_fonts.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <cmath>

namespace kit {

namespace {

constexpr int kGridColumns = 4;
constexpr int kGridMargin = 8;
constexpr int kGridRadius = 5;
constexpr int kDragSlop = 8;
// Material blue 500: the chosen year or month.
constexpr QRgb kGridSelection = 0xFF2196F3;

const QStringList &weekdayNames()
{
    static const QStringList names{QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"),
                                   QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat"),
                                   QStringLiteral("Sun")};
    return names;
}

QFont fontOf(const KitTextStyle &style)
{
    return textFont(style.fontSize, style.fontWeight);
}

void fillBox(QPainter &p, const QRectF &box, const KitBoxDecoration &decoration)
{
    // A fully transparent decoration means no box, so the path is not built at all.
    if (decoration.color.alpha() == 0)
        return;
    QPainterPath path;
    path.addRoundedRect(box, decoration.radius, decoration.radius);
    p.fillPath(path, decoration.color);
}

} // namespace

BKCalender::BKCalender(const QDateTime &initialDate, const QDateTime &firstDate, const QDateTime &lastDate,
                       std::function<void(const QDate &)> onDateSelected,
                       std::function<void(const QList<QDate> &)> onMultiSelect,
                       std::function<void(const DateRange &)> onRangeSelected, const BKCalenderConfig &config,
                       QWidget *parent, Clock &clock)
    : QWidget(parent), m_config(config), m_state(initialDate, firstDate, lastDate),
      m_pager(clock, 0), m_clock(clock)
{
    m_state.onDateSelected = std::move(onDateSelected);
    m_state.onMultiSelect = std::move(onMultiSelect);
    m_state.onRangeSelected = std::move(onRangeSelected);
    // The jump comes before the two pager handlers are set, so it cannot run them while the widget
    // is still being set up.
    m_pager.jumpTo(m_state.initialPageIndex());
    m_pager.onMoved = [this] { update(); };
    m_pager.onPageChanged = [this](int page) {
        m_state.setPage(page);
        updateHeight();
        update();
    };
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    updateHeight();
}

BKCalender::~BKCalender() = default;

// A month with few weeks does not shrink the pager below kGridHeight; only one whose rows need
// more makes it taller.
int BKCalender::pagerHeight() const
{
    const QDate month = m_state.currentMonth();
    return std::max(kGridHeight, CalendarState::weekRows(month.year(), month.month()) * kCellHeight);
}

// The days view stacks header, weekday strip and pager; the other two views replace strip and
// pager with one grid of fixed height.
QSize BKCalender::sizeHint() const
{
    const int body = m_state.showYears() || m_state.showMonths() ? kGridHeight : kWeekdayStripHeight;
    int h = kHeaderHeight + kGap + body + kGap;
    if (!m_state.showYears() && !m_state.showMonths())
        h += pagerHeight();
    return QSize(360, h);
}

QSize BKCalender::minimumSizeHint() const
{
    return QSize(7 * 30, sizeHint().height());
}

// Needed whenever the view or the number of week rows may have changed, as the widget's height is
// fixed to its hint.
void BKCalender::updateHeight()
{
    setFixedHeight(sizeHint().height());
    updateGeometry();
}

QRect BKCalender::bodyRect() const
{
    const int h = m_state.showYears() || m_state.showMonths() ? kGridHeight : kWeekdayStripHeight;
    return QRect(0, kHeaderHeight + kGap, width(), h);
}

QRect BKCalender::pagerRect() const
{
    // Without a pager the empty rectangle also switches off day hit testing and the start of a
    // drag, which both check for it.
    if (m_state.showYears() || m_state.showMonths())
        return {};
    // QRect::bottom() is the last row inside the rectangle, hence the 1 added to reach the first
    // row below it.
    return QRect(0, bodyRect().bottom() + 1 + kGap, width(), pagerHeight());
}

QRect BKCalender::previousButtonRect() const
{
    return QRect(0, 0, kHeaderHeight, kHeaderHeight);
}

QRect BKCalender::nextButtonRect() const
{
    return QRect(width() - kHeaderHeight, 0, kHeaderHeight, kHeaderHeight);
}

// Title and icon are centred as one group: in a widget 360 wide, a group 140 wide starts at 110
// and the icon follows the title. The title must be measured in the same font as in paintHeader,
// which finds its left edge by going back from this rectangle.
QRect BKCalender::yearsButtonRect() const
{
    const QFontMetrics fm(fontOf(m_config.headerTextStyle));
    const int titleWidth = fm.horizontalAdvance(m_state.title());
    const int groupWidth = titleWidth + kHeaderHeight;
    const int left = (width() - groupWidth) / 2;
    return QRect(left + titleWidth, 0, kHeaderHeight, kHeaderHeight);
}

QRect BKCalender::gridCellRect(int index) const
{
    const QRect body = bodyRect();
    const int cellWidth = body.width() / kGridColumns;
    const int cellHeight = cellWidth / 2;
    // Cells are half as high as wide. In a body 360 wide they are 90 by 45, so index 5 lies in
    // column 1, row 1, at x 90 and 45 below the top less the scroll; the margins leave 74 by 29.
    const QRect cell(body.left() + (index % kGridColumns) * cellWidth,
                     body.top() + (index / kGridColumns) * cellHeight - m_gridScroll, cellWidth, cellHeight);
    return cell.adjusted(kGridMargin, kGridMargin, -kGridMargin, -kGridMargin);
}

QRect BKCalender::yearCellRect(int year) const
{
    const int index = int(m_state.years().indexOf(year));
    if (!m_state.showYears() || index < 0)
        return {};
    // Cutting the cell to the body leaves an empty rectangle for a year scrolled out of view, so a
    // click on the header cannot hit it.
    return gridCellRect(index).intersected(bodyRect());
}

QRect BKCalender::monthCellRect(int month) const
{
    if (!m_state.showMonths() || month < 1 || month > 12)
        return {};
    return gridCellRect(month - 1).intersected(bodyRect());
}

QRect BKCalender::dayCellRect(const QDate &day) const
{
    const QRect pager = pagerRect();
    if (pager.isEmpty())
        return {};
    const int index = int(m_state.currentDays().indexOf(day));
    if (index < 0)
        return {};
    // The page nearest to the pager's position, where it stands now.
    const double offset = (std::lround(m_pager.position()) - m_pager.position()) * pager.width();
    // At position 2.25 with a pager 360 wide the nearest page is 2, shifted by -90; at 2.75 it is
    // page 3, shifted by 90.
    return dayCell(QRect(pager.left() + int(std::lround(offset)), pager.top(), pager.width(), pager.height()), index);
}

QRect BKCalender::dayCell(const QRect &page, int index)
{
    // Whole-pixel edges shared by neighbours, so chosen cells join without seams.
    const int column = index % 7;
    // A page 360 wide gives column 0 the pixels from 0 up to 51 and column 1 those from 51 up to
    // 103, widths of 51 and 52. Rounding each edge, not the width, keeps the error from adding up
    // across the row.
    const int left = page.left() + int(std::lround(page.width() * column / 7.0));
    const int right = page.left() + int(std::lround(page.width() * (column + 1) / 7.0));
    return QRect(left, page.top() + (index / 7) * kCellHeight, right - left, kCellHeight);
}

void BKCalender::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintHeader(p);
    const QRect body = bodyRect();
    if (m_state.showYears()) {
        QStringList texts;
        for (int y : m_state.years())
            texts << QString::number(y);
        // A selected year that is not in the list gives -1, which matches no cell, so none is
        // highlighted.
        paintGrid(p, texts, int(m_state.years().indexOf(m_state.selectedYear())));
    } else if (m_state.showMonths()) {
        QStringList texts;
        for (int m = 1; m <= 12; ++m)
            texts << englishMonthName(m);
        paintGrid(p, texts, m_state.currentMonth().month() - 1);
    } else {
        p.fillRect(body, m_config.weekdayStripColor);
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(font());
        const double w = body.width() / 7.0;
        for (int i = 0; i < 7; ++i)
            p.drawText(QRectF(body.left() + i * w, body.top(), w, body.height()), Qt::AlignCenter, weekdayNames().at(i));
        const QRect pager = pagerRect();
        p.fillRect(pager, m_config.pagerColor);
        p.save();
        p.setClipRect(pager);
        // The pages beside the position; each draws the shown month.
        const double pos = m_pager.position();
        // Two pages cover any position: at 2.25 and a width of 360, page 2 is drawn at -90 and
        // page 3 at 270. At a whole position the second lands exactly at the width and is skipped.
        const int firstPage = int(std::floor(pos));
        for (int k = firstPage; k <= firstPage + 1; ++k) {
            const int x = int(std::lround((k - pos) * pager.width()));
            if (x >= pager.width() || x <= -pager.width())
                continue;
            paintMonthPage(p, QRect(pager.left() + x, pager.top(), pager.width(), pager.height()));
        }
        p.restore();
    }
}

void BKCalender::paintHeader(QPainter &p)
{
    const QColor iconColor = palette().color(QPalette::WindowText);
    paintGlyph(p, QRectF(previousButtonRect()).adjusted(12, 12, -12, -12), glyphs::chevronLeft, iconColor);
    paintGlyph(p, QRectF(nextButtonRect()).adjusted(12, 12, -12, -12), glyphs::chevronRight, iconColor);
    const QRect icon = yearsButtonRect();
    p.setFont(fontOf(m_config.headerTextStyle));
    p.setPen(m_config.headerTextStyle.color);
    const QFontMetrics fm(p.font());
    p.drawText(QRect(icon.left() - fm.horizontalAdvance(m_state.title()), 0,
                     fm.horizontalAdvance(m_state.title()), kHeaderHeight),
               Qt::AlignVCenter | Qt::AlignLeft, m_state.title());
    paintGlyph(p, QRectF(icon).adjusted(12, 12, -12, -12), glyphs::calendarMonth, iconColor);
}

void BKCalender::paintGrid(QPainter &p, const QStringList &texts, int selectedIndex)
{
    const QRect body = bodyRect();
    p.save();
    // Scrolling can leave a row partly above the body; without the clip it would paint over the
    // header.
    p.setClipRect(body);
    p.setFont(font());
    for (int i = 0; i < texts.size(); ++i) {
        const QRect cell = gridCellRect(i);
        if (!cell.intersects(body))
            continue;
        const bool selected = i == selectedIndex;
        if (selected) {
            QPainterPath path;
            path.addRoundedRect(cell, kGridRadius, kGridRadius);
            p.fillPath(path, QColor::fromRgba(kGridSelection));
        }
        p.setPen(selected ? QColor(Qt::white) : QColor(Qt::black));
        p.drawText(cell, Qt::AlignCenter, texts.at(i));
    }
    p.restore();
}

void BKCalender::paintMonthPage(QPainter &p, const QRect &page)
{
    const QList<QDate> days = m_state.currentDays();
    for (int i = 0; i < days.size(); ++i) {
        const QDate &day = days.at(i);
        const QRectF cell = dayCell(page, i);
        // The ordinary day look keeps this style and gets no box; the other two looks replace the
        // style and fill the cell first, so that the number lands on top.
        const KitTextStyle *style = &m_config.dayTextStyle;
        switch (m_state.look(day)) {
        case CalendarState::CellLook::selected:
            fillBox(p, cell, m_config.selectedDecoration);
            style = &m_config.selectedTextStyle;
            break;
        case CalendarState::CellLook::day:
            break;
        case CalendarState::CellLook::otherMonth:
            fillBox(p, cell, m_config.otherMonthDecoration);
            style = &m_config.otherMonthTextStyle;
            break;
        }
        p.setFont(fontOf(*style));
        p.setPen(style->color);
        p.drawText(cell, Qt::AlignCenter, QString::number(day.day()));
    }
}

void BKCalender::pageBy(int delta)
{
    // The chevrons act on the pager only; in the years and months views they move nothing.
    if (m_state.showYears() || m_state.showMonths())
        return;
    // Going back from page 0 stays on page 0.
    const int target = std::max(0, m_pager.page() + delta);
    m_pager.animateTo(target, kPageSlideMs, easeCurve());
}

// The header buttons are tested first and in every view; after them only the visible view is
// searched. Each hit returns at once, since handling it may change the state the remaining
// rectangles are computed from.
void BKCalender::clicked(const QPoint &pos)
{
    if (previousButtonRect().contains(pos)) {
        pageBy(-1);
        return;
    }
    if (nextButtonRect().contains(pos)) {
        pageBy(1);
        return;
    }
    if (yearsButtonRect().contains(pos)) {
        m_state.toggleYearsView();
        // The scroll is shared by both grids, so a newly opened one has to start from the top.
        m_gridScroll = 0;
        updateHeight();
        update();
        return;
    }
    if (m_state.showYears()) {
        for (int year : m_state.years()) {
            if (yearCellRect(year).contains(pos)) {
                m_state.selectYear(year);
                // The months grid is laid out with the same scroll, but the wheel changes it only
                // in the years view; an offset left here could not be scrolled away there.
                m_gridScroll = 0;
                update();
                return;
            }
        }
        return;
    }
    if (m_state.showMonths()) {
        for (int month = 1; month <= 12; ++month) {
            if (monthCellRect(month).contains(pos)) {
                m_state.selectMonth(month);
                updateHeight();
                update();
                return;
            }
        }
        return;
    }
    for (const QDate &day : m_state.currentDays()) {
        if (dayCellRect(day).contains(pos)) {
            tapDay(day);
            return;
        }
    }
}

// Returns false, with no repaint, when the day is not among those shown or m_state.tap turns it
// down. The first check keeps m_state from being asked about a day that is not on the page.
bool BKCalender::tapDay(const QDate &day)
{
    if (!m_state.currentDays().contains(day) || !m_state.tap(day, m_config.selectionType))
        return false;
    update();
    return true;
}

// Only records the start; whether this is a click or a drag is settled by the moves and the
// release that follow.
void BKCalender::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_dragging = false;
    m_pressPos = event->position().toPoint();
    m_lastPos = event->position();
    m_lastMoveMs = m_clock.nowMs();
    m_velocity = 0;
}

void BKCalender::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    const QRect pager = pagerRect();
    // A drag must start inside the pager and move more than 8 px sideways. Until then m_lastPos
    // stays at the press point, so the first step of the drag includes the distance already
    // covered and the page catches up with the pointer.
    if (!m_dragging && !pager.isEmpty() && pager.contains(m_pressPos)
        && std::abs(event->position().x() - m_pressPos.x()) > kDragSlop)
        m_dragging = true;
    if (!m_dragging)
        return;
    const double dx = event->position().x() - m_lastPos.x();
    const qint64 now = m_clock.nowMs();
    // Moving left goes forward, hence the minus: 36 px to the left on a pager 360 wide is 0.1
    // page, and over 20 ms that makes a velocity of 5 pages per second.
    const double pages = -dx / std::max(1, pager.width());
    // Two moves in the same millisecond keep the earlier velocity, which avoids dividing by zero.
    if (now > m_lastMoveMs)
        m_velocity = pages * 1000.0 / double(now - m_lastMoveMs);
    m_lastPos = event->position();
    m_lastMoveMs = now;
    m_pager.dragBy(pages);
}

void BKCalender::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    // A drag ends by handing its last velocity to the pager and returns before clicked(), so it
    // never selects a day.
    if (m_dragging) {
        m_dragging = false;
        m_pager.release(m_velocity);
        return;
    }
    // The point of release decides what was clicked, not the point of the press.
    clicked(event->position().toPoint());
}

void BKCalender::wheelEvent(QWheelEvent *event)
{
    // Ignoring the event lets Qt offer it to the parent, so a scrolling page around the calendar
    // can still use the wheel.
    if (!m_state.showYears()) {
        event->ignore();
        return;
    }
    const int cellHeight = (bodyRect().width() / kGridColumns) / 2;
    // Rounds up, so a partly filled last row counts: 30 years take 8 rows.
    const int rows = int((m_state.years().size() + kGridColumns - 1) / kGridColumns);
    const int most = std::max(0, rows * cellHeight - kGridHeight);
    // A usual wheel notch of 120 moves the grid by 30 px, and turning the wheel up lowers the
    // scroll. A list shorter than the grid has a limit of 0 and stays put.
    m_gridScroll = std::clamp(m_gridScroll - event->angleDelta().y() / 4, 0, most);
    update();
}

} // namespace kit
