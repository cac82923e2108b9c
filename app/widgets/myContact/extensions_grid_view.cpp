/*
 * Lays out the extensions page and keeps it in step with its state object. Taps and button clicks
 * go to ExtensionsGridViewState, and three signals come back: changed runs a full render(),
 * tilesChanged repaints the tiles of the named numbers, and emergencySheetRequested opens the
 * sheet. Each of the two tile views sits in its own scroll area inside the page's scroll area, and
 * the layout decides which level scrolls. render() applies the layout, hands over the entries and
 * sizes the boxes last, because the heights depend on both.
 */
#include "widgets/myContact/extensions_grid_view.h"

#include "core/async.h"
#include "models/myContact/extension_model.h"
#include "ui/dialogs.h"
#include "ui/draggable_group.h"
#include "ui/navigator.h"
#include "ui/theme.h"
#include "ui/widgets.h"
#include "widgets/myContact/extension_tiles_view.h"
#include "widgets/myContact/extensions_grid_view_state.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QToolButton *floatingButton(const char *name, const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(tip);
    button->setFixedSize(52, 52);
    button->setIconSize(QSize(24, 24));
    button->setCursor(Qt::PointingHandCursor);
    // The radius of 26 is half the fixed side of 52, which makes the button a circle; darker(108)
    // divides the colour's brightness by 1.08 under the pointer.
    button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 26px; }"
                                         "QToolButton:hover { background: %2; }")
                              .arg(theme::scheme().primaryContainer.name(), theme::scheme().primaryContainer.darker(108).name()));
    return button;
}

QLabel *heading(const QString &text, const char *name, QWidget *parent)
{
    auto *label = new ui::Label(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont f = label->font();
    f.setPixelSize(16);
    f.setBold(true);
    label->setFont(f);
    label->setContentsMargins(12, 8, 12, 0);
    return label;
}

QScrollArea *box(QWidget *content, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    return scroll;
}

} // namespace

