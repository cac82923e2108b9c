#pragma once
// The keys a desktop user expects of a form or a sheet. The first field has the keyboard as soon as the form
// is shown; Enter in a field goes on to the
// next one, and in the last one (or the only one) does what the main button does, but only while that button
// is enabled: Enter on a form that is busy or not ready does nothing. Escape belongs to the route the form is
// in (navigator.h): it closes a page, sheet or dialog as its back or cancel control does.
//
//     ui::FormKeys::install(this, {m_name, m_phone}, m_save);

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QLineEdit;

namespace ui {

class FormKeys : public QObject {
    Q_OBJECT
public:
    // fields: the form's fields in reading order. A one-line field (a QLineEdit, or a widget holding one)
    // takes Enter; a multi-line one keeps Enter for its new lines and sends the form on Ctrl+Enter.
    static FormKeys *install(QWidget *form, const QList<QWidget *> &fields, QAbstractButton *submit);
    // What install() set up on form, or null.
    static FormKeys *of(const QWidget *form);

    // A multi-line field (a chat message) whose Enter sends the form; Shift+Enter starts a new line there.
    void setEnterSends(QWidget *field);

    QWidget *firstField() const;
    QWidget *lastField() const;
    QAbstractButton *submit() const { return m_submit; }
    QList<QWidget *> fields() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    FormKeys(QWidget *form, const QList<QWidget *> &fields, QAbstractButton *submit);
    void enterIn(int index);
    bool submitIfEnabled();
    // The widget that takes the keyboard for field i (the line edit inside a composite field).
    static QWidget *focusTarget(QWidget *field);
    static QLineEdit *lineEditOf(QWidget *field);

    QList<QPointer<QWidget>> m_fields;
    QPointer<QAbstractButton> m_submit;
    // The same button as an object, for comparing with the objects whose events arrive: its last events come
    // while it is being destroyed, when it is no longer a button.
    QPointer<QObject> m_submitObject;
    QList<QPointer<QWidget>> m_enterSends;
};

} // namespace ui
