/*
 * Draws the hotspot controller's state as one of four stacked panes: busy, start error, content,
 * or a fallback when drawing the content throws. The constructor builds the widgets, connects to
 * the controller and starts it. From then on every change signal leads to a full redraw from the
 * controller's current fields, so the widgets hold no data of their own. User choices travel the
 * other way, from the menu and the address dialog into the shared controller. That controller can
 * outlive the page, so the destructor disposes of it instead of relying on its destruction.
 */
#include "widgets/mySipAccount/hot_spot_page.h"

#include "core/async.h"
#include "core/console.h"
#include "core/settings.h"
#include "ui/busy_indicator.h"
#include "ui/dialogs.h"
#include "ui/form_keys.h"
#include "ui/theme.h"
#include "ui/widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace {

// Also sets the free space under the last card: 56 + 2 * 16 = 88 pixels, so the list can scroll
// clear of the floating button.
constexpr int kMenuButtonSize = 56;
constexpr int kMenuButtonMargin = 16;

QString errorText(const QString &code)
{
    return code + QStringLiteral(": There was an error processing your request. Admin has been notified. Please try "
                                 "again later or email ")
           + DeploymentSettings::current().supportEmailAddress;
}

// Works on its own copy of the font, so the label it was read from changes only when the result is
// set on it.
QFont sized(QFont font, int pixels)
{
    font.setPixelSize(pixels);
    return font;
}

} // namespace

