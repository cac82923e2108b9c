#pragma once
// A phone-number entry: a dial-code chooser ("+1" until a country is chosen) and a one-line number field in a
// FormFieldWrapper without title. A tap on the chooser opens the country picker; the choice changes the dial
// code shown here and nothing else: the caller's controller (which it owns and keeps alive as long as the
// field) holds only the typed number.

#include "kit/components/fields/form_field_wrapper.h"

#include <QLineEdit>

#include <optional>

namespace ui {
class Label;
class TextController;
}

class RoundedInputMobileNumberField : public QWidget {
    Q_OBJECT
public:
    static inline const QString kDefaultDialCode = QStringLiteral("+1");

    RoundedInputMobileNumberField(ui::TextController *controller, const QString &hint = {},
                                  FormFieldStyle style = FormFieldStyle::style5, QWidget *parent = nullptr);

    std::optional<QString> dialCode() const { return m_dialCode; }
    // What the chooser shows.
    QString shownDialCode() const;
    bool isFocused() const { return m_focused; }

    QWidget *chooser() const { return m_chooser; }
    ui::Label *dialCodeLabel() const { return m_dialLabel; }
    QLineEdit *numberField() const { return m_number; }
    FormFieldWrapper *frame() const { return m_frame; }

    // What a tap on the chooser does.
    void openPicker();
    // What the picker's callback does.
    void setDialCode(const QString &dialCode);

private:
    std::optional<QString> m_dialCode;
    bool m_focused = false;
    QWidget *m_chooser;
    ui::Label *m_dialLabel;
    QLineEdit *m_number;
    FormFieldWrapper *m_frame;
};

class BKFormFieldMobileTextField : public RoundedInputMobileNumberField {
    Q_OBJECT
public:
    BKFormFieldMobileTextField(ui::TextController *controller, const QString &hint = {},
                               FormFieldStyle style = FormFieldStyle::style5, QWidget *parent = nullptr)
        : RoundedInputMobileNumberField(controller, hint, style, parent)
    {
    }
};
