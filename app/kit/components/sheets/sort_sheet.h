#pragma once
// The content of a bottom sheet that lists sort options as tick boxes. The first change of a tick reports
// the option (ticked) or nothing (unticked) through onSort and closes the sheet the content is in; a sheet
// reports once. Open it with kit::openBottomSheet (or ui::showModalBottomSheet); options are shown as given.

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class BKCheckboxWithTitle2;
class QScrollArea;

class BKSortSheet2 : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 50;
    static constexpr int kListBottomSpace = 100;

    BKSortSheet2(std::function<void(std::optional<QString>)> onSort, QStringList options, QWidget *parent = nullptr);

    const QStringList &options() const { return m_options; }
    QList<BKCheckboxWithTitle2 *> rows() const { return m_rows; }
    QScrollArea *list() const { return m_list; }
    bool hasReported() const { return m_reported; }

private:
    void changed(int row, bool ticked);

    std::function<void(std::optional<QString>)> m_onSort;
    QStringList m_options;
    QList<BKCheckboxWithTitle2 *> m_rows;
    QScrollArea *m_list;
    bool m_reported = false;
};
