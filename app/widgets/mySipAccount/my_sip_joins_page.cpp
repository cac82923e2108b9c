/*
 * Draws the nodes held by a MySIPJoinsPageState and turns clicks into calls on it. The state's
 * changed signal runs render(), which deletes the headings and cards and builds new ones, while
 * busyChanged only marks the cards and menu buttons that already exist. The row menu and the join
 * request open as modal sheets, whose buttons pass their work to the state as detached coroutines.
 * A page, card or sheet can be gone by the time a coroutine resumes, so widgets are held through
 * QPointer and tested before they are used again.
 */
#include "widgets/mySipAccount/my_sip_joins_page.h"

#include "core/async.h"
#include "core/settings.h"
#include "models/sip/sip_join_model.h"
#include "ui/busy_indicator.h"
#include "ui/dialogs.h"
#include "ui/form_keys.h"
#include "ui/navigator.h"
#include "ui/network_image.h"
#include "ui/theme.h"
#include "ui/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

using namespace std::chrono_literals;

namespace {

constexpr int kLogoSize = 50;
constexpr int kListMargin = 20;
constexpr int kMenuSheetHeight = 100;
constexpr auto kJoinSheetDelay = 1s;
const QString kNoImage = QStringLiteral(":/assets/images/no-image.png");
const QString kHintHostFallback = QStringLiteral("pbx.example.com");

// Works on a copy of base, so the family and other attributes of the label's font are kept and
// only size and weight change. The size is in pixels, not points.
QFont pixelFont(const QFont &base, int size, bool bold = false)
{
    QFont f = base;
    f.setPixelSize(size);
    f.setBold(bold);
    return f;
}

// The node's picture: the stand-in while the address is probed and when it gives nothing or fails to load,
// a small progress indicator while the picture itself loads.
class NodeLogo : public QWidget {
public:
    // found: the image cache's probe of url.
    NodeLogo(const QString &url, QCoro::Task<std::optional<QString>> found, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("joinLogo"));
        setFixedSize(kLogoSize, kLogoSize);
        m_image = new NetworkImage(this);
        m_image->setGeometry(rect());
        m_image->setFit(NetworkImage::Fit::Contain);
        m_image->setPlaceholder(QPixmap(kNoImage));
        m_busy = new ui::BusyIndicator(18, this);
        // Centres the 18 px indicator in the 50 px square: (50 - 18) / 2 = 16 from the left and
        // from the top.
        m_busy->move((kLogoSize - 18) / 2, (kLogoSize - 18) / 2);
        m_busy->hide();
        // Loading ends in one of two signals and both must hide the indicator; with only loaded
        // connected it would keep running over a picture that failed.
        connect(m_image, &NetworkImage::loaded, m_busy, &QWidget::hide);
        connect(m_image, &NetworkImage::failed, m_busy, &QWidget::hide);
        // The lambda captures nothing on purpose: the coroutine can outlive this local closure,
        // and captures would die with it. Parameters are copied or moved into the coroutine's own
        // frame and last until it ends.
        auto probe = [](QPointer<NodeLogo> self, QString url, QCoro::Task<std::optional<QString>> probed) -> QCoro::Task<void> {
            const std::optional<QString> found = co_await std::move(probed);
            // render() deletes the cards, and their logos with them, while a probe may still be
            // waiting; self is then null.
            if (!self || !found)
                co_return;
            // Shown before the address is set: if the image reported loaded from within setUrl(),
            // the opposite order would hide first and then leave the indicator on.
            self->m_busy->show();
            self->m_image->setUrl(QUrl(url));
        };
        async::detached(probe(QPointer<NodeLogo>(this), url, std::move(found)), QStringLiteral("joins page: logo probe"));
    }

    NetworkImage *image() const { return m_image; }

private:
    NetworkImage *m_image;
    ui::BusyIndicator *m_busy;
};

} // namespace

