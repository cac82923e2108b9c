#pragma once
// The kit's framed text entry. InputField is a text area inside a FormFieldWrapper that follows its keyboard
// focus; BKFormTextField is what screens construct. The text lives in the caller's ui::TextController (the
// caller owns it and must keep it alive as long as the field); the field never replaces or clears it.
//
//   auto *name = new BKFormTextField(&m_name, tr("Name"), {}, std::nullopt, FormFieldStyle::style5);

#include "kit/components/fields/form_field_wrapper.h"

#include <QPlainTextEdit>

#include <optional>

namespace ui {
class TextController;
}

// A plain-text area without a frame that is as high as its lines: without a limit it grows by one line for
// each line of text (wrapped lines count); with maxLines it stops growing there and scrolls. With maxLines 1
// it is a one-line entry: the text does not wrap, Enter adds no line (the key goes on to the page) and a
// pasted line break becomes a space.
class GrowingTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit GrowingTextEdit(std::optional<int> maxLines = std::nullopt, QWidget *parent = nullptr);

    std::optional<int> maxLines() const { return m_maxLines; }
    bool isSingleLine() const { return m_maxLines && *m_maxLines == 1; }
    // Lines of text as laid out at the current width (at least 1).
    int lineCount() const;
    // Lines the area is high (lineCount() capped by maxLines()).
    int visibleLines() const;
    // The height of one line of text as laid out.
    int lineHeight() const;

    // Keeps the area and controller equal from now on (the controller's text wins at once).
    void bind(ui::TextController *controller);

Q_SIGNALS:
    void focusChanged(bool focused);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void fitHeight();

    std::optional<int> m_maxLines;
};

class InputField : public QWidget {
    Q_OBJECT
public:
    InputField(ui::TextController *controller, const QString &hint = {}, const QString &title = {},
               std::optional<int> maxLines = std::nullopt, FormFieldStyle style = FormFieldStyle::style5,
               QWidget *parent = nullptr);

    bool isFocused() const { return m_focused; }
    GrowingTextEdit *editor() const { return m_edit; }
    FormFieldWrapper *frame() const { return m_frame; }

private:
    GrowingTextEdit *m_edit;
    FormFieldWrapper *m_frame;
    bool m_focused = false;
};

class BKFormTextField : public InputField {
    Q_OBJECT
public:
    BKFormTextField(ui::TextController *controller, const QString &hint = {}, const QString &title = {},
                    std::optional<int> maxLines = std::nullopt, FormFieldStyle style = FormFieldStyle::style5,
                    QWidget *parent = nullptr)
        : InputField(controller, hint, title, maxLines, style, parent)
    {
    }
};

// Sets a text widget's colours for text and placeholder (the kit's entries draw on their frame's fill).
void setEntryColors(QWidget *entry, const QColor &textColor, const QColor &hintColor);