// Order matters at the end: the signals are connected before the controller starts, and the first
// render comes after initState() has set the loading flag, so the page opens on the busy pane.
HotSpotPage::HotSpotPage(HomePageContext context, QWidget *parent)
    : QWidget(parent), m_state(HotSpotPageState::create(std::move(context)))
{
    setObjectName(QStringLiteral("HotSpotPage"));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    // render() finds this pane through m_busy->parentWidget(), so the indicator has to stay a
    // direct child of it.
    auto *busyPane = new QWidget(this);
    auto *busyLayout = new QVBoxLayout(busyPane);
    m_busy = new ui::BusyIndicator(40, busyPane);
    m_busy->setObjectName(QStringLiteral("hotspotsBusy"));
    busyLayout->addWidget(m_busy, 0, Qt::AlignCenter);
    m_stack->addWidget(busyPane);

    m_error = buildErrorCard(QStringLiteral("500"), this);
    m_error->setObjectName(QStringLiteral("hotspotsError"));
    m_stack->addWidget(m_error);

    // Holds both the empty text and the list; renderContent() shows one and hides the other.
    m_content = new QWidget(this);
    auto *contentLayout = new QVBoxLayout(m_content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    m_empty = new ui::Label(QStringLiteral("Searching for avalable servers near by..."), m_content);
    m_empty->setObjectName(QStringLiteral("hotspotsEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setFont(sized(m_empty->font(), 18));
    contentLayout->addWidget(m_empty, 1);
    m_scroll = new QScrollArea(m_content);
    m_scroll->setObjectName(QStringLiteral("hotspotsList"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent because setWidget() below hands it to the scroll area, which then
    // owns it.
    auto *column = new QWidget;
    column->setAutoFillBackground(true);
    column->setPalette(white);
    m_columnLayout = new QVBoxLayout(column);
    m_columnLayout->setContentsMargins(12, 12, 12, kMenuButtonSize + 2 * kMenuButtonMargin);
    m_columnLayout->setSpacing(8);
    // The stretch keeps a short list at the top. It must remain the last item, since
    // renderContent() inserts rows just before it.
    m_columnLayout->addStretch();
    m_scroll->setWidget(column);
    contentLayout->addWidget(m_scroll, 1);
    m_stack->addWidget(m_content);

    // A child of the page but in no layout, so it floats over the panes; placeMenuButton() has to
    // position it by hand.
    m_menuButton = new QToolButton(this);
    m_menuButton->setObjectName(QStringLiteral("hotspotsMenu"));
    m_menuButton->setToolTip(QStringLiteral("Menu"));
    m_menuButton->setFixedSize(kMenuButtonSize, kMenuButtonSize);
    m_menuButton->setCursor(Qt::PointingHandCursor);
    m_menuButton->setIcon(ui::svgIcon(QStringLiteral(":/assets/icons/menu.svg"), 26, theme::scheme().onPrimaryContainer));
    m_menuButton->setIconSize(QSize(26, 26));
    m_menuButton->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 16px; }"
                                               "QToolButton:hover { background: %2; }")
                                    .arg(theme::scheme().primaryContainer.name(),
                                         theme::scheme().primaryContainer.darker(108).name()));
    // The menu opens once the click has been fully handled. With the page as the timer's context,
    // nothing opens if the page is destroyed in between.
    connect(m_menuButton, &QToolButton::clicked, this, [this] { QTimer::singleShot(0, this, [this] { openMenu(); }); });

    connect(m_state.get(), &HotSpotPageState::changed, this, &HotSpotPage::render);
    connect(m_state.get(), &HotSpotPageState::addressDialogWanted, this, &HotSpotPage::openAddressDialog);
    m_state->initState();
    render();
}

// The home bus subscription may still own the controller after this, so it is told to stop its
// timer, its position updates and its change signals.
HotSpotPage::~HotSpotPage() { m_state->dispose(); }

// Counts UTF-16 units and adds no ellipsis: a name of 120 units shows its first 100, a shorter one
// is unchanged.
QString HotSpotPage::shownName(const QString &name) { return name.left(100); }

// Returns a pane with the card centred in it, at most 420 pixels wide. The style rule names the
// card's objectName so that the background does not cascade to the labels inside.
QWidget *HotSpotPage::buildErrorCard(const QString &code, QWidget *parent)
{
    auto *pane = new QWidget(parent);
    auto *outer = new QVBoxLayout(pane);
    auto *card = new QFrame(pane);
    card->setObjectName(QStringLiteral("errorCard"));
    card->setMaximumWidth(420);
    card->setStyleSheet(QStringLiteral("#errorCard { background: %1; border-radius: 12px; }")
                            .arg(theme::scheme().surfaceContainerLow.name()));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);
    auto *icon = new ui::Label(card);
    icon->setPixmap(ui::svgPixmap(QStringLiteral(":/assets/icons/error.svg"), 32, theme::scheme().error));
    icon->setFixedSize(32, 32);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *text = new ui::Label(errorText(code), card);
    text->setObjectName(QStringLiteral("hotspotsErrorText"));
    text->setWordWrap(true);
    row->addWidget(text, 1);
    outer->addWidget(card, 0, Qt::AlignCenter);
    return pane;
}

// The card is returned without a parent; the column takes it over when renderContent() inserts it.
// Its texts are copied from the item, so a later change to the list does not alter a card already
// built.
QWidget *HotSpotPage::buildRow(const HotSpotItemModel &item)
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("hotspotRow"));
    card->setStyleSheet(QStringLiteral("#hotspotRow { background: %1; border-radius: 12px; }")
                            .arg(theme::scheme().surfaceContainerLow.name()));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 8, 12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *title = new ui::Label(shownName(item.name), card);
    title->setObjectName(QStringLiteral("hotspotTitle"));
    title->setFont(sized(title->font(), 20));
    title->setWordWrap(true);
    auto *subtitle = new ui::Label(item.location.address, card);
    subtitle->setObjectName(QStringLiteral("hotspotSubtitle"));
    subtitle->setWordWrap(true);
    QPalette muted = subtitle->palette();
    muted.setColor(QPalette::WindowText, theme::scheme().onSurfaceVariant);
    subtitle->setPalette(muted);
    // A name without blanks cannot wrap: it is cut at the card's edge rather than widen the page.
    for (ui::Label *label : {title, subtitle})
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    auto *more = new ui::Label(card);
    more->setPixmap(ui::svgPixmap(QStringLiteral(":/assets/icons/more_vert.svg"), 24, theme::scheme().onSurfaceVariant));
    more->setFixedSize(24, 24);
    row->addWidget(more, 0, Qt::AlignVCenter);
    return card;
}

// Runs on each change signal and picks the pane afresh. Loading is tested before the error, so a
// restart after a failure shows the busy pane.
void HotSpotPage::render()
{
    // Hidden first, so the early returns and a failed draw leave no menu button; only the
    // successful path shows it again.
    m_menuButton->setVisible(false);
    if (m_state->loading) {
        m_stack->setCurrentWidget(m_busy->parentWidget());
        return;
    }
    if (m_state->error) {
        m_stack->setCurrentWidget(m_error);
        return;
    }
    try {
        renderContent();
        m_stack->setCurrentWidget(m_content);
        m_menuButton->setVisible(true);
        // The pane just made current is a sibling of the button and could cover it, hence the
        // raise.
        m_menuButton->raise();
        placeMenuButton();
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("hotspots: the page could not be drawn: ") + QString::fromUtf8(e.what()));
        // Built at the first failure and reused for later ones. A later render that succeeds
        // switches back to the content pane.
        if (!m_viewFailed) {
            m_viewFailed = new ui::PageScaffold(QStringLiteral("Map"), buildErrorCard(QStringLiteral("501"), nullptr), this);
            m_stack->addWidget(m_viewFailed);
        }
        m_stack->setCurrentWidget(m_viewFailed);
    }
}

