#pragma once
// Screen parts the account view and the account edit form share: the picture block, the cards of tiles,
// the error cards and the hub page's title bar. Every text on them is shown as written.

#include <QColor>
#include <QFrame>
#include <QUrl>
#include <QWidget>

class NetworkImage;
class QLabel;
class QVBoxLayout;

namespace ui {
class Avatar;
class BusyIndicator;
} // namespace ui

namespace account {

inline constexpr int kGap = 20; // VerticalSpacing

// The 200 x 150 block: the wallpaper (110 high) and, over its lower edge in the middle, the avatar circle
// (radius 30, on white). Each picture shows once its address answers.
class PictureBlock : public QWidget {
    Q_OBJECT
public:
    // emptyWallpaper fills the wallpaper's place when the account has none.
    PictureBlock(const QUrl &wallpaper, const QUrl &avatar, const QColor &emptyWallpaper, QWidget *parent = nullptr);

    ui::Avatar *avatar() const { return m_avatar; }
    NetworkImage *wallpaper() const { return m_wallpaper; }
    // Shows a turning indicator over the avatar (an upload runs).
    void setAvatarBusy(bool busy);
    // Fetches the avatar again (a new picture under the same address).
    void reloadAvatar();
    // A press on the avatar makes avatarTapped(); the avatar shows a hand cursor then.
    void setAvatarTappable(bool on);

Q_SIGNALS:
    void avatarTapped();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void probeAvatar();

    QUrl m_avatarUrl;
    NetworkImage *m_wallpaper;
    ui::Avatar *m_avatar;
    ui::BusyIndicator *m_busy;
    bool m_tappable = false;
    quint64 m_probe = 0;
};

// A card with a heading ("PERSONAL INFO") and the tiles added to it.
class SectionCard : public QFrame {
public:
    explicit SectionCard(const QString &heading, QWidget *parent = nullptr);
    // A tile: the value, and under it its caption in a smaller, paler text.
    void addTile(const QString &title, const QString &subtitle, const QString &name = {});
    // A widget (an input) with its caption under it.
    void addInput(QWidget *input, const QString &caption);
    QVBoxLayout *column() const { return m_column; }

private:
    QVBoxLayout *m_column;
};

// "PERSONAL INFO", the same on the view and the edit form: the name over sex and birth date, the address
// over its second line.
SectionCard *personalCard(const QString &fullName, const QString &sexAndBirth, const QString &address,
                          const QString &address2, QWidget *parent);

// The card of a failure: a red error icon, the text and (optionally) a second line.
QFrame *errorCard(const QString &text, const QString &subtitle = {}, QWidget *parent = nullptr);

// The title row of a page that is not opened on top (the hub's page 7): no back button.
class TitleBar : public QFrame {
public:
    explicit TitleBar(const QString &title, QWidget *parent = nullptr);
    QLabel *titleLabel() const { return m_title; }

private:
    QLabel *m_title;
};

// A column no wider than kMaxWidth, centred, in a vertical scroll area with margin around it.
struct ScrollColumn {
    QWidget *scroll;      // put this in the page
    QWidget *column;      // parent of the parts
    QVBoxLayout *layout;  // add the parts here
};
ScrollColumn makeScrollColumn(int margin, QWidget *parent = nullptr);
// A scroll column holding only card, at its top (an error card: wrapped text gets the height it needs).
QWidget *cardPage(QWidget *card, QWidget *parent = nullptr);

// What the view and the edit form show while their account loads and after: the load on its way, its
// failure, a loaded account that could not be drawn, or the account (which each page draws its own way).
enum class LoadShown { None, Loading, Error, BuildFailed, Loaded };
LoadShown loadShown(bool loading, bool error, bool drawable);
// The body for shown: a centred busy indicator named busyName, or the failure's card; null for Loaded and
// None.
QWidget *loadBody(LoadShown shown, const char *busyName, QWidget *parent);

} // namespace account
