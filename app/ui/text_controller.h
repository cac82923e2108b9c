#pragma once
// The text of an input held outside the widget, so screen logic (and its tests) reads and writes a field's
// text without a window. A field bound to it follows every change either way.

#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QString>

namespace ui {

class TextController : public QObject {
    Q_OBJECT
public:
    explicit TextController(QObject *parent = nullptr) : QObject(parent) {}

    QString text() const { return m_text; }
    void setText(const QString &text)
    {
        if (text == m_text)
            return;
        m_text = text;
        Q_EMIT textChanged(m_text);
    }
    void clear() { setText(QString()); }

    // Keeps field and controller equal from now on (the controller's text wins at once).
    void bind(QLineEdit *field)
    {
        field->setText(m_text);
        QPointer<QLineEdit> guard(field);
        connect(field, &QLineEdit::textChanged, this, [this](const QString &t) { setText(t); });
        connect(this, &TextController::textChanged, field, [guard](const QString &t) {
            if (guard && guard->text() != t)
                guard->setText(t);
        });
    }

Q_SIGNALS:
    void textChanged(const QString &text);

private:
    QString m_text;
};

} // namespace ui
