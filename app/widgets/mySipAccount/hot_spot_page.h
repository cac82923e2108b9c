#pragma once
// The hotspots page (hub page 14): the hotspots near the device as a list of cards, an error card when the
// start failed, a floating menu button ("Reload", "Goto location") and the address dialog. The logic is
// HotSpotPageState, which outlives this view (see there).
//
// Controls by objectName: "hotspotsBusy", "hotspotsError" (its text "hotspotsErrorText"), "hotspotsEmpty",
// "hotspotsList", "hotspotRow" (each; its "hotspotTitle", "hotspotSubtitle"), "hotspotsMenu"; in the menu
// "menu_reload", "menu_set_address"; in the dialog "addressField", "addressCancel", "addressOk".

#include "widgets/mySipAccount/hot_spot_page_state.h"

#include <QList>
#include <QWidget>

#include <memory>

class QMenu;
class QScrollArea;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace ui {
class BusyIndicator;
class Label;
}

class HotSpotPage : public QWidget {
    Q_OBJECT
public:
    // context: see HotSpotPageState.
    explicit HotSpotPage(HomePageContext context, QWidget *parent = nullptr);
    ~HotSpotPage() override;

    HotSpotPageState *state() const { return m_state.get(); }
    std::shared_ptr<HotSpotPageState> sharedState() const { return m_state; }
    QList<QWidget *> rowWidgets() const { return m_rows; }
    QToolButton *menuButton() const { return m_menuButton; }
    // The menu, placed at the centre of the window (what the menu button opens, after a zero delay).
    QMenu *openMenu();
    // The "Goto location" dialog.
    void openAddressDialog();

    // The first hundred characters of a hotspot's name, as its row shows it.
    static QString shownName(const QString &name);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();
    void renderContent();
    QWidget *buildRow(const HotSpotItemModel &item);
    QWidget *buildErrorCard(const QString &code, QWidget *parent);
    void placeMenuButton();

    std::shared_ptr<HotSpotPageState> m_state;
    QStackedLayout *m_stack = nullptr;
    ui::BusyIndicator *m_busy = nullptr;
    QWidget *m_error = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_viewFailed = nullptr;
    ui::Label *m_empty = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_columnLayout = nullptr;
    QList<QWidget *> m_rows;
    QToolButton *m_menuButton = nullptr;
};
