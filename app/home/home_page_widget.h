#pragma once
// The home hub's view: a progress indicator while loading; then the header in the app bar, the page area,
// the menu bar at the bottom, and the call windows above everything. The logic is HomePageWidgetState; this
// widget draws each of its builds and forwards taps and drags.

#include "home/home_page_state.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace ui {
class Avatar;
}

class HomePageWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kChromeHeight = 184; // app bar and a one-row menu bar: the page area gets the rest
    static constexpr int kMenuRowHeight = 80;
    static constexpr int kMenuEntryWidth = 88;
    // After a failed avatar download the header asks again only after this pause.
    static constexpr qint64 kAvatarRetryPauseSecs = 10 * 60;

    explicit HomePageWidget(QWidget *parent = nullptr);
    ~HomePageWidget() override;

    HomePageWidgetState *state() const { return m_state; }

    QWidget *pageArea() const { return m_pageArea; }
    // The page shown now (the empty area when the index has no screen).
    QWidget *page() const { return m_page; }
    QFrame *header() const { return m_header; }
    ui::Avatar *avatar() const { return m_avatar; }
    // The menu button of an entry, by its label (null while the entry is hidden). Made once and updated
    // in place by every build.
    QToolButton *menuButton(const QString &label) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void render(const HomeBuild &build);
    void renderHeader(const HomeHeader &header);
    void renderMenu(const QList<HomeMenuEntry> &menu);
    void renderPage(const HomeBuild &build);
    void placeCallWindows();
    void keepMenuLastInTabOrder();
    void probeAvatar(const QString &url);
    void showAccountSheet(const QList<std::shared_ptr<SipModel>> &accounts);

    HomePageWidgetState *m_state;
    QProgressBar *m_loading;
    QWidget *m_scaffold;
    QFrame *m_appBar;
    QFrame *m_header;
    ui::Avatar *m_avatar;
    QLabel *m_fullName;
    QLabel *m_extension;
    QLabel *m_nodeName;
    QPushButton *m_expand;
    QWidget *m_pageArea;
    QVBoxLayout *m_pageLayout;
    QPointer<QWidget> m_page;
    int m_pageShown = -1;
    HomePageContext m_pageContext; // what the page shown was made with
    QScrollArea *m_pageScroll;
    QFrame *m_menuCard;
    QWidget *m_menuRow;
    QList<QWidget *> m_menuPlaces; // one per entry, in the menu's order
    QHash<QString, QPointer<QToolButton>> m_menuButtons;
    QHash<QString, QString> m_menuIcons; // the icon each button draws now
    QStringList m_menuLabels;
    QString m_avatarUrlAsked;
    QList<std::shared_ptr<SipModel>> m_otherAccounts;
    // A drag of a miniature: its window and the last pointer position.
    QString m_dragUuid;
    QPointF m_dragLast;
};