// One node: its logo, its name and the "more" button; a click elsewhere on the card is a tap on the row.
class JoinRowCard : public QFrame {
public:
    // A row without a record gets an empty host name. The title and logo come from the row itself,
    // so such a card is still drawn in full.
    JoinRowCard(const MySIPJoinsPageState::Row &row, MySIPJoinsPageState *state, QWidget *parent)
        : QFrame(parent), m_host(row.record ? row.record->hostname : QString())
    {
        setObjectName(QStringLiteral("joinRow"));
        setProperty("surface", QStringLiteral("card"));
        // On the list's white the card is drawn by its edge.
        setStyleSheet(QStringLiteral("QFrame#joinRow { background: white; border: 1px solid %1; border-radius: 12px; }")
                          .arg(theme::scheme().outlineVariant.name()));
        setCursor(Qt::PointingHandCursor);
        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(12, 10, 6, 10);
        line->setSpacing(14);
        line->addWidget(new NodeLogo(row.logoUrl, state->picture(row.logoUrl), this), 0, Qt::AlignVCenter);
        title = new ui::Label(row.title, this);
        title->setObjectName(QStringLiteral("joinTitle"));
        // The name comes from the central service: never rich text.
        title->setTextFormat(Qt::PlainText);
        title->setFont(pixelFont(title->font(), 20));
        title->setWordWrap(true);
        line->addWidget(title, 1);
        more = new QToolButton(this);
        more->setObjectName(QStringLiteral("joinMore"));
        more->setToolTip(QStringLiteral("More"));
        more->setAutoRaise(true);
        more->setIcon(ui::svgIcon(QStringLiteral(":/assets/icons/more_vert.svg"), 24, theme::scheme().onSurfaceVariant));
        more->setIconSize(QSize(24, 24));
        more->setFixedSize(40, 40);
        line->addWidget(more, 0, Qt::AlignVCenter);
        // In the more button's place while an action on the node runs.
        busy = new ui::BusyIndicator(24, this);
        busy->setObjectName(QStringLiteral("joinRowBusy"));
        busy->setFixedSize(40, 40);
        line->addWidget(busy, 0, Qt::AlignVCenter);
        // Takes over the row's current state, so a card rebuilt while an action on its node runs
        // comes up busy again.
        setBusy(row.busy);
    }

    QString hostname() const { return m_host; }
    // Shows exactly one of the indicator and the "more" button. Both are fixed at 40 x 40, so the
    // swap leaves the title its width and the text does not wrap anew.
    void setBusy(bool on)
    {
        m_busy = on;
        busy->setVisible(on);
        more->setVisible(!on);
        setCursor(on ? Qt::BusyCursor : Qt::PointingHandCursor);
    }
    bool isBusy() const { return m_busy; }

    // Set by render() after construction; while it is empty a click on the card does nothing.
    std::function<void()> onTap;
    QLabel *title;
    QToolButton *more;
    ui::BusyIndicator *busy;

protected:
    // A tap counts on release, so pressing on the card, dragging off it and letting go cancels it.
    // A busy card ignores taps. The card must still exist when onTap() returns, because the base
    // handler is then called on it; onTap() must therefore not lead to a direct render().
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap && !m_busy)
            onTap();
        QFrame::mouseReleaseEvent(event);
    }

private:
    // The key by which busyChanged finds the cards to mark.
    QString m_host;
    bool m_busy = false;
};

