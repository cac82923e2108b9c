#include "home/home_page_widget.h"

#include "core/async.h"
#include "globals/globals.h"
#include "kit/theme/bk_icon.h"
#include "kit/theme/kit_fonts.h"
#include "models/sip/sip_model.h"
#include "ui/image_store.h"
#include "ui/toolkit.h"
#include "widgets/myPhone/call_screen_widget.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QIcon circleIcon(const QString &icon, int size = 36)
{
    // Drawn for the sharpest screen there is: a fixed 2x kept four times the pixels on a 1x screen, where
    // every button then also cached a scaled-down copy.
    const qreal ratio = std::max<qreal>(1.0, qGuiApp->devicePixelRatio());
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::scheme().primaryContainer);
    p.drawEllipse(QRectF(0, 0, size, size));
    // The entry's Material icon (menu icon names are those of the icon font), at the font's own 24 of 36.
    const int glyph = size * 2 / 3;
    const QPixmap mark = kit::materialPixmap(icon, glyph, theme::scheme().onPrimaryContainer, ratio);
    p.drawPixmap(QPointF((size - glyph) / 2.0, (size - glyph) / 2.0), mark);
    p.end();
    return QIcon(pixmap);
}

QLabel *label(QWidget *parent, const char *name, theme::TextStyle style, bool bold = false)
{
    auto *l = new ui::Label(parent);
    l->setObjectName(QString::fromLatin1(name));
    theme::setTextStyle(l, style);
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        l->setStyleSheet(QStringLiteral("font-weight: bold;"));
    }
    return l;
}

// The menu's entries in rows 80 high, left to right, wrapping when the window is too narrow for one row, so
// that every shown entry stays on screen; a hidden entry takes no place.
class MenuFlow : public QWidget {
public:
    static constexpr int kGap = 10;
    explicit MenuFlow(QWidget *parent) : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(HomePageWidget::kMenuRowHeight);
    }

    void setEntries(const QList<QWidget *> &entries)
    {
        m_entries = entries;
        place();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        place();
    }

private:
    // Lays the shown entries out for the width the row has; its height follows the rows they take (a change
    // of height leaves the width alone, so this settles at once).
    void place()
    {
        QList<QWidget *> shown;
        for (QWidget *w : std::as_const(m_entries))
            if (!w->isHidden())
                shown << w;
        const int columns = qMax(1, (width() + kGap) / (HomePageWidget::kMenuEntryWidth + kGap));
        const int rows = qMax(1, int((shown.size() + columns - 1) / columns));
        for (int i = 0; i < shown.size(); ++i)
            shown[i]->move((i % columns) * (HomePageWidget::kMenuEntryWidth + kGap),
                           (i / columns) * HomePageWidget::kMenuRowHeight + 2);
        if (height() != rows * HomePageWidget::kMenuRowHeight)
            setFixedHeight(rows * HomePageWidget::kMenuRowHeight);
    }

    QList<QWidget *> m_entries;
};

} // namespace

