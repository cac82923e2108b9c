#pragma once
// The country picker: a search bar over the list of the 193 countries of country.h. Each change of the search
// text filters the list; a tap on a row's flag, dial-code box or name reports that country through onSelect
// and then closes the sheet the picker is in (the gaps between them answer no tap). A picker chooses once.
//
//   showBKCountyPicker(this, [this](const Country &c) { m_dialCode = c.dialCode; redraw(); });

#include "kit/components/painted_items.h"
#include "kit/components/pickers/country.h"

#include <QWidget>

#include <functional>

class BKSearchBarType4;
class QScrollArea;

// The painted rows of the picker (one widget: the list is filtered at every keystroke).
class CountryList : public PaintedItems {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 50;
    static constexpr int kTopSpace = 20;
    static constexpr int kBottomSpace = 100;
    static constexpr int kSeparator = 33; // 16, a 0.2 line in its 1-px band, 16
    static constexpr int kDialBoxWidth = 80;
    static constexpr int kGap = 20;

    explicit CountryList(QWidget *parent = nullptr);
    void setRows(QList<Country> rows);
    const QList<Country> &rows() const { return m_rows; }

    QRectF rowRect(int index) const;
    // Where a tap chooses the row: the flag, the dial-code box and the name.
    QList<QRectF> tapZones(int index) const;
    // The row a tap at pos chooses, or -1.
    int rowAt(const QPointF &pos) const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    int itemAt(const QPointF &pos) const override { return rowAt(pos); }
    void itemTapped(int index) override { Q_EMIT chosen(index); }

private:
    QList<Country> m_rows;
};

class CountryPicker : public QWidget {
    Q_OBJECT
public:
    static constexpr double kTopRadius = 20;

    explicit CountryPicker(std::function<void(const Country &)> onSelect, QWidget *parent = nullptr);

    const QList<Country> &countries() const { return m_countries; }
    const QList<Country> &filtered() const { return m_filtered; }
    BKSearchBarType4 *searchBar() const { return m_search; }
    CountryList *list() const { return m_list; }

    void filter(const QString &query);
    // What a tap on the row at index of filtered() does.
    void choose(int index);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void(const Country &)> m_onSelect;
    QList<Country> m_countries;
    QList<Country> m_filtered;
    BKSearchBarType4 *m_search;
    CountryList *m_list;
    QScrollArea *m_scroll;
    bool m_chosen = false;
};

// Opens a picker in a modal bottom sheet over context's navigator (0.8 of its height, top corners rounded 20)
// and returns at once; the choice reaches the caller only through onSelect. Closing the sheet otherwise
// calls nothing.
void showBKCountyPicker(QWidget *context, std::function<void(const Country &)> onSelect);
