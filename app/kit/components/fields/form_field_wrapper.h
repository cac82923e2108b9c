#pragma once
// The frame of the kit's text entries: an optional title and a decorated box around any input widget, in one
// of eleven looks. Only style2 shows focus (the line under its box turns accent-coloured while the input has
// it). The wrapper owns the child; it takes the title as plain text.
//
//   auto *frame = new FormFieldWrapper(edit, tr("Card number"), FormFieldStyle::style5);
//   frame->setFocused(true);   // what InputField does when its text area takes focus

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

namespace ui {
class Label;
}

enum class FormFieldStyle { noStyle, style1, style2, style3, style4, style5, style6, style7, style8, style9, style10 };

// "FormFieldStyle.style5" and so on.
QString toString(FormFieldStyle style);
// The eleven values in declaration order.
QList<FormFieldStyle> allFormFieldStyles();

// How a style draws its box; the wrapper and its tests read the same values.
struct FormFieldLook {
    enum class TitlePlace { None, Above, AbovePatch, OverBorder };
    TitlePlace title = TitlePlace::Above;
    bool hasBox = true;
    QColor fill;          // invalid: transparent
    bool border = true;   // 0.5 wide in the outline colour, all sides
    double radius = 0;    // 0: square corners
    bool focusLine = false;
    bool notched = false; // the 80-high frame whose box starts 10 down, the title over its top border

    static FormFieldLook of(FormFieldStyle style);
};

// The decorated box: fill, border and rounded corners painted anti-aliased (a radius larger than half the
// height is drawn as half the height), the child inside with 8 on the left and right.
class FormFieldBox : public QWidget {
    Q_OBJECT
public:
    FormFieldBox(QWidget *child, const FormFieldLook &look, QWidget *parent = nullptr);
    const FormFieldLook &look() const { return m_look; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    FormFieldLook m_look;
};

class FormFieldWrapper : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTitleGap = 8;
    static constexpr int kNotchedHeight = 80;
    static constexpr int kNotchedBoxTop = 10;

    FormFieldWrapper(QWidget *child, const QString &title = {}, FormFieldStyle style = FormFieldStyle::style5,
                     bool isFocused = false, QWidget *parent = nullptr);

    FormFieldStyle style() const { return m_style; }
    QWidget *child() const { return m_child; }
    // The title shown, or null (no title, or noStyle).
    ui::Label *titleLabel() const { return m_title; }
    // The decorated box, or null for noStyle.
    FormFieldBox *box() const { return m_box; }
    // The line under style2's box, or null for the other styles.
    QWidget *focusLine() const { return m_line; }

    bool isFocused() const { return m_focused; }
    void setFocused(bool focused);
    QColor focusLineColor() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void styleContent(const QString &title);

    QWidget *m_child;
    FormFieldStyle m_style;
    bool m_focused;
    ui::Label *m_title = nullptr;
    FormFieldBox *m_box = nullptr;
    QWidget *m_line = nullptr;
    std::function<void()> m_relayout;
};

