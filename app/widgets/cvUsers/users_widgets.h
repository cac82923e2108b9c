#pragma once
// Small parts the users pages share: a white scrolled body with a centred column, a card frame, a card-wide pressable row with its own progress
// indicator, an icon-above-text button, and a multi-line field bound to a ui::TextController.

#include <QColor>
#include <QFrame>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

class QScrollArea;
class QVBoxLayout;

namespace ui {
class BusyIndicator;
class TextController;
}

namespace users {

inline const QColor kDanger(0xD3, 0x2F, 0x2F);
inline const QColor kGrey(0x75, 0x75, 0x75);

// A white body (named name) with margin around a column no wider than maxWidth, in a frameless scroll area.
struct CentredColumn {
    QScrollArea *scroll;  // put this in the page
    QWidget *body;        // the white body inside it
    QWidget *host;        // parent of the column's parts
    QVBoxLayout *layout;  // add them here, top to bottom
};
CentredColumn centredColumn(const char *name, int margin, int maxWidth);

// A white card with a thin edge.
QFrame *card(QWidget *parent, const char *name = "card");

// A card-wide row that reacts to a press; while busy it is disabled and its indicator turns.
class TileButton : public QPushButton {
    Q_OBJECT
public:
    TileButton(const QString &text, const QColor &color, QWidget *parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    ui::BusyIndicator *m_busy;
};

// A raised button with an icon above its text.
QToolButton *iconTextButton(const QString &iconPath, const QString &text, QWidget *parent);

// A small round icon button.
QToolButton *roundIconButton(const QIcon &icon, const QString &tip, int diameter, QWidget *parent, const QColor &background);

// A multi-line field kept equal to controller both ways (the controller's text wins at once).
class MultiLineField : public QPlainTextEdit {
    Q_OBJECT
public:
    MultiLineField(ui::TextController &controller, int lines, QWidget *parent = nullptr);
};

// A label above its field, the way the outlined fields of the forms are drawn.
QWidget *labelledField(const QString &label, QWidget *field, QWidget *parent);

} // namespace users
