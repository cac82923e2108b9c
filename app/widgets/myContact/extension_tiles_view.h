#pragma once
// A painted grid (or list) of extensions: one widget for all of them, so ten thousand extensions cost ten
// thousand small records, not ten thousand widgets. refresh() compares what each tile shows with what was
// painted and repaints only the tiles that changed (a presence or hold update touches one tile). Pictures
// are asked for when a tile first comes into view and kept once per distinct address.

#include <QHash>
#include <QList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <QPixmap>
#include <QSet>
#include <QWidget>

#include <memory>

class ExtensionModel;

class ExtensionTilesView : public QWidget {
    Q_OBJECT
public:
    enum class Mode { Grid, List };

    static constexpr int kMaxTile = 120;
    static constexpr int kGap = 14;
    static constexpr int kMargin = 20;
    static constexpr int kBandHeight = 80;
    static constexpr int kRowHeight = 76;
    static constexpr int kAvatarRadius = 20;

    explicit ExtensionTilesView(Mode mode, QWidget *parent = nullptr);

    void setMode(Mode mode);
    Mode mode() const { return m_mode; }
    // The records shown, in order; the view keeps the pointers and reads them at each refresh.
    void setEntries(QList<std::shared_ptr<ExtensionModel>> entries);
    const QList<std::shared_ptr<ExtensionModel>> &entries() const { return m_entries; }
    // Re-reads the records and repaints the tiles whose look changed. Gives how many tiles were repainted.
    int refresh();
    // The same for the records of these numbers only (a presence update names its extension).
    int refreshNumbers(const QSet<QString> &numbers);

    // The selected node, which keeps the pictures of extensions without a user; read as tiles are drawn.
    void setNodeHost(const QString &host) { m_nodeHost = host; }
    // Where a picture's address is fetched from (the program's image cache); none: no pictures.
    using PictureLookup = std::function<QCoro::Task<std::optional<QString>>(QString address)>;
    void setPictureLookup(PictureLookup lookup) { m_lookup = std::move(lookup); }

    // Where tile i is drawn; an empty rectangle for an index out of range.
    QRect tileRect(int index) const;
    int indexAt(const QPoint &pos) const;
    // The information button of a list row.
    QRect infoRect(int index) const;
    int columns() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(kMaxTile + 2 * kMargin, 0); }

    // The tile the keyboard is on (-1 before the view first has the focus). Tab and Shift+Tab walk the
    // tiles one by one before leaving the view, the arrow keys move across and down, Space or Enter act as
    // a click; the tile is drawn with a ring that follows its rounded shape while the view has the focus.
    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);

    // Pictures held, by address (one decoded picture each).
    int pictureCount() const { return int(m_pictures.size()); }

Q_SIGNALS:
    void tapped(int index);
    void infoTapped(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // What a tile was last painted from. The record's own fields are compared at each refresh (cheap, and
    // shared with the record); what is worked out of them (the picture's address) only when they change:
    // with ten thousand tiles and hundreds of presence updates a second, working out every tile's address
    // at each update kept the UI thread busy.
    struct Look {
        QString name; // as shown: the number when the record has no name
        QString number;
        QString status;
        QString username;
        QString photo;
        bool hold = false;
        bool blocked = false;
        bool reachable = false;
        QString avatar;
        bool paintedFrom(const ExtensionModel &ext) const;
    };
    Look lookOf(const ExtensionModel &ext) const;
    // Repaints tile i when its record changed since it was painted; true when it did.
    bool refreshTile(qsizetype i);
    void indexNumbers();
    int tileSize(int width) const;
    void paintTile(QPainter &p, int index);
    void paintRow(QPainter &p, int index);
    void paintAvatar(QPainter &p, const QPoint &centre, const Look &look);
    void askPicture(const QString &address);
    void pictureArrived(const QString &address, const QPixmap &pixmap);

    Mode m_mode;
    QList<std::shared_ptr<ExtensionModel>> m_entries;
    QList<Look> m_looks;
    QHash<QString, QList<qsizetype>> m_byNumber; // the tiles of each number, as last painted
    QString m_nodeHost;
    PictureLookup m_lookup;
    QHash<QString, QPixmap> m_pictures;
    QSet<QString> m_asked;
    int m_current = -1;
};
