#pragma once
// The extensions page (hub page 0): the system entries and the user's extensions as a grid of tiles or as a
// list with headings, the floating group (layout switch, search, keypad) and the emergency notice sheet.
// The logic is ExtensionsGridViewState.
//
// Controls by objectName: "systemTiles", "userTiles" (ExtensionTilesView), "layoutSwitch", "searchButton",
// "keypadButton", "floatingGroup", "systemHeading", "userHeading"; the sheet's "dial911".

#include <QWidget>

struct ExtensionsContext;

class ExtensionsGridViewState;
class ExtensionTilesView;
class QLabel;
class QScrollArea;
class QToolButton;

namespace ui {
class DraggableGroup;
}

class ExtensionsGridView : public QWidget {
    Q_OBJECT
public:
    // The floating group keeps this far from the bottom edge.
    static constexpr int kFloatingBottom = 90;
    static constexpr int kMaxListWidth = 430;

    // context: what the page works on, as the hub hands it (HomePageContext::extensions).
    explicit ExtensionsGridView(const ExtensionsContext &context, QWidget *parent = nullptr);
    ~ExtensionsGridView() override;

    ExtensionsGridViewState *state() const { return m_state; }
    ExtensionTilesView *systemTiles() const { return m_system; }
    ExtensionTilesView *userTiles() const { return m_user; }
    ui::DraggableGroup *floatingGroup() const { return m_group; }
    QToolButton *layoutSwitch() const { return m_layoutSwitch; }

    // Opens the emergency notice sheet (the state asks for it).
    void showEmergencySheet();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();
    void refreshTiles(const QSet<QString> &numbers);
    void applyLayout();
    void keepGroupInside();
    void sizeBoxes();

    ExtensionsGridViewState *m_state;
    QScrollArea *m_pageScroll = nullptr;
    QWidget *m_column = nullptr;
    QLabel *m_systemHeading = nullptr;
    QLabel *m_userHeading = nullptr;
    QScrollArea *m_systemBox = nullptr;
    QScrollArea *m_userBox = nullptr;
    ExtensionTilesView *m_system = nullptr;
    ExtensionTilesView *m_user = nullptr;
    ui::DraggableGroup *m_group = nullptr;
    QToolButton *m_layoutSwitch = nullptr;
    QToolButton *m_search = nullptr;
    QToolButton *m_keypad = nullptr;
    bool m_grid = true;
    bool m_groupPlaced = false;
};
