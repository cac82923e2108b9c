/*
 * Stacks the label, the text field and an error label in one column. The error label is the only
 * place the error is kept: setError() writes and shows it, and error() reads it back.
 */
#include "ui/form_field.h"

#include "ui/theme.h"
#include "ui/widgets.h"

#include <QVBoxLayout>

namespace ui {

FormField::FormField(const QString &label, const QString &hint, QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(4);
    m_label = new Label(label, this);
    m_label->setObjectName(QStringLiteral("fieldLabel"));
    m_label->setProperty("tone", QStringLiteral("variant"));
    theme::setTextStyle(m_label, theme::TextStyle::BodySmall);
    m_field = new TextField(hint, this);
    m_error = new Label(this);
    m_error->setObjectName(QStringLiteral("fieldError"));
    m_error->setProperty("tone", QStringLiteral("error"));
    m_error->setWordWrap(true);
    theme::setTextStyle(m_error, theme::TextStyle::BodySmall);
    // Hidden from the start, so a field without an error leaves no gap below it.
    m_error->hide();
    column->addWidget(m_label);
    column->addWidget(m_field);
    column->addWidget(m_error);
}

void FormField::setError(const QString &text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

// Asks isHidden(), not isVisible(), so an error set before the form itself is on screen is still
// reported.
QString FormField::error() const { return m_error->isHidden() ? QString() : m_error->text(); }

} // namespace ui
