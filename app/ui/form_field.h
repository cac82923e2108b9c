#pragma once
// A field of a form: its label above, the outlined one-line field (with its hint) and, when a rule failed,
// the rule's message under it in the error colour.

#include <QString>
#include <QWidget>

namespace ui {

class Label;
class TextField;

class FormField : public QWidget {
    Q_OBJECT
public:
    FormField(const QString &label, const QString &hint, QWidget *parent = nullptr);

    TextField *field() const { return m_field; }
    Label *label() const { return m_label; }
    Label *errorLabel() const { return m_error; }
    // Empty hides the message.
    void setError(const QString &text);
    QString error() const;

private:
    Label *m_label;
    TextField *m_field;
    Label *m_error;
};

} // namespace ui