MySIPJoinsPage::MySIPJoinsPage(HomePageContext context, QWidget *parent)
    : QWidget(parent), m_state(new MySIPJoinsPageState(std::move(context), this))
{
    // The hint and the list area share one layout and are shown in turn, while the indicator and
    // the add button are placed by hand on top. The state is a child of the page, so Qt deletes it
    // along with the page.
    setObjectName(QStringLiteral("MySIPJoinsPage"));
    setAutoFillBackground(true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The empty list: a hint where to start.
    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("emptyHint"));
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setContentsMargins(24, 24, 24, 24);
    auto *hint = new ui::Label(m_empty);
    hint->setObjectName(QStringLiteral("emptyHintText"));
    hint->setTextFormat(Qt::RichText); // the program's own words and icon, nothing from outside
    hint->setText(QStringLiteral("Tap search <img src=\"%1\" width=\"22\" height=\"22\"> to connect to a server...")
                      .arg(QStringLiteral(":/assets/icons/search.svg")));
    hint->setFont(pixelFont(hint->font(), 20));
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    emptyLayout->addStretch();
    emptyLayout->addWidget(hint);
    emptyLayout->addStretch();
    outer->addWidget(m_empty, 1);

    // The list: a column of at most kListWidth on the left, the rest of a wider window left empty.
    m_listArea = new QWidget(this);
    auto *sides = new QHBoxLayout(m_listArea);
    sides->setContentsMargins(0, 0, 0, 0);
    sides->setSpacing(0);
    m_scroll = new QScrollArea(m_listArea);
    m_scroll->setObjectName(QStringLiteral("joinsList"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_column = new QWidget;
    m_column->setObjectName(QStringLiteral("joinsColumn"));
    m_column->setAutoFillBackground(true);
    // The white is set as the Window colour of the palette, which is painted only because
    // autoFillBackground is on.
    QPalette white = m_column->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_column->setPalette(white);
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(kListMargin, kListMargin, kListMargin, kListMargin);
    m_columnLayout->setSpacing(6);
    // This stretch stays the last item of the column and pushes the cards to the top when they do
    // not fill the height. render() inserts its widgets before it.
    m_columnLayout->addStretch();
    // The column was made without a parent; the scroll area takes ownership of it here.
    m_scroll->setWidget(m_column);
    sides->addWidget(m_scroll);
    sides->addStretch(1); // the right side: empty
    outer->addWidget(m_listArea, 1);

    // The indicator and the add button belong to no layout, so that they can float over the list.
    // placeOverlays() has to position them after every resize.
    m_busy = new ui::BusyIndicator(40, this);
    m_busy->setObjectName(QStringLiteral("joinsBusy"));
    m_busy->hide();

    m_add = new QToolButton(this);
    m_add->setObjectName(QStringLiteral("addJoin"));
    m_add->setToolTip(QStringLiteral("Join a server"));
    m_add->setFixedSize(56, 56);
    m_add->setCursor(Qt::PointingHandCursor);
    m_add->setIcon(ui::svgIcon(QStringLiteral(":/assets/icons/add.svg"), 26, theme::scheme().onPrimaryContainer));
    m_add->setIconSize(QSize(26, 26));
    m_add->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 16px; }"
                                        "QToolButton:hover { background: %2; }")
                             .arg(theme::scheme().primaryContainer.name(), theme::scheme().primaryContainer.darker(108).name()));
    connect(m_add, &QToolButton::clicked, this, &MySIPJoinsPage::_BSMAddWithTextInput);

    connect(m_state, &MySIPJoinsPageState::changed, this, &MySIPJoinsPage::render);
    // Marks the one row in place: the list is not rebuilt under a tap that is still being handled.
    connect(m_state, &MySIPJoinsPageState::busyChanged, this, [this](const QString &host, bool busy) {
        // The loop does not stop at the first match, so every card with this host name is marked.
        // The dynamic_cast skips the headings, which share m_items with the cards.
        for (QWidget *item : std::as_const(m_items))
            if (auto *card = dynamic_cast<JoinRowCard *>(item); card && card->hostname() == host)
                card->setBusy(busy);
    });
    // Called after the connections are made, so that a signal sent during the start is not lost.
    // The render() that follows gives the first draw even if no signal came.
    m_state->initState();
    render();
}

// The state is still alive here, since children are deleted later, in the base class destructor.
MySIPJoinsPage::~MySIPJoinsPage() { m_state->dispose(); }

