/*
 * Paints a list of extensions as square grid tiles or as rows in a single widget, without a child
 * widget per entry. The models are shared and change in place, so a copy of what was last shown is
 * kept per entry in m_looks; a refresh compares the two and repaints only the tiles that differ.
 * Painting, clicks and keyboard focus all take their geometry from tileRect, which keeps them in
 * step. Pictures are asked for the first time a tile is painted without one, arrive later, and are
 * kept as round copies by address. After changing a model the owner has to call refresh or
 * refreshNumbers, as nothing here watches the models.
 */
#include "widgets/myContact/extension_tiles_view.h"

#include "core/async.h"
#include "models/myContact/extension_model.h"
#include "ui/display_text.h"
#include "ui/image_store.h"
#include "ui/theme.h"
#include "ui/widgets.h"
#include "widgets/myContact/extensions_grid_view_state.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <QPointer>
#include <QScrollArea>

namespace {

const QColor kHoldBand(0xFF, 0x98, 0x00);
const QColor kBlockedBand(0xE5, 0x39, 0x35);
const QColor kPlainBand(0xEE, 0xEE, 0xEE);
const QColor kAvatarGrey(0xBD, 0xBD, 0xBD);
const QColor kReachableDot(0x8B, 0xE0, 0x8B);
const QColor kUnreachableDot(0xE5, 0x39, 0x35);

// The size is in pixels, not points, because the text goes into rectangles of fixed pixel height.
QFont pixelFont(const QFont &base, int px, bool bold = false)
{
    QFont f = base;
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

} // namespace

ExtensionTilesView::ExtensionTilesView(Mode mode, QWidget *parent) : QWidget(parent), m_mode(mode)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes layouts ask heightForWidth, since the number of rows depends on the width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMouseTracking(false);
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab, not by a click: a click acts on its tile at once and draws no ring.
    setFocusPolicy(Qt::TabFocus);
    // A new picture at an address shown here (an upload): asked for again; the old one stays until it is here.
    connect(&ui::ImageStore::instance(), &ui::ImageStore::forgotten, this, [this](const QString &key) {
        // Iterates over a copy, because the loop removes addresses from m_asked and askPicture
        // inserts them again.
        const QList<QString> asked(m_asked.cbegin(), m_asked.cend());
        for (const QString &address : asked) {
            if (ui::ImageStore::keyOf(QUrl(address)) != key)
                continue;
            // Without the removal askPicture would take the address as already asked and return.
            m_asked.remove(address);
            askPicture(address);
        }
    });
}

void ExtensionTilesView::setMode(Mode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    // The two modes need different heights for the same entries, so the layout must be told as
    // well as the paint system.
    updateGeometry();
    update();
}

void ExtensionTilesView::setEntries(QList<std::shared_ptr<ExtensionModel>> entries)
{
    m_entries = std::move(entries);
    // A new list can be exactly as long as the old one. With the looks dropped, five new entries
    // face zero looks, so refresh rebuilds everything instead of comparing new models with old
    // tiles.
    m_looks.clear();
    refresh();
}

// Takes a snapshot of all that painting needs, so paintEvent never reads the models. An extension
// without a name shows its number in place of it.
ExtensionTilesView::Look ExtensionTilesView::lookOf(const ExtensionModel &ext) const
{
    Look look;
    look.name = ext.name.isEmpty() ? ext.number : ext.name;
    look.number = ext.number;
    look.status = ext.status;
    look.username = ext.username;
    look.photo = ext.photo;
    look.hold = ext.onHold;
    look.blocked = ext.isblocked;
    look.reachable = ExtensionsGridViewState::isReachable(ext);
    look.avatar = ExtensionsGridViewState::avatarAddress(ext, m_nodeHost);
    return look;
}

// Must apply the same name fallback as lookOf, or a nameless extension would look changed at every
// refresh. Reachability and avatar address are not compared themselves, as lookOf derives them; if
// they come to depend on another model field, that field has to be added here.
bool ExtensionTilesView::Look::paintedFrom(const ExtensionModel &ext) const
{
    return hold == ext.onHold && blocked == ext.isblocked && status == ext.status && number == ext.number
           && name == (ext.name.isEmpty() ? ext.number : ext.name) && username == ext.username && photo == ext.photo;
}

