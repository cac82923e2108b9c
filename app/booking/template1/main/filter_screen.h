#pragma once
// The hotel listing's filter page: the categories at the left and the selected category's options at the
// right. The choices stay on the page (see FilterScreenState); the close icon closes it.

#include "booking/template1/main/filter_screen_state.h"

#include <QWidget>

class QVBoxLayout;

class FilterScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCellHeight = 65;

    explicit FilterScreen(QWidget *parent = nullptr);

    FilterScreenState &state() { return m_state; }
    QWidget *closeControl() const { return m_close; }
    // The category cells, in list order, and the options pane now shown.
    QList<QWidget *> categoryCells() const { return m_cells; }
    QWidget *pane() const { return m_pane; }

    void selectCategory(const QString &category);

private:
    void redraw();
    QWidget *makePane();

    FilterScreenState m_state;
    QWidget *m_close = nullptr;
    QList<QWidget *> m_cells;
    QVBoxLayout *m_paneHost = nullptr;
    QWidget *m_pane = nullptr;
    FilterScreenState::Pane m_paneShown = FilterScreenState::Pane::StarRating;
};