// Picks the cards out of m_items by object name; they come in the order in which they stand on the
// page.
QList<QWidget *> MySIPJoinsPage::rowWidgets() const
{
    QList<QWidget *> out;
    for (QWidget *item : m_items)
        if (item->objectName() == QLatin1String("joinRow"))
            out.append(item);
    return out;
}

// Finds only the section headings: a card is a QFrame but no QLabel, and the title labels inside
// the cards are not in m_items themselves.
QList<QLabel *> MySIPJoinsPage::headings() const
{
    QList<QLabel *> out;
    for (QWidget *item : m_items)
        if (auto *label = qobject_cast<QLabel *>(item))
            out.append(label);
    return out;
}

// Gives the scroll area and not the widget inside it, because the scroll area is what carries the
// fixed list width.
QWidget *MySIPJoinsPage::listColumn() const { return m_scroll; }

QWidget *MySIPJoinsPage::emptyHint() const { return m_empty; }

void MySIPJoinsPage::render()
{
    // Exactly one of three views is visible: the indicator while loading, the hint when there are
    // no nodes, otherwise the list. The add button goes with the last two.
    const bool loading = m_state->loading;
    const bool empty = m_state->isEmpty();
    m_busy->setVisible(loading);
    m_empty->setVisible(!loading && empty);
    m_listArea->setVisible(!loading && !empty);
    m_add->setVisible(!loading);
    if (!loading)
        m_state->_buildFloatingActionButtons();

    // Deletes at once, not through the event loop, so render() must not run while one of these
    // widgets is still handling an event. Deleting a widget also takes it out of the layout, which
    // leaves just the closing stretch.
    qDeleteAll(m_items);
    m_items.clear();
    if (!loading && !empty) {
        // Running position in the column across all sections. With two sections of 2 and 1 rows,
        // the headings land at 0 and 3, the rows at 1, 2 and 4, and the stretch ends up at 5.
        int at = 0;
        for (const MySIPJoinsPageState::Section &section : m_state->sections()) {
            auto *heading = new ui::Label(section.heading, m_column);
            heading->setObjectName(QStringLiteral("sectionHeading"));
            heading->setFont(pixelFont(heading->font(), 16, true));
            heading->setContentsMargins(0, 8, 0, 8);
            m_columnLayout->insertWidget(at++, heading);
            m_items.append(heading);
            for (const MySIPJoinsPageState::Row &row : section.rows) {
                auto *card = new JoinRowCard(row, m_state, m_column);
                // The row is captured by value, because the loop's reference is gone long before
                // the card is tapped.
                card->onTap = [this, row] { m_state->tapRow(row); };
                connect(card->more, &QToolButton::clicked, this, [this, row] {
                    async::detached(_onTapShowMoreMenu(row), QStringLiteral("joins page: row menu"));
                });
                m_columnLayout->insertWidget(at++, card);
                m_items.append(card);
            }
        }
    }
    placeOverlays();
}

void MySIPJoinsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

// Run on each resize and at the end of each render(). The add button keeps 10 px from the right
// and bottom edges: on a page of 800 x 600 the 56 px button goes to (734, 534). Raising keeps both
// overlays above the list.
void MySIPJoinsPage::placeOverlays()
{
    // A window wider than the column gets the column at its width; a narrower one gives the list all of it.
    const int listWidth = width() > MySIPJoinsPageState::kListWidth ? MySIPJoinsPageState::kListWidth : width();
    m_scroll->setFixedWidth(listWidth);
    m_add->move(width() - m_add->width() - 10, height() - m_add->height() - 10);
    m_add->raise();
    m_busy->move((width() - m_busy->width()) / 2, (height() - m_busy->height()) / 2);
    m_busy->raise();
}

// ---- The row menu ------------------------------------------------------------------------------------------

