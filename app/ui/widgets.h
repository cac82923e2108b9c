#pragma once
// Small building blocks every screen uses: themed buttons, outlined text fields with a leading icon, dividers,
// icons from SVG assets (tinted), code-drawn system icons and a page frame with a back button.

#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class QVBoxLayout;

namespace ui {

// The label every screen uses: it shows its text as written. A bare QLabel guesses rich text from the text
// itself, so a caller's name, a server's message or a log line such as "<b>Bank</b>" (or an <img>, a link)
// would be rendered instead of shown. A label that does want markup of its own says so with setTextFormat.
class Label : public QLabel {
public:
    explicit Label(QWidget *parent = nullptr) : Label(QString(), parent) {}
    explicit Label(const QString &text, QWidget *parent = nullptr) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setText(text);
    }
};

// Gives widget the keyboard focus when it is first shown, once whatever showed it has placed the focus
// (a route pushed over the hub focuses itself; the hub swaps its pages in on a later turn). A setFocus() in
// a page's constructor is lost: the page is in no window yet.
void focusWhenShown(QWidget *widget);

enum class ButtonVariant { Filled, Tonal, Outlined, Text, Icon };

QPushButton *makeButton(ButtonVariant variant, const QString &text, QWidget *parent = nullptr);

// An outlined one-line field with a hint and an optional leading icon.
class TextField : public QLineEdit {
    Q_OBJECT
public:
    explicit TextField(const QString &hint = {}, QWidget *parent = nullptr);
    void setLeadingIcon(const QIcon &icon);
    // Hides what is typed behind "•".
    void setObscured(bool obscured);
};

// A thin horizontal line.
QFrame *makeDivider(QWidget *parent = nullptr);

// A line, a short text in its middle, a line ("OR").
class LabeledDivider : public QWidget {
    Q_OBJECT
public:
    explicit LabeledDivider(const QString &text, QWidget *parent = nullptr);
    QLabel *label() const { return m_label; }

private:
    QLabel *m_label;
};

// An SVG asset drawn at size, every "currentColor" in it replaced by color (an invalid color keeps the file's
// own colours). Null pixmap when the file cannot be read.
QPixmap svgPixmap(const QString &path, int size, const QColor &color = QColor(), qreal devicePixelRatio = 2.0);
QIcon svgIcon(const QString &path, int size, const QColor &color = QColor());

// System icons drawn in code, so every screen has them without assets.
namespace icons {
QIcon arrowBack(const QColor &color, int size = 24);
QIcon close(const QColor &color, int size = 24);
QIcon expandMore(const QColor &color, int size = 24);
} // namespace icons

// A full page: an app bar with a back button and a title, and the body below. The back button closes the
// route the page is in, without a result.
class PageScaffold : public QFrame {
    Q_OBJECT
public:
    PageScaffold(const QString &title, QWidget *body, QWidget *parent = nullptr);
    QWidget *body() const { return m_body; }
    QPushButton *backButton() const { return m_back; }
    QLabel *titleLabel() const { return m_title; }

private:
    QWidget *m_body;
    QPushButton *m_back;
    QLabel *m_title;
};

} // namespace ui