// Rebuilds all rows instead of comparing old with new. The exchange empties m_rows before the
// deletions, so if building a row throws, the list holds no deleted widgets and the next call can
// clear up normally.
void HotSpotPage::renderContent()
{
    for (QWidget *row : std::exchange(m_rows, {}))
        delete row;
    const QList<HotSpotItemModel> &items = m_state->hotspot.hotspotItems;
    m_empty->setVisible(items.isEmpty());
    m_scroll->setVisible(!items.isEmpty());
    for (const HotSpotItemModel &item : items) {
        QWidget *row = buildRow(item);
        // Inserts before the closing stretch, which keeps the items' order: with no rows the count
        // is 1 and the index 0, with two rows the count is 3 and the index 2.
        m_columnLayout->insertWidget(m_columnLayout->count() - 1, row);
        m_rows.append(row);
    }
}

// Bottom left corner of the page: at a height of 600 the button's top is at 600 - 56 - 16 = 528.
void HotSpotPage::placeMenuButton()
{
    m_menuButton->move(kMenuButtonMargin, height() - kMenuButtonSize - kMenuButtonMargin);
}

void HotSpotPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeMenuButton();
}

// popup() does not block, so the menu is returned while open. It deletes itself on closing, and
// the pointer must not be kept beyond that.
QMenu *HotSpotPage::openMenu()
{
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const HotSpotPageState::MenuItem &item : HotSpotPageState::menuItems()) {
        QAction *action = menu->addAction(item.label);
        action->setObjectName(QStringLiteral("menu_") + item.value);
        // The action holds its own share of the controller and a copy of the value, because the
        // item belongs to a temporary list that ends with the loop.
        connect(action, &QAction::triggered, this, [state = m_state, value = item.value] { state->onMenuChoice(value); });
    }
    // The size hint stands in for the real size, as the menu has not been shown yet. With a centre
    // of (500, 400) and a hint of 200 by 80 it opens at (400, 360).
    QWidget *top = window();
    const QPoint centre = top->mapToGlobal(top->rect().center());
    menu->popup(centre - QPoint(menu->sizeHint().width() / 2, menu->sizeHint().height() / 2));
    return menu;
}

void HotSpotPage::openAddressDialog()
{
    auto *dialog = new ui::AlertDialog(QStringLiteral("Goto location"));
    dialog->setObjectName(QStringLiteral("addressDialog"));
    auto *field = new ui::TextField(QStringLiteral("Address"));
    field->setObjectName(QStringLiteral("addressField"));
    field->setMinimumWidth(280);
    dialog->setBody(field);
    // The dialog keeps the text as it changes; OK reads what it kept.
    auto typed = std::make_shared<QString>();
    connect(field, &QLineEdit::textChanged, dialog, [typed](const QString &text) { *typed = text; });
    dialog->addAction(QStringLiteral("CANCEL"), [dialog] { dialog->closeWith(std::nullopt); })
        ->setObjectName(QStringLiteral("addressCancel"));
    // Weak, so an open dialog does not keep the controller alive; if it is gone, OK merely closes
    // the dialog.
    std::weak_ptr<HotSpotPageState> state = m_state;
    QPushButton *ok = dialog->addAction(QStringLiteral("OK"), [dialog, typed, state] {
        // The dialog's result is empty for both buttons. The address reaches the controller
        // through the shared string, which does not depend on the field still existing.
        dialog->closeWith(std::nullopt);
        if (auto s = state.lock())
            s->handleMoveToAddress(*typed);
    });
    ok->setObjectName(QStringLiteral("addressOk"));
    ui::FormKeys::install(dialog, {field}, ok);
    async::detached(ui::showDialog(dialog, ui::RouteOptions{.dismissible = true, .name = QStringLiteral("addressDialog")}),
                    QStringLiteral("hotspots: address dialog"));
}