// Returns how many tiles were scheduled for repainting. Differing list lengths mean a full
// rebuild, which counts every entry; otherwise each tile is compared in place and the height stays
// as it is.
int ExtensionTilesView::refresh()
{
    if (m_entries.size() != m_looks.size()) {
        m_looks.clear();
        m_looks.reserve(m_entries.size());
        // A null entry gets a blank look, so that an index means the same entry in both lists.
        for (const std::shared_ptr<ExtensionModel> &ext : std::as_const(m_entries))
            m_looks.append(ext ? lookOf(*ext) : Look());
        indexNumbers();
        updateGeometry();
        update();
        return int(m_looks.size());
    }
    int repainted = 0;
    bool renumbered = false;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        // Held as a copy, because refreshTile overwrites the look it came from.
        const QString before = m_looks.at(i).number;
        if (!refreshTile(i))
            continue;
        renumbered = renumbered || m_looks.at(i).number != before;
        ++repainted;
    }
    // The index is rebuilt once after the loop, however many numbers changed.
    if (renumbered)
        indexNumbers();
    return repainted;
}

int ExtensionTilesView::refreshNumbers(const QSet<QString> &numbers)
{
    // A list replaced or renumbered since the last paint is known only to a full pass.
    if (m_entries.size() != m_looks.size())
        return refresh();
    int repainted = 0;
    for (const QString &number : numbers) {
        // Tiles are found by the number they were last indexed under. Several tiles may share a
        // number and all of them are checked; a number not shown here is skipped.
        const auto tiles = m_byNumber.constFind(number);
        if (tiles == m_byNumber.cend())
            continue;
        for (const qsizetype i : *tiles) {
            const QString before = m_looks.at(i).number;
            if (!refreshTile(i))
                continue;
            ++repainted;
            if (m_looks.at(i).number != before)
                return repainted + refresh();
        }
    }
    return repainted;
}

// Returns true only if the tile differed from its model. The look is replaced before update(),
// which merely schedules the paint, so the later paint event finds the new values. A null entry
// keeps its blank look and reports no change.
bool ExtensionTilesView::refreshTile(qsizetype i)
{
    const ExtensionModel *ext = m_entries.at(i).get();
    if (!ext || m_looks.at(i).paintedFrom(*ext))
        return false;
    m_looks[i] = lookOf(*ext);
    update(tileRect(int(i)));
    return true;
}

// Maps each number to the indexes of its tiles in ascending order; null entries end up together
// under the empty number.
void ExtensionTilesView::indexNumbers()
{
    m_byNumber.clear();
    for (qsizetype i = 0; i < m_looks.size(); ++i)
        m_byNumber[m_looks.at(i).number].append(i);
}

// One gap is added to the width because n tiles have only n - 1 gaps between them. If tiles were
// 100 wide with gaps of 10, a usable width of 320 would give 330 / 110 = 3 columns, and 319 would
// give 2. The result is at least 1, so callers can divide by it.
int ExtensionTilesView::columns() const
{
    if (m_mode == Mode::List)
        return 1;
    const int avail = qMax(0, width() - 2 * kMargin);
    return qMax(1, (avail + kGap) / (kMaxTile + kGap));
}

// Takes the width as an argument because heightForWidth asks about widths the widget does not have
// yet. The column count is based on full-size tiles, so a tile shrinks only when not even one
// fits, and then not below 40.
int ExtensionTilesView::tileSize(int w) const
{
    const int avail = qMax(0, w - 2 * kMargin);
    const int cols = qMax(1, (avail + kGap) / (kMaxTile + kGap));
    return qMin(kMaxTile, qMax(40, (avail - (cols - 1) * kGap) / cols));
}

// Rows are rounded up: 7 tiles in 3 columns give (7 + 2) / 3 = 3 rows. The column formula has to
// match columns(), and the list's figures have to match tileRect, or the last tiles would be cut
// off. An empty grid takes no height.
int ExtensionTilesView::heightForWidth(int w) const
{
    const int n = int(m_looks.size());
    if (m_mode == Mode::List)
        return n * (kRowHeight + 6) + 8;
    const int avail = qMax(0, w - 2 * kMargin);
    const int cols = qMax(1, (avail + kGap) / (kMaxTile + kGap));
    const int rows = (n + cols - 1) / cols;
    const int tile = tileSize(w);
    return rows == 0 ? 0 : 2 * kMargin + rows * tile + (rows - 1) * kGap;
}

// Before the first layout the width may be tiny, which would give a very tall hint, so at least
// 430 is assumed.
QSize ExtensionTilesView::sizeHint() const
{
    const int w = qMax(width(), 430);
    return QSize(w, heightForWidth(w));
}

void ExtensionTilesView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The size hint depends on the current width, so the layout has to ask for it again.
    updateGeometry();
}

