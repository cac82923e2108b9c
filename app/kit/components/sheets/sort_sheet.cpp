/*
 * Lays out a heading, a divider and a scrolling column of tick-box rows, one per option. Each row
 * reports its index to changed(), which lets only the first change through, calls onSort and then
 * asks NavigationService to close the popup.
 */
#include "kit/components/sheets/sort_sheet.h"

#include "kit/components/controls/checkbox.h"
#include "kit/components/kit_look.h"
#include "kit/components/texts/custom_texts.h"
#include "ui/widgets.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Takes one pixel of height in the layout, while the line painted inside it is kBorderWidth thick.
class HairLine : public QWidget {
public:
    HairLine()
    {
        setFixedHeight(1);
        setObjectName(QStringLiteral("sortDivider"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRectF(0, 0, width(), kitlook::kBorderWidth), kitlook::grey());
    }
};

} // namespace

BKSortSheet2::BKSortSheet2(std::function<void(std::optional<QString>)> onSort, QStringList options, QWidget *parent)
    : QWidget(parent), m_onSort(std::move(onSort)), m_options(std::move(options))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(20);
    auto *heading = new BaseText(kit::tr(QStringLiteral("Sort")), 20, {.fontWeight = 700, .textAlign = Qt::AlignHCenter});
    heading->setObjectName(QStringLiteral("sortHeading"));
    column->addWidget(heading);
    column->addSpacing(25);
    column->addWidget(new HairLine);

    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("sortOptions"));
    auto *rows = new QVBoxLayout(body);
    // The bottom margin lets the last option be scrolled well clear of the sheet's lower edge.
    rows->setContentsMargins(16, 10, 16, kListBottomSpace);
    rows->setSpacing(0);
    for (int i = 0; i < m_options.size(); ++i) {
        // The index is captured rather than the text, so two options with equal text remain
        // distinct.
        auto *row = new BKCheckboxWithTitle2(m_options.at(i), false, [this, i](bool ticked) { changed(i, ticked); });
        row->setObjectName(QStringLiteral("sortOption"));
        row->setFixedHeight(kRowHeight);
        m_rows << row;
        rows->addWidget(row);
    }
    // The body is stretched to the viewport when the options are few; this takes the spare height
    // and keeps the rows at the top.
    rows->addStretch(1);
    m_list = new QScrollArea;
    m_list->setObjectName(QStringLiteral("sortList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setWidget(body);
    // Must follow setWidget, which switches the body's background fill on; with both fills off,
    // whatever lies behind the list shows through.
    body->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    column->addWidget(m_list, 1);
}

void BKSortSheet2::changed(int row, bool ticked)
{
    // The sheet closes after its first change; a second tap before it is gone reports nothing.
    if (m_reported)
        return;
    // Set before the callback runs, so a change arriving while onSort is still working is ignored
    // too.
    m_reported = true;
    if (m_onSort)
        m_onSort(ticked ? std::optional<QString>(m_options.at(row)) : std::nullopt);
    NavigationService::instance().closePopup(m_rows.value(row, nullptr));
}