ExtensionsGridView::ExtensionsGridView(const ExtensionsContext &context, QWidget *parent)
    : QWidget(parent), m_state(new ExtensionsGridViewState(context, this))
{
    setObjectName(QStringLiteral("ExtensionsGridView"));
    setAutoFillBackground(true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    // Made without parents; box() passes each to its scroll area, which then owns it.
    m_system = new ExtensionTilesView(ExtensionTilesView::Mode::Grid);
    m_system->setObjectName(QStringLiteral("systemTiles"));
    m_user = new ExtensionTilesView(ExtensionTilesView::Mode::Grid);
    m_user->setObjectName(QStringLiteral("userTiles"));
    for (ExtensionTilesView *tiles : {m_system, m_user})
        tiles->setPictureLookup(context.picture);

    // Grid: one column that scrolls as a whole. List: two boxes with headings, each scrolling on its own.
    m_pageScroll = new QScrollArea(this);
    m_pageScroll->setWidgetResizable(true);
    m_pageScroll->setFrameShape(QFrame::NoFrame);
    m_pageScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_column = new QWidget;
    auto *columnLayout = new QVBoxLayout(m_column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    m_systemHeading = heading(QStringLiteral("System Extensions"), "systemHeading", m_column);
    m_userHeading = heading(QStringLiteral("User Extensions"), "userHeading", m_column);
    m_systemBox = box(m_system, m_column);
    m_userBox = box(m_user, m_column);
    columnLayout->addWidget(m_systemHeading);
    columnLayout->addWidget(m_systemBox);
    columnLayout->addWidget(m_userHeading);
    columnLayout->addWidget(m_userBox);
    // The stretch takes the spare height, so short contents stay at the top instead of spreading
    // out.
    columnLayout->addStretch();
    m_pageScroll->setWidget(m_column);
    outer->addWidget(m_pageScroll);

    m_group = new ui::DraggableGroup(this);
    m_group->setObjectName(QStringLiteral("floatingGroup"));
    m_layoutSwitch = floatingButton("layoutSwitch", QStringLiteral("Grid or list"), m_group);
    m_search = floatingButton("searchButton", QStringLiteral("Search"), m_group);
    m_search->setIcon(ui::svgIcon(QStringLiteral(":/assets/icons/search.svg"), 24, theme::scheme().onPrimaryContainer));
    m_keypad = floatingButton("keypadButton", QStringLiteral("Keypad"), m_group);
    m_keypad->setIcon(ui::svgIcon(QStringLiteral(":/assets/icons/dialpad.svg"), 24, theme::scheme().onPrimaryContainer));
    m_group->addButton(m_layoutSwitch);
    m_group->addButton(m_search);
    m_group->addButton(m_keypad);
    connect(m_group, &ui::DraggableGroup::moved, this, [this] {
        // Once the user has dragged the group it stays where they put it.
        if (m_group->isDragging())
            m_groupPlaced = true;
        keepGroupInside();
    });

    connect(m_layoutSwitch, &QToolButton::clicked, m_state, &ExtensionsGridViewState::toggleLayout);
    connect(m_search, &QToolButton::clicked, m_state, [this] {
        async::detached(m_state->openSearch(), QStringLiteral("extensions_grid_view"));
    });
    connect(m_keypad, &QToolButton::clicked, m_state, [this] {
        async::detached(m_state->openKeypad(), QStringLiteral("extensions_grid_view"));
    });
    // Makes the tap handler for one view. The index is checked against the entries held at the
    // moment of the tap, and the record is passed on by shared pointer, so it lives even if a
    // reload replaces the list.
    auto tap = [this](ExtensionTilesView *view) {
        return [this, view](int index) {
            if (index >= 0 && index < view->entries().size())
                m_state->onSelectDone(view->entries().at(index));
        };
    };
    connect(m_system, &ExtensionTilesView::tapped, this, tap(m_system));
    connect(m_user, &ExtensionTilesView::tapped, this, tap(m_user));
    auto info = [this](ExtensionTilesView *view) {
        return [this, view](int index) {
            if (index >= 0 && index < view->entries().size()) {
                async::detached(m_state->openDetail(view->entries().at(index)), QStringLiteral("extensions_grid_view"));
            }
        };
    };
    connect(m_system, &ExtensionTilesView::infoTapped, this, info(m_system));
    connect(m_user, &ExtensionTilesView::infoTapped, this, info(m_user));

    connect(m_state, &ExtensionsGridViewState::changed, this, &ExtensionsGridView::render);
    connect(m_state, &ExtensionsGridViewState::tilesChanged, this, &ExtensionsGridView::refreshTiles);
    connect(m_state, &ExtensionsGridViewState::emergencySheetRequested, this, &ExtensionsGridView::showEmergencySheet);
    m_grid = !m_state->isGrid(); // forces the first applyLayout
    // Runs after the signals are connected, so no change is missed, and before render(), which
    // then already finds the system entries that initState() puts in the list.
    m_state->initState();
    render();
}

// The state is a child object and is deleted only after this body, so dispose() first cuts it off
// from the bus, the timer and the application.
ExtensionsGridView::~ExtensionsGridView() { m_state->dispose(); }

void ExtensionsGridView::render()
{
    applyLayout();
    const QList<std::shared_ptr<ExtensionModel>> system = m_state->systemEntries();
    const QList<std::shared_ptr<ExtensionModel>> user = m_state->userEntries();
    const QString host = m_state->nodeHost();
    // The host comes before the entries because the picture address of an extension without a user
    // or photo is built from it.
    m_system->setNodeHost(host);
    m_user->setNodeHost(host);
    // The lists are replaced by loads and pushes, and changed in place by presence and hold updates.
    if (m_system->entries() != system)
        m_system->setEntries(system);
    else
        m_system->refresh();
    if (m_user->entries() != user)
        m_user->setEntries(user);
    else
        m_user->refresh();
    sizeBoxes();
}

// The cheap path for presence updates: no list is fetched from the state and no box is resized.
// Both views are asked because a number may be in either.
void ExtensionsGridView::refreshTiles(const QSet<QString> &numbers)
{
    m_system->refreshNumbers(numbers);
    m_user->refreshNumbers(numbers);
}

// Does nothing while the layout is the one already applied, so render() can call it each time.
void ExtensionsGridView::applyLayout()
{
    const bool grid = m_state->isGrid();
    if (grid == m_grid)
        return;
    m_grid = grid;
    const auto mode = grid ? ExtensionTilesView::Mode::Grid : ExtensionTilesView::Mode::List;
    m_system->setMode(mode);
    m_user->setMode(mode);
    m_systemHeading->setVisible(!grid);
    m_userHeading->setVisible(!grid);
    // Shows the layout a click leads to, not the present one.
    m_layoutSwitch->setIcon(ui::svgIcon(grid ? QStringLiteral(":/assets/icons/view_list.svg") : QStringLiteral(":/assets/icons/view_grid.svg"),
                                        24, theme::scheme().onPrimaryContainer));
    // In the grid the two sets flow in the page's one scroll; in the list each box scrolls on its own.
    for (QScrollArea *b : {m_systemBox, m_userBox}) {
        b->setVerticalScrollBarPolicy(grid ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
        b->setWidgetResizable(true);
    }
    m_column->setMaximumWidth(grid ? QWIDGETSIZE_MAX : kMaxListWidth);
    sizeBoxes();
}

void ExtensionsGridView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    sizeBoxes();
}

void ExtensionsGridView::sizeBoxes()
{
    const int width = m_pageScroll->viewport()->width();
    if (m_grid) {
        for (auto [b, view] : {std::pair{m_systemBox, m_system}, std::pair{m_userBox, m_user}}) {
            // Minimum and maximum are equal, so each box is exactly as tall as its tiles at this
            // width and only the page scrolls.
            b->setMinimumHeight(view->heightForWidth(width));
            b->setMaximumHeight(view->heightForWidth(width));
        }
    } else {
        // For a page 690 high, room is 600 and the boxes get 240 and 540; the page's own scroll
        // area reaches what does not fit. A page lower than 90 gives 0 instead of a negative
        // height.
        const int room = qMax(0, height() - 90);
        m_systemBox->setFixedHeight(room * 40 / 100);
        m_userBox->setFixedHeight(room * 90 / 100);
    }
    keepGroupInside();
}

// Until the user has dragged the group, each call puts it back in the bottom right corner, so it
// follows the page's size. After that its own position is only clamped.
void ExtensionsGridView::keepGroupInside()
{
    if (!m_groupPlaced) {
        m_group->adjustSize();
        m_group->move(width() - m_group->width() - 20, height() - m_group->height() - kFloatingBottom);
    }
    // On a page 800 high the group starts with its bottom edge at 710, while this area reaches
    // down to 730. qMax keeps the area at least as high as the group on a very low page.
    const QRect area(0, 0, width(), qMax(m_group->height(), height() - kFloatingBottom + 20));
    const QPoint at = ui::DraggableGroup::clampInto(m_group->pos(), m_group->size(), area);
    if (at != m_group->pos())
        m_group->move(at);
    m_group->raise();
}

void ExtensionsGridView::showEmergencySheet()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);
    auto *text = new ui::Label(QStringLiteral("Front desk will be notified for quick response."), content);
    text->setWordWrap(true);
    theme::setTextStyle(text, theme::TextStyle::BodyLarge);
    column->addWidget(text);
    QPushButton *dial = ui::makeButton(ui::ButtonVariant::Filled, QStringLiteral("Dial 911"), content);
    dial->setObjectName(QStringLiteral("dial911"));
    column->addWidget(dial);
    // The sheet can outlive the page, so the button holds a guarded pointer and sends nothing once
    // the state is gone.
    QPointer<ExtensionsGridViewState> state(m_state);
    connect(dial, &QPushButton::clicked, content, [content, state] {
        ui::Navigator::popFrom(content);
        if (state) {
            async::detached(state->_http911Notifiy(), QStringLiteral("extensions_grid_view"));
        }
    });
    async::detached(ui::showModalBottomSheet(content), QStringLiteral("extensions_grid_view"));
}
