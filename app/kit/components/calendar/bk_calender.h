#pragma once
// BKCalender: the kit's month calendar. A header (chevrons, "<Month> <year>", a calendar icon that switches
// to the years grid and from there to the months grid), the weekday strip and a pager of month pages whose
// day cells choose one date, several or a range, as the config's selection kind says. Every choice goes to
// the caller's callbacks; the calendar posts on no bus. The logic is CalendarState (calendar_state.h).
//
// A month that needs six week rows shows all six: the pager's area grows from 250 to 300 for it.
// Page slides run on the injected clock. UI thread only.

#include "kit/components/calendar/calendar_state.h"
#include "kit/components/carousels/page_scroller.h"

#include <QColor>
#include <QDateTime>
#include <QWidget>

#include <functional>
#include <memory>

namespace kit {

// A text look: colour, pixel size and weight.
struct KitTextStyle {
    QColor color = Qt::black;
    qreal fontSize = 14;
    int fontWeight = 400;
};

// A box look: fill, corner radius.
struct KitBoxDecoration {
    QColor color = Qt::transparent;
    qreal radius = 0;
};

// The calendar's look and selection kind. The defaults are the dashboard's: white text on a blue
// rectangle for chosen days, grey for the neighbouring months, black otherwise, a 20-point header, white
// surfaces, range selection.
struct BKCalenderConfig {
    KitTextStyle selectedTextStyle{Qt::white, 14, 400};
    KitTextStyle otherMonthTextStyle{QColor(0xFF9E9E9E), 14, 400};
    KitTextStyle dayTextStyle{Qt::black, 14, 400};
    KitTextStyle headerTextStyle{Qt::black, 20, 500};
    KitBoxDecoration selectedDecoration{QColor(0xFF2196F3), 0};
    KitBoxDecoration otherMonthDecoration{Qt::transparent, 0};
    QColor weekdayStripColor = Qt::white; // the weekday strip's surface
    QColor pagerColor = Qt::white;        // the month pager's surface
    CalendarSelectionType selectionType = CalendarSelectionType::range;
};

class BKCalender : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 48;
    static constexpr int kGap = 20;
    static constexpr int kWeekdayStripHeight = 60;
    static constexpr int kGridHeight = 250;
    static constexpr int kCellHeight = 50;
    static constexpr int kPageSlideMs = 300;

    BKCalender(const QDateTime &initialDate, const QDateTime &firstDate, const QDateTime &lastDate,
               std::function<void(const QDate &)> onDateSelected,
               std::function<void(const QList<QDate> &)> onMultiSelect,
               std::function<void(const DateRange &)> onRangeSelected, const BKCalenderConfig &config,
               QWidget *parent = nullptr, Clock &clock = Clock::system());
    ~BKCalender() override;

    const CalendarState &state() const { return m_state; }
    const BKCalenderConfig &config() const { return m_config; }
    PageScroller &pager() { return m_pager; }

    // The same as a click on the day's cell of the shown month (false, and nothing changes, for any other
    // day).
    bool tapDay(const QDate &day);

    // Where things are drawn, for tests and for the caller's hit tests; empty when not shown.
    QRect dayCellRect(const QDate &day) const;
    QRect previousButtonRect() const;
    QRect nextButtonRect() const;
    QRect yearsButtonRect() const;
    QRect yearCellRect(int year) const;
    QRect monthCellRect(int month) const;
    int pagerHeight() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QRect bodyRect() const;  // the weekday strip or a grid
    QRect pagerRect() const; // days view only
    QRect gridCellRect(int index) const;
    static QRect dayCell(const QRect &page, int index);
    void paintHeader(QPainter &p);
    void paintGrid(QPainter &p, const QStringList &texts, int selectedIndex);
    void paintMonthPage(QPainter &p, const QRect &page);
    void clicked(const QPoint &pos);
    void pageBy(int delta);
    void updateHeight();

    BKCalenderConfig m_config;
    CalendarState m_state;
    PageScroller m_pager;
    int m_gridScroll = 0;
    // A press on the pager: a tap unless it moves far enough to be a drag.
    bool m_pressed = false;
    bool m_dragging = false;
    QPoint m_pressPos;
    QPointF m_lastPos;
    qint64 m_lastMoveMs = 0;
    double m_velocity = 0; // pages per second
    Clock &m_clock;
};

} // namespace kit