QCoro::Task<void> MySIPJoinsPage::_onTapShowMoreMenu(MySIPJoinsPageState::Row row)
{
    // The row is taken by value since this coroutine outlives the click that started it. The page
    // may close while the node is being asked, which self reveals after the wait.
    QPointer<MySIPJoinsPage> self(this);
    const std::optional<MySIPJoinsPageState::RowMenu> menu = co_await m_state->_onTapShowMoreMenu(row.record);
    // Without a menu from the state no sheet opens.
    if (!self || !menu)
        co_return;
    QWidget *sheet = self->buildMenuSheet(row, *menu);
    co_await ui::showModalBottomSheet(sheet, ui::RouteOptions{.dismissible = true, .name = QStringLiteral("joinMenu")});
}

QWidget *MySIPJoinsPage::buildMenuSheet(const MySIPJoinsPageState::Row &row, const MySIPJoinsPageState::RowMenu &menu)
{
    using Button = MySIPJoinsPageState::MenuButton;
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("joinMenuSheet"));
    // The trailing space is added to the height here and below the buttons at the end. The sheet
    // then measures 120 instead of 100, and the buttons stay centred in the upper 100; with the
    // spacing alone they would be centred in 80.
    sheet->setFixedHeight(kMenuSheetHeight + (menu.trailingSpace ? 20 : 0));
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 0, 0, 0);
    auto *line = new QHBoxLayout;
    line->setSpacing(10);
    line->addStretch();
    // The handlers below get the state through this pointer and do nothing once it is gone. The
    // record is shared, so it stays valid even if the state drops it from its list in the
    // meantime.
    QPointer<MySIPJoinsPageState> state(m_state);
    const std::shared_ptr<SipJoinModel> record = row.record;
    const QString host = record ? record->hostname : QString();
    for (const Button button : menu.buttons) {
        const QString text = MySIPJoinsPageState::buttonText(button);
        QPushButton *pressable = ui::makeButton(ui::ButtonVariant::Filled, text, sheet);
        pressable->setObjectName(QStringLiteral("menu_") + text);
        line->addWidget(pressable);
        // While Connect runs (the sheet stays open for it) no button takes a second press.
        pressable->setEnabled(!m_state->isBusy(host));
        // The button is the connection's context, so the connection ends with the sheet. Signals
        // about other hosts are ignored.
        connect(m_state, &MySIPJoinsPageState::busyChanged, pressable, [pressable, host](const QString &changed, bool busy) {
            if (changed == host)
                pressable->setEnabled(!busy);
        });
        QPointer<QWidget> guard(sheet);
        connect(pressable, &QPushButton::clicked, sheet, [state, record, button, guard] {
            if (!state)
                return;
            // Disconnect and both kinds of Remove close the sheet first and then work without it.
            // Connect closes it only afterwards, and only on success as told by connectNode().
            switch (button) {
            case Button::Disconnect:
                ui::Navigator::popFrom(guard);
                async::detached(state->disconnectNode(record), QStringLiteral("joins page: disconnect"));
                break;
            case Button::Connect:
                async::detached([](QPointer<MySIPJoinsPageState> state, std::shared_ptr<SipJoinModel> record,
                                   QPointer<QWidget> guard) -> QCoro::Task<void> {
                    const bool close = co_await state->connectNode(record);
                    // When connectNode() returns false the sheet stays open and the user can press
                    // again. The guard is null if the sheet was dismissed and deleted during the
                    // wait.
                    if (close && guard)
                        ui::Navigator::popFrom(guard);
                }(state, record, guard), QStringLiteral("joins page: connect"));
                break;
            case Button::Remove:
            case Button::RemoveUnreachable:
                ui::Navigator::popFrom(guard);
                // Both buttons end in removeNode(); the flag is true for Remove and false for
                // RemoveUnreachable.
                async::detached(state->removeNode(record, button == Button::Remove), QStringLiteral("joins page: remove"));
                break;
            }
        });
    }
    line->addStretch();
    column->addStretch();
    column->addLayout(line);
    column->addStretch();
    if (menu.trailingSpace)
        column->addSpacing(20);
    return sheet;
}

