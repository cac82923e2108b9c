#include "ui/form_keys.h"

#include "ui/widgets.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

namespace ui {

FormKeys::FormKeys(QWidget *form, const QList<QWidget *> &fields, QAbstractButton *submit)
    : QObject(form), m_submit(submit), m_submitObject(submit)
{
    setObjectName(QStringLiteral("uiFormKeys"));
    for (QWidget *field : fields)
        if (field)
            m_fields.append(field);
    // Tab follows the order the form made its controls in, which is its reading order: links and buttons
    // between the fields (a "Forgot Password?") keep their places.
    for (int i = 0; i < m_fields.size(); ++i) {
        if (QLineEdit *edit = lineEditOf(m_fields[i]))
            connect(edit, &QLineEdit::returnPressed, this, [this, i] { enterIn(i); });
        else
            focusTarget(m_fields[i])->installEventFilter(this); // Ctrl+Enter, below
    }
    if (m_submit) {
        // A button that turns off while it has the keyboard (a sign-in starting) would hand it to whatever
        // comes next, which then looks pressed; the keyboard goes back to the last field instead.
        m_submit->installEventFilter(this);
    }
    if (!m_fields.isEmpty())
        focusWhenShown(focusTarget(m_fields.first()));
}

FormKeys *FormKeys::install(QWidget *form, const QList<QWidget *> &fields, QAbstractButton *submit)
{
    if (!form)
        return nullptr;
    delete of(form);
    return new FormKeys(form, fields, submit);
}

FormKeys *FormKeys::of(const QWidget *form)
{
    return form ? form->findChild<FormKeys *>(QStringLiteral("uiFormKeys"), Qt::FindDirectChildrenOnly) : nullptr;
}

void FormKeys::setEnterSends(QWidget *field)
{
    if (QWidget *target = focusTarget(field))
        m_enterSends.append(target);
}

QList<QWidget *> FormKeys::fields() const
{
    QList<QWidget *> list;
    for (const auto &field : m_fields)
        if (field)
            list << focusTarget(field);
    return list;
}

QWidget *FormKeys::firstField() const
{
    const QList<QWidget *> list = fields();
    return list.isEmpty() ? nullptr : list.first();
}

QWidget *FormKeys::lastField() const
{
    const QList<QWidget *> list = fields();
    return list.isEmpty() ? nullptr : list.last();
}

QLineEdit *FormKeys::lineEditOf(QWidget *field)
{
    if (auto *edit = qobject_cast<QLineEdit *>(field))
        return edit;
    return field ? field->findChild<QLineEdit *>() : nullptr;
}

QWidget *FormKeys::focusTarget(QWidget *field)
{
    if (QLineEdit *edit = lineEditOf(field))
        return edit;
    if (field && field->focusProxy())
        return field->focusProxy();
    return field;
}

void FormKeys::enterIn(int index)
{
    // The next field still to fill in the reading order: one that is shown and can be typed in.
    for (int next = index + 1; next < m_fields.size(); ++next) {
        QWidget *target = m_fields[next] ? focusTarget(m_fields[next]) : nullptr;
        if (target && target->isVisible() && target->isEnabled()) {
            target->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    submitIfEnabled();
}

bool FormKeys::submitIfEnabled()
{
    if (!m_submit || !m_submit->isEnabled() || !m_submit->isVisible())
        return false;
    m_submit->click();
    return true;
}

bool FormKeys::eventFilter(QObject *watched, QEvent *event)
{
    // A multi-line field keeps Enter for its new lines; Ctrl+Enter there sends the form, as in a mail program.
    const bool onSubmit = watched == m_submitObject.data();
    if (event->type() == QEvent::KeyPress && !onSubmit) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        const bool sends = m_enterSends.contains(qobject_cast<QWidget *>(watched)) && !(key->modifiers() & Qt::ShiftModifier);
        if (enter && (sends || (key->modifiers() & Qt::ControlModifier))) {
            submitIfEnabled();
            return true;
        }
    }
    auto *button = onSubmit && event->type() == QEvent::FocusOut ? qobject_cast<QAbstractButton *>(watched) : nullptr;
    if (button && !button->isEnabled()) {
        QPointer<QWidget> last = lastField();
        QTimer::singleShot(0, this, [last] {
            if (last && last->isVisible() && last->isEnabled())
                last->setFocus(Qt::OtherFocusReason);
        });
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ui
