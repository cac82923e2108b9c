/*
 * Lays out a full-page list of destinations: a close control, a search bar and a scroll area with
 * one row per sample entry. Everything is built once in the constructor and does not change
 * afterwards. The name labels share one object name, and nameLabels uses it to find them again.
 */
#include "location_selector.h"

#include "booking/dummy_data/hotel_dummy_data.h"
#include "kit/components/bars/search_bars.h"
#include "kit/components/lines/divider.h"
#include "kit/components/texts/custom_texts.h"
#include "kit/extensions/screen_part_extensions.h"
#include "kit/theme/bk_icon_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

LocationSelector::LocationSelector(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("LocationSelector"));
    // A style sheet paints a plain widget's background only when asked to.
    setAttribute(Qt::WA_StyledBackground);
    // The type selector limits the white to this widget, so it does not spread to the search bar
    // and other children.
    setStyleSheet(QStringLiteral("LocationSelector { background: white; }"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 60, 16, 0);
    column->setSpacing(0);

    // No parent is passed here; the control becomes a child of this widget when its row is added
    // to the column.
    m_close = kit::goBack(new BKIconWidget(BKIcon::close, 25));
    m_close->setObjectName(QStringLiteral("closeLocations"));
    auto *top = new QHBoxLayout;
    top->addWidget(m_close);
    top->addStretch();
    column->addLayout(top);
    column->addSpacing(20);
    // Typing filters nothing.
    BKSearchBarType1::Config searchConfig;
    searchConfig.showBackButton = false;
    column->addWidget(new BKSearchBarType1(searchConfig, this));
    column->addSpacing(20);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the list follow the width of the viewport; otherwise it would keep its own size and the
    // rows would not fill the page.
    scroll->setWidgetResizable(true);
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("locationList"));
    list->setStyleSheet(QStringLiteral("#locationList { background: white; }"));
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // The rows do not react to taps: choosing a destination sets nothing.
    const auto &destinations = hotelBookingLocationDummyData();
    for (int i = 0; i < destinations.size(); ++i) {
        // Dividers go only between rows: three destinations get two, and a single one gets none.
        if (i > 0)
            rows->addWidget(kit::divider(0.2));
        auto *name = new Heading6Text(destinations[i].name);
        name->setObjectName(QStringLiteral("destinationName"));
        auto *row = new QWidget(list);
        row->setFixedHeight(kRowHeight);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(name, 1, Qt::AlignVCenter);
        rows->addWidget(row);
    }
    // Takes up the spare height, so a short list stays at the top.
    rows->addStretch();
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
}

// Searches the whole widget tree on each call, so the object name set in the constructor and the
// one here must stay the same.
QList<QLabel *> LocationSelector::nameLabels() const
{
    return findChildren<QLabel *>(QStringLiteral("destinationName"));
}