// ---- The join-request sheet --------------------------------------------------------------------------------

void MySIPJoinsPage::_BSMAddWithTextInput()
{
    m_state->_BSMAddWithTextInput();
    QPointer<MySIPJoinsPage> self(this);
    // With the page as context the timer is dropped if the page closes within that second. The
    // sheet is built only when the timer fires, so its field is bound to the state at that moment.
    QTimer::singleShot(kJoinSheetDelay, this, [self] {
        if (!self)
            return;
        async::detached(ui::showModalBottomSheet(self->buildJoinRequestSheet(),
                                                 ui::RouteOptions{.dismissible = true, .name = QStringLiteral("joinRequest")}),
                        QStringLiteral("joins page: join request sheet"));
    });
}

QWidget *MySIPJoinsPage::buildJoinRequestSheet()
{
    const QString explanation = QStringLiteral("Enter your provider's hostname/domain, or contact your admin.");
    // The host in the field's hint comes from the deployment settings. If none is set there, the
    // hint reads "Hostname/domain (e.g., pbx.example.com)".
    QString example = DeploymentSettings::current().joinHintHost;
    if (example.isEmpty())
        example = kHintHostFallback;

    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("joinRequestSheet"));
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(15, 0, 15, 0);
    column->setSpacing(0);
    column->addSpacing(40);
    auto *label = new ui::Label(QStringLiteral("Hostname"), sheet);
    label->setFont(pixelFont(label->font(), 13));
    column->addWidget(label);
    column->addSpacing(4);
    auto *field = new ui::TextField(QStringLiteral("Hostname/domain (e.g., %1)").arg(example), sheet);
    field->setObjectName(QStringLiteral("hostField"));
    // The typed text travels through hostName: the check on submit reads it from there, and
    // submitJoinRequest() is given no argument.
    m_state->hostName.bind(field);
    column->addWidget(field);
    column->addSpacing(4);
    auto *message = new ui::Label(explanation, sheet);
    message->setObjectName(QStringLiteral("hostMessage"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setFont(pixelFont(message->font(), 12));
    const QString normal = QStringLiteral("color: %1;").arg(theme::scheme().onSurfaceVariant.name());
    message->setStyleSheet(normal);
    column->addWidget(message);
    column->addSpacing(20);
    QPushButton *submit = ui::makeButton(ui::ButtonVariant::Filled, QStringLiteral("Submit Join Request"), sheet);
    submit->setObjectName(QStringLiteral("submitJoinRequest"));
    column->addWidget(submit, 0, Qt::AlignHCenter);
    column->addSpacing(20);
    ui::FormKeys::install(sheet, {field}, submit);

    QPointer<MySIPJoinsPageState> state(m_state);
    QPointer<QWidget> guard(sheet);
    // The message label is captured as a plain pointer. It is a child of the sheet, and the sheet
    // is the connection's context, so the handler cannot run after the label is gone.
    connect(submit, &QPushButton::clicked, sheet, [state, guard, message, explanation, normal] {
        if (!state)
            return;
        // Checked only when the button is pressed; the sheet stays open with the reason under the field.
        if (const std::optional<QString> error = MySIPJoinsPageState::validateHostName(state->hostName.text())) {
            message->setText(*error);
            message->setStyleSheet(QStringLiteral("color: %1;").arg(theme::scheme().error.name()));
            return;
        }
        // Undoes the text and colour of an earlier rejected attempt before the sheet closes.
        message->setText(explanation);
        message->setStyleSheet(normal);
        ui::Navigator::popFrom(guard);
        async::detached(state->submitJoinRequest(), QStringLiteral("joins page: join request"));
    });
    return sheet;
}