// An index outside the list gives a null rectangle; setCurrentIndex and the focus handlers rely on
// this when no tile is current. In a grid of 3 columns index 7 lies in row 2, column 1, both
// counted from 0.
QRect ExtensionTilesView::tileRect(int index) const
{
    if (index < 0 || index >= m_looks.size())
        return QRect();
    if (m_mode == Mode::List)
        return QRect(8, 4 + index * (kRowHeight + 6), width() - 16, kRowHeight);
    const int cols = columns();
    const int tile = tileSize(width());
    const int row = index / cols;
    const int col = index % cols;
    return QRect(kMargin + col * (tile + kGap), kMargin + row * (tile + kGap), tile, tile);
}

// Empty in the grid, where no information icon is drawn.
QRect ExtensionTilesView::infoRect(int index) const
{
    const QRect row = tileRect(index);
    if (row.isEmpty() || m_mode != Mode::List)
        return QRect();
    return QRect(row.right() - 52, row.top() + (row.height() - 44) / 2, 44, 44);
}

// The division only proposes a candidate. The contains test then rejects points in the gaps or
// margins, and an index past the last entry fails it too because its rectangle is null.
int ExtensionTilesView::indexAt(const QPoint &pos) const
{
    if (m_looks.isEmpty())
        return -1;
    if (m_mode == Mode::List) {
        const int i = (pos.y() - 4) / (kRowHeight + 6);
        return tileRect(i).contains(pos) ? i : -1;
    }
    const int tile = tileSize(width());
    const int col = (pos.x() - kMargin) / (tile + kGap);
    const int row = (pos.y() - kMargin) / (tile + kGap);
    if (pos.x() < kMargin || pos.y() < kMargin || col >= columns())
        return -1;
    const int i = row * columns() + col;
    return tileRect(i).contains(pos) ? i : -1;
}

void ExtensionTilesView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    const int i = indexAt(pos);
    if (i < 0)
        return;
    // The icon lies inside its row, so it is tested first; otherwise the row would take the tap.
    if (m_mode == Mode::List && infoRect(i).contains(pos))
        Q_EMIT infoTapped(i);
    else
        Q_EMIT tapped(i);
}

// Clamps the index, so key handling can pass any target. In a grid of 7 tiles and 3 columns, Down
// from index 5 asks for 8 and lands on 6. An empty list gives -1, meaning no current tile.
void ExtensionTilesView::setCurrentIndex(int index)
{
    if (m_looks.isEmpty())
        index = -1;
    else
        index = qBound(0, index, int(m_looks.size()) - 1);
    if (index == m_current)
        return;
    const QRect before = tileRect(m_current);
    m_current = index;
    // The ring is drawn 2 pixels outside the tile with a pen 2 wide, so it reaches 3 pixels out; a
    // margin of 4 also covers its smoothed edge.
    update(before.adjusted(-4, -4, 4, 4));
    const QRect now = tileRect(m_current);
    update(now.adjusted(-4, -4, 4, 4));
    // Keep the tile in view in the scrolling page around the view.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *scroll = qobject_cast<QScrollArea *>(w)) {
            // The centre is passed with half the tile's size plus 8 as margins, so the whole tile
            // and its ring come into view, not just the middle.
            const QPoint centre = mapTo(scroll->widget(), now.center());
            scroll->ensureVisible(centre.x(), centre.y(), now.width() / 2 + 8, now.height() / 2 + 8);
            break;
        }
}

// Returning true tells Qt that the focus stays here. With 7 tiles, Tab on index 6 asks for 7,
// which is out of range, so the base class moves on to the next widget.
bool ExtensionTilesView::focusNextPrevChild(bool next)
{
    // Tab goes from tile to tile; past the last (or before the first) it leaves the view.
    const int to = m_current + (next ? 1 : -1);
    if (hasFocus() && to >= 0 && to < int(m_looks.size())) {
        setCurrentIndex(to);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

void ExtensionTilesView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Tab starts at the first tile, while a reason such as the window becoming active again keeps
    // the tile that was current.
    if (m_current < 0 || event->reason() == Qt::TabFocusReason)
        setCurrentIndex(0);
    else if (event->reason() == Qt::BacktabFocusReason)
        setCurrentIndex(int(m_looks.size()) - 1);
    // Needed even after setCurrentIndex, which returns without a repaint when the index is
    // unchanged, although the ring has yet to appear.
    update(tileRect(m_current).adjusted(-4, -4, 4, 4));
}

void ExtensionTilesView::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update(tileRect(m_current).adjusted(-4, -4, 4, 4));
}

