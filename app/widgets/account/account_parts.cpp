/*
 * Builds the widgets the account pages are put together from and picks the body that fits the
 * state of a load. A page passes its flags to loadShown() and the result to loadBody(), which
 * returns an indicator or an error card, or null when the page has to draw the account itself from
 * PictureBlock, SectionCard and the scroll column. PictureBlock looks up its picture addresses
 * asynchronously, and a late answer touches a widget only if it still exists. Ownership follows Qt
 * parents throughout.
 */
#include "widgets/account/account_parts.h"

#include "core/async.h"
#include "models/user/signed_in_reads.h"
#include "ui/avatar.h"
#include "ui/busy_indicator.h"
#include "ui/network_image.h"
#include "ui/theme.h"
#include "ui/widgets.h"
#include "widgets/account/account_requests.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace account {

namespace {

constexpr int kBlockWidth = 200;
constexpr int kBlockHeight = 150;
constexpr int kAvatarRadius = 30;
// 150 - 40 = 110. The avatar is 60 high and ends at the block's bottom edge, so it starts at y =
// 90 and covers the lowest 20 pixels of the wallpaper.
constexpr int kWallpaperHeight = kBlockHeight - 40;
const QColor kErrorRed(0xD3, 0x2F, 0x2F);

} // namespace

PictureBlock::PictureBlock(const QUrl &wallpaper, const QUrl &avatar, const QColor &emptyWallpaper, QWidget *parent)
    : QWidget(parent), m_avatarUrl(avatar)
{
    setObjectName(QStringLiteral("pictureBlock"));
    setFixedSize(kBlockWidth, kBlockHeight);
    m_wallpaper = new NetworkImage(this);
    m_wallpaper->setObjectName(QStringLiteral("wallpaper"));
    m_wallpaper->setGeometry(0, 0, kBlockWidth, kWallpaperHeight);
    m_wallpaper->setFit(NetworkImage::Fit::FitHeight);
    m_wallpaper->setCornerRadius(8);
    if (wallpaper.isEmpty()) {
        m_wallpaper->setPlaceholderColor(emptyWallpaper);
    } else {
        // Blue until the address answers.
        m_wallpaper->setPlaceholderColor(QColor(0x21, 0x96, 0xF3));
        // Captures nothing on purpose: captures live in the lambda object, which is gone after
        // this block while the lookup may still be running. Parameters are copied into the
        // coroutine frame and stay valid. If no address is found, the blue placeholder stays.
        auto probe = [](QPointer<NetworkImage> image, QUrl url) -> QCoro::Task<void> {
            const std::optional<QString> found = co_await signedIn::pictureAddress(url.toString());
            if (image && found)
                image->setUrl(QUrl(*found));
        };
        async::detached(probe(QPointer<NetworkImage>(m_wallpaper), wallpaper), QStringLiteral("account: wallpaper probe"));
    }

    // Created after the wallpaper, because Qt stacks later siblings on top and the two overlap.
    m_avatar = new ui::Avatar(kAvatarRadius, this);
    m_avatar->setObjectName(QStringLiteral("accountAvatar"));
    m_avatar->setBackground(Qt::white);
    m_avatar->move((kBlockWidth - 2 * kAvatarRadius) / 2, kBlockHeight - 2 * kAvatarRadius);
    m_avatar->installEventFilter(this);
    m_busy = new ui::BusyIndicator(28, this);
    m_busy->setObjectName(QStringLiteral("avatarBusy"));
    // Centred on the avatar: x = (200 - 28) / 2 = 86 and y = 150 - 30 - 14 = 106, which puts the
    // indicator's middle at y = 120, the same as the circle's.
    m_busy->move((kBlockWidth - 28) / 2, kBlockHeight - kAvatarRadius - 14);
    m_busy->hide();
    probeAvatar();
}

void PictureBlock::setAvatarBusy(bool busy)
{
    m_busy->setVisible(busy);
    if (busy)
        m_busy->raise();
}

void PictureBlock::setAvatarTappable(bool on)
{
    m_tappable = on;
    m_avatar->setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
    m_avatar->setToolTip(on ? QStringLiteral("Change picture") : QString());
}

