#pragma once
// The destination list that the dashboard's destination row opens as a full-screen page: a close control,
// a search bar that filters nothing and the sample destinations, which do not react to taps.

#include <QWidget>

class QLabel;

class LocationSelector : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 60;

    explicit LocationSelector(QWidget *parent = nullptr);

    QWidget *closeControl() const { return m_close; }
    QList<QLabel *> nameLabels() const;

private:
    QWidget *m_close = nullptr;
};