void ExtensionTilesView::keyPressEvent(QKeyEvent *event)
{
    // Up and Down move by a whole grid row, or by one entry in the list.
    const int step = m_mode == Mode::List ? 1 : columns();
    switch (event->key()) {
    case Qt::Key_Left: setCurrentIndex(m_current - 1); break;
    case Qt::Key_Right: setCurrentIndex(m_current + 1); break;
    case Qt::Key_Up: setCurrentIndex(m_current - step); break;
    case Qt::Key_Down: setCurrentIndex(m_current + step); break;
    case Qt::Key_Home: setCurrentIndex(0); break;
    case Qt::Key_End: setCurrentIndex(int(m_looks.size()) - 1); break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_current >= 0 && m_current < int(m_looks.size()))
            Q_EMIT tapped(m_current);
        break;
    // Returns before accept(), so a key not used here can travel on to the parent.
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void ExtensionTilesView::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The dirty area is the few tiles that changed; its bounding rectangle can span the whole screen.
    const QRegion &region = event->region();
    const QRect dirty = region.boundingRect();
    if (m_looks.isEmpty())
        return;
    // Only the tiles inside the dirty area: with thousands of extensions most are off screen.
    int first = 0;
    int last = int(m_looks.size()) - 1;
    if (m_mode == Mode::List) {
        first = qMax(0, (dirty.top() - 4) / (kRowHeight + 6));
        last = qMin(last, (dirty.bottom() - 4) / (kRowHeight + 6));
    } else {
        const int tile = tileSize(width());
        const int cols = columns();
        // Whole grid rows are taken: with 3 columns and a dirty area from row 2 to row 4, the
        // range is 2 * 3 = 6 to (4 + 1) * 3 - 1 = 14.
        first = qMax(0, ((dirty.top() - kMargin) / (tile + kGap)) * cols);
        last = qMin(last, ((dirty.bottom() - kMargin) / (tile + kGap) + 1) * cols - 1);
    }
    for (int i = first; i <= last; ++i) {
        // Two changed tiles far apart have a bounding rectangle that covers all those between
        // them; this test skips the ones in between.
        if (!region.intersects(tileRect(i)))
            continue;
        if (m_mode == Mode::List)
            paintRow(p, i);
        else
            paintTile(p, i);
    }
    // Drawn after the tiles, so that no neighbour paints over the ring.
    if (hasFocus() && m_current >= 0 && m_current < int(m_looks.size())) {
        // The keyboard's tile: a ring around its rounded band (a grid tile) or row.
        QRect shape = tileRect(m_current);
        if (m_mode == Mode::Grid) {
            // Repeats the band calculation of paintTile; the two have to change together.
            const int band = qMin(kBandHeight, shape.height());
            shape = QRect(shape.left(), shape.top() + (shape.height() - band) / 2, shape.width(), band);
        }
        p.setPen(QPen(theme::scheme().primary, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(shape).adjusted(-2, -2, 2, 2), 14, 14);
    }
}

void ExtensionTilesView::paintTile(QPainter &p, int index)
{
    const Look &look = m_looks.at(index);
    const QRect cell = tileRect(index);
    // Hold takes precedence over blocked when both are set. The band is centred in the square cell
    // and never taller than it.
    const QColor band = look.hold ? kHoldBand : (look.blocked ? kBlockedBand : kPlainBand);
    const QRect bandRect(cell.left(), cell.top() + (cell.height() - qMin(kBandHeight, cell.height())) / 2, cell.width(),
                         qMin(kBandHeight, cell.height()));
    p.setPen(Qt::NoPen);
    p.setBrush(band);
    p.drawRoundedRect(bandRect, 12, 12);
    p.setPen(look.hold || look.blocked ? Qt::white : QColor(0x21, 0x21, 0x21));
    // The font is set before the text is shortened, because fontMetrics() measures with the
    // painter's current font.
    p.setFont(pixelFont(font(), 20));
    const QRect nameRect(bandRect.left() + 4, bandRect.top() + 4, bandRect.width() - 8, 26);
    p.drawText(nameRect, Qt::AlignHCenter | Qt::AlignVCenter,
               p.fontMetrics().elidedText(ui::displayText(look.name), Qt::ElideRight, nameRect.width()));
    paintAvatar(p, QPoint(cell.center().x(), bandRect.bottom() - kAvatarRadius - 6), look);
}

void ExtensionTilesView::paintRow(QPainter &p, int index)
{
    const Look &look = m_looks.at(index);
    const QRect row = tileRect(index);
    p.setPen(Qt::NoPen);
    p.setBrush(look.hold ? kHoldBand : (look.blocked ? kBlockedBand : theme::scheme().surfaceContainerLow));
    p.drawRoundedRect(row, 12, 12);
    paintAvatar(p, QPoint(row.left() + 16 + kAvatarRadius, row.center().y()), look);
    // Uses the avatar's inset and diameter from the line above plus a gap of 14, so the text has
    // to move with the avatar. It ends 8 pixels before the icon's square.
    const int textLeft = row.left() + 16 + 2 * kAvatarRadius + 14;
    const QRect info = infoRect(index);
    const int textWidth = info.left() - textLeft - 8;
    p.setPen(look.hold || look.blocked ? Qt::white : QColor(0x21, 0x21, 0x21));
    p.setFont(pixelFont(font(), 25));
    p.drawText(QRect(textLeft, row.top() + 6, textWidth, 36), Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(ui::displayText(look.name), Qt::ElideRight, textWidth));
    p.setFont(pixelFont(font(), 14));
    p.drawText(QRect(textLeft, row.top() + 42, textWidth, 24), Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(ui::displayText(look.number), Qt::ElideRight, textWidth));
    const QPixmap icon = ui::svgPixmap(QStringLiteral(":/assets/icons/info.svg"), 24, theme::scheme().primary);
    p.drawPixmap(QRect(info.center() - QPoint(12, 12), QSize(24, 24)), icon);
}

// Until the picture is here a grey disc stands in and the request starts from the paint itself.
// Repeated paints are cheap, since askPicture ignores an address it has already asked for.
void ExtensionTilesView::paintAvatar(QPainter &p, const QPoint &centre, const Look &look)
{
    const QRect circle(centre - QPoint(kAvatarRadius, kAvatarRadius), QSize(2 * kAvatarRadius, 2 * kAvatarRadius));
    const auto picture = m_pictures.constFind(look.avatar);
    if (picture != m_pictures.constEnd() && !picture->isNull()) {
        p.drawPixmap(circle, *picture);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(kAvatarGrey);
        p.drawEllipse(circle);
        askPicture(look.avatar);
    }
    const int dot = 12;
    const QRect dotRect(circle.right() - dot + 2, circle.bottom() - dot + 2, dot, dot);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(look.reachable ? kReachableDot : kUnreachableDot);
    p.drawEllipse(dotRect);
}

void ExtensionTilesView::askPicture(const QString &address)
{
    // Without a lookup the address is not marked, so a later paint can still ask once a lookup has
    // been set.
    if (address.isEmpty() || m_asked.contains(address) || !m_lookup)
        return;
    // Marked before the request starts, so paints that happen while it is under way do not start
    // another. A lookup that finds nothing leaves the mark in place.
    m_asked.insert(address);
    // The lambda captures nothing and gets its values as parameters, because a coroutine copies
    // parameters into its frame, while captures would vanish with the lambda when this method
    // returns.
    auto probe = [](QPointer<ExtensionTilesView> self, PictureLookup lookup, QString address) -> QCoro::Task<void> {
        const std::optional<QString> found = co_await lookup(address);
        if (!self || !found)
            co_return;
        ui::ImageStore::instance().fetch(QUrl(*found), self, [self, address](const QPixmap &pixmap) {
            if (self)
                self->pictureArrived(address, pixmap);
        });
    };
    async::detached(probe(QPointer<ExtensionTilesView>(this), m_lookup, address), QStringLiteral("extension_tiles_view"));
}

void ExtensionTilesView::pictureArrived(const QString &address, const QPixmap &pixmap)
{
    // A failed fetch leaves the grey disc in place.
    if (pixmap.isNull())
        return;
    // One small round copy per address; the store keeps the full picture.
    const int d = 2 * kAvatarRadius * 2;
    // The copy is twice the drawn diameter, which leaves detail for high-density screens;
    // paintAvatar scales it down.
    QPixmap round(d, d);
    round.fill(Qt::transparent);
    QPainter p(&round);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addEllipse(QRectF(0, 0, d, d));
    p.setClipPath(clip);
    p.drawPixmap(QRect(0, 0, d, d), pixmap.scaled(d, d, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    // Painting has to end before the pixmap is copied into the map.
    p.end();
    m_pictures.insert(address, round);
    // Several extensions can share one address, so the loop goes on after the first match.
    for (int i = 0; i < m_looks.size(); ++i)
        if (m_looks.at(i).avatar == address)
            update(tileRect(i));
}