void PictureBlock::reloadAvatar()
{
    // The empty address set here stays if the new lookup finds nothing, so the earlier picture's
    // address is not kept after a failed reload.
    m_avatar->setImageUrl(QUrl());
    probeAvatar();
}

void PictureBlock::probeAvatar()
{
    if (m_avatarUrl.isEmpty())
        return;
    // Numbers the lookups so that just the latest may set the picture. If reloadAvatar() starts
    // round 2 while round 1 is still running, a late answer to round 1 finds m_probe at 2 and is
    // dropped.
    const quint64 round = ++m_probe;
    auto probe = [](QPointer<PictureBlock> self, QUrl url, quint64 round) -> QCoro::Task<void> {
        const std::optional<QString> found = co_await signedIn::pictureAddress(url.toString());
        if (self && found && self->m_probe == round)
            self->m_avatar->setImageUrl(QUrl(*found));
    };
    async::detached(probe(QPointer<PictureBlock>(this), m_avatarUrl, round), QStringLiteral("account: avatar probe"));
}

bool PictureBlock::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_avatar && m_tappable && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Qt sends the release to the widget that was pressed, even when the pointer has left it,
        // so the position is tested: dragging off the avatar cancels the tap. The test uses the
        // whole rectangle, so the corners outside the circle count too.
        if (mouse->button() == Qt::LeftButton && m_avatar->rect().contains(mouse->position().toPoint())) {
            Q_EMIT avatarTapped();
            // Keeps the release from reaching the avatar itself; other events go on to it.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

SectionCard::SectionCard(const QString &heading, QWidget *parent) : QFrame(parent)
{
    setProperty("surface", QStringLiteral("card"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(16, 12, 16, 12);
    m_column->setSpacing(10);
    auto *title = new ui::Label(heading, this);
    title->setObjectName(QStringLiteral("cardHeading"));
    theme::setTextStyle(title, theme::TextStyle::TitleSmall);
    title->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(theme::scheme().primary.name()));
    m_column->addWidget(title);
}

// Both lines wrap, and an empty subtitle still gets its label, so a tile without a second address
// line is built like the others. An empty name falls back to "tile".
void SectionCard::addTile(const QString &title, const QString &subtitle, const QString &name)
{
    auto *tile = new QWidget(this);
    tile->setObjectName(name.isEmpty() ? QStringLiteral("tile") : name);
    auto *lines = new QVBoxLayout(tile);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    auto *t = new ui::Label(title, tile);
    t->setObjectName(QStringLiteral("tileTitle"));
    t->setWordWrap(true);
    theme::setTextStyle(t, theme::TextStyle::BodyLarge);
    auto *s = new ui::Label(subtitle, tile);
    s->setObjectName(QStringLiteral("tileSubtitle"));
    s->setWordWrap(true);
    theme::setTextStyle(s, theme::TextStyle::BodyMedium);
    s->setStyleSheet(QStringLiteral("color: %1;").arg(theme::scheme().onSurfaceVariant.name()));
    lines->addWidget(t);
    lines->addWidget(s);
    m_column->addWidget(tile);
}

void SectionCard::addInput(QWidget *input, const QString &caption)
{
    auto *tile = new QWidget(this);
    tile->setObjectName(QStringLiteral("inputTile"));
    auto *lines = new QVBoxLayout(tile);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    // Hands the input over to the tile, so it is deleted with the card and the caller's pointer is
    // valid only as long as the card lives.
    input->setParent(tile);
    lines->addWidget(input);
    auto *c = new ui::Label(caption, tile);
    c->setObjectName(QStringLiteral("tileSubtitle"));
    theme::setTextStyle(c, theme::TextStyle::BodyMedium);
    c->setStyleSheet(QStringLiteral("color: %1;").arg(theme::scheme().onSurfaceVariant.name()));
    lines->addWidget(c);
    m_column->addWidget(tile);
}

QFrame *errorCard(const QString &text, const QString &subtitle, QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("accountError"));
    card->setProperty("surface", QStringLiteral("card"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);
    auto *icon = new ui::Label(card);
    icon->setPixmap(ui::svgPixmap(QStringLiteral(":/assets/icons/error.svg"), 32, kErrorRed));
    row->addWidget(icon, 0, Qt::AlignTop);
    // Made without a parent; addLayout() below gives it to row. The labels have the card as their
    // parent from the start.
    auto *lines = new QVBoxLayout;
    lines->setSpacing(6);
    auto *t = new ui::Label(text, card);
    t->setObjectName(QStringLiteral("errorText"));
    t->setWordWrap(true);
    theme::setTextStyle(t, theme::TextStyle::BodyLarge);
    lines->addWidget(t);
    if (!subtitle.isEmpty()) {
        auto *s = new ui::Label(subtitle, card);
        s->setObjectName(QStringLiteral("errorSubtitle"));
        s->setWordWrap(true);
        theme::setTextStyle(s, theme::TextStyle::BodyMedium);
        lines->addWidget(s);
    }
    row->addLayout(lines, 1);
    return card;
}

TitleBar::TitleBar(const QString &title, QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("appBar"));
    setProperty("surface", QStringLiteral("appBar"));
    setFixedHeight(56);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    m_title = new ui::Label(title, this);
    m_title->setObjectName(QStringLiteral("pageTitle"));
    theme::setTextStyle(m_title, theme::TextStyle::TitleLarge);
    row->addWidget(m_title, 1);
}

ScrollColumn makeScrollColumn(int margin, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("accountScroll"));
    // Lets the body follow the width of the view. Otherwise it would keep its own size, and
    // neither the centring nor the wrapping of long texts would adapt to the window.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget;
    auto *centre = new QHBoxLayout(body);
    centre->setContentsMargins(margin, margin, margin, margin);
    auto *column = new QWidget(body);
    column->setObjectName(QStringLiteral("accountColumn"));
    column->setMaximumWidth(kMaxWidth);
    // No alignment is given, so the column grows up to its maximum width and Qt centres it in the
    // rest. With a margin of 20 in a view 1000 wide, 960 remain, and the 430 wide column has 265
    // free on each side.
    centre->addWidget(column);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    scroll->setWidget(body);
    return {scroll, column, layout};
}