HomePageWidget::HomePageWidget(QWidget *parent)
    : QWidget(parent), m_state(new HomePageWidgetState(this))
{
    setObjectName(QStringLiteral("HomePageWidget"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_loading = new QProgressBar(this);
    m_loading->setObjectName(QStringLiteral("homeLoading"));
    m_loading->setRange(0, 0);
    m_loading->setTextVisible(false);
    m_loading->setFixedSize(160, 6);
    outer->addWidget(m_loading, 0, Qt::AlignCenter);

    m_scaffold = new QWidget(this);
    m_scaffold->setObjectName(QStringLiteral("homeScaffold"));
    auto *column = new QVBoxLayout(m_scaffold);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    outer->addWidget(m_scaffold, 1);

    // App bar with the header card.
    m_appBar = new QFrame(m_scaffold);
    m_appBar->setProperty("surface", QStringLiteral("appBar"));
    m_appBar->setFixedHeight(kChromeHeight - kMenuRowHeight - 24);
    auto *bar = new QHBoxLayout(m_appBar);
    bar->setContentsMargins(12, 6, 12, 6);
    m_header = new QFrame(m_appBar);
    m_header->setObjectName(QStringLiteral("homeHeader"));
    m_header->setProperty("surface", QStringLiteral("card"));
    m_header->setStyleSheet(QStringLiteral("#homeHeader { border-radius: 8px; }"));
    auto *headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(10, 4, 10, 4);
    m_avatar = new ui::Avatar(24, m_header);
    m_avatar->setObjectName(QStringLiteral("homeAvatar"));
    m_avatar->setBackground(QColor(0x9E, 0x9E, 0x9E));
    m_avatar->setStatusRim(2);
    headerRow->addWidget(m_avatar);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    m_fullName = label(m_header, "homeFullName", theme::TextStyle::TitleMedium, true);
    m_extension = label(m_header, "homeExtension", theme::TextStyle::BodyMedium, true);
    m_nodeName = label(m_header, "homeNodeName", theme::TextStyle::BodySmall);
    texts->addWidget(m_fullName);
    texts->addWidget(m_extension);
    texts->addWidget(m_nodeName);
    headerRow->addLayout(texts, 1);
    m_expand = ui::makeButton(ui::ButtonVariant::Icon, QString(), m_header);
    m_expand->setObjectName(QStringLiteral("homeExpand"));
    m_expand->setIcon(ui::icons::expandMore(theme::scheme().onSurface, 40));
    m_expand->setIconSize(QSize(40, 40));
    headerRow->addWidget(m_expand);
    connect(m_expand, &QPushButton::clicked, this, [this] { m_state->_onTapSelectExtension(m_otherAccounts); });
    bar->addWidget(m_header, 0, Qt::AlignLeft | Qt::AlignVCenter);
    bar->addStretch(1);
    column->addWidget(m_appBar);

    // The page area gets the height the app bar and the menu leave; a page that needs more than a short
    // window has scrolls instead of holding the window open.
    m_pageScroll = new QScrollArea(m_scaffold);
    m_pageScroll->setObjectName(QStringLiteral("homePageScroll"));
    m_pageScroll->setProperty("role", QStringLiteral("plain"));
    m_pageScroll->setFrameShape(QFrame::NoFrame);
    m_pageScroll->setWidgetResizable(true);
    m_pageArea = new QWidget;
    m_pageArea->setObjectName(QStringLiteral("homePageArea"));
    m_pageLayout = new QVBoxLayout(m_pageArea);
    m_pageLayout->setContentsMargins(0, 0, 0, 0);
    m_pageScroll->setWidget(m_pageArea);
    column->addWidget(m_pageScroll, 1);

    // The menu bar: a card with the entries, in as many rows as the window's width needs. Snack bars stay
    // above it, so a message never hides an entry nor takes its click.
    m_menuCard = new QFrame(m_scaffold);
    m_menuCard->setObjectName(QStringLiteral("homeMenu"));
    m_menuCard->setProperty("surface", QStringLiteral("card"));
    m_menuCard->setProperty(ui::kKeepClearOfSnackBars, true);
    auto *cardLayout = new QVBoxLayout(m_menuCard);
    // One row of entries leaves the page area the window's height less kChromeHeight.
    const int cardPad = (kChromeHeight - m_appBar->height() - kMenuRowHeight) / 2;
    cardLayout->setContentsMargins(8, cardPad, 8, cardPad);
    m_menuRow = new MenuFlow(m_menuCard);
    m_menuRow->setObjectName(QStringLiteral("homeMenuRow"));
    cardLayout->addWidget(m_menuRow);
    column->addWidget(m_menuCard);

    connect(m_state, &HomePageWidgetState::built, this, &HomePageWidget::render);
    connect(m_state, &HomePageWidgetState::accountSheetRequested, this, &HomePageWidget::showAccountSheet);
    m_state->setWindowSize([this] { return size(); });
    m_scaffold->hide();
    m_state->initState();
    m_state->build();
}

HomePageWidget::~HomePageWidget()
{
    m_state->dispose();
    // The call windows are children of this widget; the records must not outlive them.
    m_state->_callScreens.clear();
}


void HomePageWidget::render(const HomeBuild &build)
{
    m_loading->setVisible(build.loading);
    m_scaffold->setVisible(!build.loading);
    if (build.loading) {
        for (const QString &uuid : m_state->_callScreens.uuids())
            if (const CallScreen *screen = m_state->_callScreens.find(uuid); screen && screen->widget)
                screen->widget->hide();
        return;
    }
    renderHeader(build.header);
    renderMenu(build.menu);
    renderPage(build);
    placeCallWindows();
    // The menu may have grown or moved: a message shown now keeps clear of it.
    if (ui::OverlayHost *overlays = ui::OverlayHost::find(ui::Navigator::rootHost()))
        overlays->relayout(ui::OverlayHost::SnackBarLevel);
}

void HomePageWidget::renderHeader(const HomeHeader &header)
{
    m_header->setVisible(header.shown);
    m_otherAccounts = header.otherAccounts;
    if (!header.shown)
        return;
    m_avatar->setStatus(header.registered ? theme::scheme().success : theme::scheme().error);
    m_fullName->setText(header.fullName);
    m_fullName->setVisible(!header.fullName.isEmpty());
    m_extension->setText(header.extension);
    m_nodeName->setText(header.nodeName);
    m_expand->setVisible(!header.otherAccounts.isEmpty());
    probeAvatar(header.avatarUrl);
}

void HomePageWidget::probeAvatar(const QString &url)
{
    if (url.isEmpty() || (url == m_avatarUrlAsked))
        return;
    m_avatarUrlAsked = url;
    // The image store is the probe: its one download both tells whether the picture is there and keeps it,
    // so the picture is fetched once, not once to probe and once more to show.
    const QUrl address(url);
    const auto failed = Globals::lastFailedFetch.constFind(url);
    if (failed != Globals::lastFailedFetch.constEnd() && failed->secsTo(QDateTime::currentDateTimeUtc()) < kAvatarRetryPauseSecs) {
        m_avatarUrlAsked.clear();
        return;
    }
    QPointer<HomePageWidget> self(this);
    ui::ImageStore::instance().fetch(address, this, [self, url, address](const QPixmap &pixmap) {
        if (!self)
            return;
        if (pixmap.isNull()) {
            Globals::lastFailedFetch.insert(url, QDateTime::currentDateTimeUtc());
            self->m_avatarUrlAsked.clear(); // asked again by a later build, after the pause
            return;
        }
        Globals::lastFailedFetch.remove(url);
        self->m_avatar->setImageUrl(address); // from the store's memory, at once
    });
}

void HomePageWidget::renderMenu(const QList<HomeMenuEntry> &menu)
{
    // The entries are made once and updated in place: a button made anew on every build would lose a click
    // whose press and release fall on either side of a build.
    QStringList labels;
    for (const HomeMenuEntry &entry : menu)
        labels << entry.label;
    if (labels != m_menuLabels) {
        for (QWidget *place : std::as_const(m_menuPlaces))
            place->deleteLater();
        m_menuPlaces.clear();
        m_menuButtons.clear();
        m_menuIcons.clear();
        for (const HomeMenuEntry &entry : menu) {
            auto *place = new QWidget(m_menuRow);
            place->setFixedSize(kMenuEntryWidth, kMenuRowHeight - 4);
            auto *button = new QToolButton(place);
            button->setObjectName(QStringLiteral("homeMenu_") + entry.label);
            button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            button->setIconSize(QSize(36, 36));
            button->setText(entry.label);
            button->setFixedSize(kMenuEntryWidth, kMenuRowHeight - 4);
            const QString label = entry.label;
            // What a tap selects is read when it lands (Messages: the inbox or the conversation).
            connect(button, &QToolButton::clicked, this, [this, label] { m_state->tapMenuEntry(label); });
            m_menuButtons.insert(entry.label, button);
            m_menuPlaces << place;
        }
        m_menuLabels = labels;
    }
    for (const HomeMenuEntry &entry : menu) {
        QToolButton *button = m_menuButtons.value(entry.label);
        if (!button)
            continue;
        if (m_menuIcons.value(entry.label) != entry.icon) {
            button->setIcon(circleIcon(entry.icon));
            m_menuIcons.insert(entry.label, entry.icon);
        }
        if (button->property("outlined") != QVariant(entry.outlined) || button->styleSheet().isEmpty()) {
            button->setProperty("outlined", entry.outlined);
            // The keyboard's ring follows the entry's rounded outline, in the scheme's primary colour.
            button->setStyleSheet(QStringLiteral("QToolButton { font-size: 12px; border: 2px solid %1; border-radius: 10px; }"
                                                 "QToolButton:focus { border: 2px solid %2; }")
                                      .arg(entry.outlined ? QStringLiteral("#ADD8E6") : QStringLiteral("transparent"),
                                           theme::scheme().primary.name()));
        }
        ui::Badge *badge = ui::Badge::of(button);
        if (!entry.badge.isEmpty() && !badge)
            new ui::Badge(button, entry.badge);
        else if (badge)
            badge->setText(entry.badge); // an empty text hides it
        button->setVisible(entry.visible);
        // A hidden entry leaves no hole: the entries after it close up.
        button->parentWidget()->setVisible(entry.visible);
    }
    static_cast<MenuFlow *>(m_menuRow)->setEntries(m_menuPlaces);
}

QToolButton *HomePageWidget::menuButton(const QString &label) const
{
    QToolButton *button = m_menuButtons.value(label);
    return button && !button->isHidden() ? button : nullptr;
}

void HomePageWidget::showAccountSheet(const QList<std::shared_ptr<SipModel>> &accounts)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("accountSheet"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 0, 16, 16);
    column->addSpacing(20);
    for (int i = 0; i < accounts.size(); ++i) {
        const std::shared_ptr<SipModel> &account = accounts[i];
        const bool registered = account->registrationState == sip::RegistrationStateKind::REGISTERED;
        auto *row = new QPushButton(content);
        row->setObjectName(QStringLiteral("accountRow"));
        row->setProperty("variant", QStringLiteral("text"));
        row->setProperty("authUser", account->auth_user);
        row->setMinimumHeight(56);
        auto *line = new QHBoxLayout(row);
        // The phone glyph of the icon font as text, so that its colour holds while the label is disabled.
        auto *icon = new ui::Label(QString(QChar(kit::materialCodepoint(QStringLiteral("call")))), row);
        icon->setObjectName(QStringLiteral("accountPhone"));
        icon->setEnabled(registered);
        icon->setFont(kit::iconFont(24));
        icon->setStyleSheet(QStringLiteral("color: %1;")
                                .arg(registered ? theme::scheme().success.name() : theme::scheme().error.name()));
        // The account's user in bold above its server, each shown as the server sent it.
        auto *text = new QWidget(row);
        auto *lines = new QVBoxLayout(text);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(0);
        auto *user = new ui::Label(account->auth_user, text);
        user->setObjectName(QStringLiteral("accountUser"));
        QFont bold = user->font();
        bold.setBold(true);
        user->setFont(bold);
        auto *server = new ui::Label(account->sip_server, text);
        server->setObjectName(QStringLiteral("accountServer"));
        lines->addWidget(user);
        lines->addWidget(server);
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        user->setAttribute(Qt::WA_TransparentForMouseEvents);
        server->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(icon);
        line->addWidget(text, 1);
        column->addWidget(row);
        QObject::connect(row, &QPushButton::clicked, row, [row, i] { ui::Navigator::popFrom(row, QVariant(i)); });
    }
    auto sheet = [](QPointer<HomePageWidgetState> state, QWidget *content,
                    QList<std::shared_ptr<SipModel>> accounts) -> QCoro::Task<void> {
        const std::optional<QVariant> chosen =
            co_await ui::showModalBottomSheet(content, ui::RouteOptions{.dismissible = true, .fullHeight = false,
                                                                        .maxWidth = 640, .name = QStringLiteral("accounts")});
        if (!state || !chosen)
            co_return;
        const int i = chosen->toInt();
        if (i >= 0 && i < accounts.size())
            state->selectAccount(accounts[i]);
    };
    async::detached(m_state, sheet(QPointer<HomePageWidgetState>(m_state), content, accounts),
                    QStringLiteral("HomePageWidget: the accounts sheet"));
}

void HomePageWidget::renderPage(const HomeBuild &build)
{
    // The same page keeps its state across builds; another index, or other constructor arguments (another
    // node, account or conversation), make a new one.
    if (m_page && m_pageShown == build.pageIndex && HomePages::sameArguments(build.pageIndex, m_pageContext, build.page)) {
        if (auto *redrawn = dynamic_cast<RedrawnWithHub *>(m_page.data()))
            redrawn->hubRedrawn();
        return;
    }
    if (m_page) {
        m_pageLayout->removeWidget(m_page);
        m_page->deleteLater();
    }
    QWidget *page = HomePages::make(build.pageIndex, build.page);
    if (!page) {
        page = new QWidget;
        page->setObjectName(QStringLiteral("homeEmptyPage"));
    }
    page->setProperty("homePageIndex", build.pageIndex);
    m_page = page;
    m_pageShown = build.pageIndex;
    m_pageContext = build.page;
    m_pageLayout->addWidget(page);
    keepMenuLastInTabOrder();
}

void HomePageWidget::keepMenuLastInTabOrder()
{
    // A page is made after the menu, so its controls would come after the menu's entries in the focus chain;
    // Tab follows the reading order instead: the header, the page, then the menu.
    QList<QWidget *> entries;
    for (const QString &label : std::as_const(m_menuLabels))
        if (QToolButton *button = m_menuButtons.value(label))
            entries << button;
    if (entries.isEmpty())
        return;
    QWidget *tail = window()->previousInFocusChain();
    while (tail && tail != window() && m_menuRow->isAncestorOf(tail))
        tail = tail->previousInFocusChain();
    if (!tail || tail == window())
        return;
    for (QWidget *entry : std::as_const(entries)) {
        QWidget::setTabOrder(tail, entry);
        tail = entry;
    }
}

void HomePageWidget::placeCallWindows()
{
    for (const QString &uuid : m_state->_callScreens.uuids()) {
        const CallScreen *screen = m_state->_callScreens.find(uuid);
        if (!screen || !screen->widget)
            continue;
        CallScreenWidget *widget = screen->widget;
        if (widget->parentWidget() != this) {
            widget->setParent(this);
            widget->setProperty("homeCallUuid", uuid);
            widget->installEventFilter(this);
        }
        widget->setGeometry(m_state->_callScreens.geometry(uuid, size()).toRect());
        widget->show();
        // Map order: a later window lies above an earlier one.
        widget->raise();
    }
}

void HomePageWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!m_state->lastBuild().loading)
        placeCallWindows();
}

bool HomePageWidget::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<CallScreenWidget *>(watched);
    if (!widget)
        return QWidget::eventFilter(watched, event);
    const QString uuid = widget->property("homeCallUuid").toString();
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const CallScreen *screen = m_state->_callScreens.find(uuid);
        if (screen && !screen->maximised) {
            m_dragUuid = uuid;
            m_dragLast = static_cast<QMouseEvent *>(event)->globalPosition();
            return true;
        }
        break;
    }
    case QEvent::MouseMove:
        if (m_dragUuid == uuid && !uuid.isEmpty()) {
            const QPointF now = static_cast<QMouseEvent *>(event)->globalPosition();
            const QPointF delta = now - m_dragLast;
            m_dragLast = now;
            if (m_state->_callScreens.dragBy(uuid, delta)) {
                // Follow the pointer at once; the build redraws the rest.
                widget->setGeometry(m_state->_callScreens.geometry(uuid, size()).toRect());
                m_state->setState();
            }
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (m_dragUuid == uuid && !uuid.isEmpty()) {
            m_dragUuid.clear();
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
