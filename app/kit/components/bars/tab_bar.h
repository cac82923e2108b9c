#pragma once
// The kit's text tab bar over a BKTabController (tab_controller.h) that the page owns and keeps alive for as
// long as the bar: one text tab per title sharing the width, the selected one underlined; a tap animates the
// controller to that tab and takes the keyboard focus away from any text field.

#include "kit/components/bars/tab_controller.h"
#include "kit/components/painted_items.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

class TextTabBar : public PaintedItems {
    Q_OBJECT
public:
    static constexpr int kTabHeight = 46;
    static constexpr int kIndicatorThickness = 3;
    static constexpr int kIndicatorInset = 16;

    TextTabBar(BKTabController *controller, QStringList titles, QWidget *parent = nullptr);

    BKTabController *controller() const { return m_controller; }
    const QStringList &titles() const { return m_titles; }
    QRectF tabRect(int index) const;
    // Where the underline is drawn now (between two tabs while a change animates).
    QRectF indicatorRect() const;

    // A tap on the tab at index.
    void tapTab(int index);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    int itemAt(const QPointF &pos) const override;
    void itemTapped(int index) override { tapTab(index); }

private:
    QPointer<BKTabController> m_controller;
    QStringList m_titles;
};

// The tab bar for controller and titles.
TextTabBar *getTextTabBar(BKTabController *controller, const QStringList &titles);

// What pages construct: exactly the bar getTextTabBar gives. The two flags are kept for callers that pass
// them; the bar never scrolls and nothing reads the second.
class BKTabBar : public QWidget {
    Q_OBJECT
public:
    BKTabBar(BKTabController *tabController, const QStringList &tabs, bool isScrollable = false,
             bool showIndicator = true, QWidget *parent = nullptr);
    TextTabBar *bar() const { return m_bar; }

private:
    TextTabBar *m_bar;
};