QWidget *cardPage(QWidget *card, QWidget *parent)
{
    ScrollColumn page = makeScrollColumn(20, parent);
    card->setParent(page.column);
    page.layout->addWidget(card);
    // Takes the spare height, which would otherwise stretch the card down the page.
    page.layout->addStretch(1);
    return page.scroll;
}

SectionCard *personalCard(const QString &fullName, const QString &sexAndBirth, const QString &address,
                          const QString &address2, QWidget *parent)
{
    auto *personal = new SectionCard(QStringLiteral("PERSONAL INFO"), parent);
    personal->setObjectName(QStringLiteral("personalCard"));
    personal->addTile(fullName, sexAndBirth);
    personal->addTile(address, address2);
    return personal;
}

LoadShown loadShown(bool loading, bool error, bool drawable)
{
    // Loading is tested first, so an error flag left from before does not show while a load runs.
    // drawable counts only when neither flag is set, and None is never returned from here.
    if (loading)
        return LoadShown::Loading;
    if (error)
        return LoadShown::Error;
    return drawable ? LoadShown::Loaded : LoadShown::BuildFailed;
}

QWidget *loadBody(LoadShown shown, const char *busyName, QWidget *parent)
{
    switch (shown) {
    case LoadShown::Loading: {
        auto *box = new QWidget(parent);
        auto *layout = new QVBoxLayout(box);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->addStretch(1);
        auto *busy = new ui::BusyIndicator(36, box);
        busy->setObjectName(QString::fromLatin1(busyName));
        layout->addWidget(busy, 0, Qt::AlignHCenter);
        layout->addStretch(1);
        return box;
    }
    case LoadShown::Error:
        // The card is made without a parent, and cardPage() moves it into its column, which then
        // owns it.
        return cardPage(errorCard(errorText()), parent);
    case LoadShown::BuildFailed:
        return cardPage(errorCard(buildErrorTitle(), buildErrorSubtitle()), parent);
    // Named instead of covered by a default, so that the compiler can warn when a new LoadShown
    // value is not handled.
    case LoadShown::Loaded:
    case LoadShown::None:
        break;
    }
    return nullptr;
}

} // namespace account
