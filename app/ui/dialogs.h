#pragma once
// Modal bottom sheets and dialogs: routes of a navigator (the root one unless told otherwise) whose
// awaitable gives the result the content closed them with.
//
//     auto *sheet = new QWidget;  ...  a "Save" button calls ui::Navigator::popFrom(sheet, values);
//     const std::optional<QVariant> values = co_await ui::showModalBottomSheet(sheet);

#include "ui/navigator.h"

#include <QFrame>
#include <QStringList>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ui {

// A sheet sliding from the bottom edge; its height follows the content (up to the whole height when
// options.fullHeight). Null nav means the root navigator.
QCoro::Task<std::optional<QVariant>> showModalBottomSheet(QWidget *content, RouteOptions options = {},
                                                          Navigator *nav = nullptr);

// A dialog in the middle of the window.
QCoro::Task<std::optional<QVariant>> showDialog(QWidget *content, RouteOptions options = {}, Navigator *nav = nullptr);

// The usual dialog content: a title, a body and a row of actions at its end.
class AlertDialog : public QFrame {
    Q_OBJECT
public:
    explicit AlertDialog(const QString &title, QWidget *parent = nullptr);
    AlertDialog(const QString &title, const QString &text, QWidget *parent = nullptr);

    void setBody(QWidget *body);
    QWidget *body() const { return m_body; }
    QLabel *titleLabel() const { return m_title; }

    // An action button that runs onPressed (which closes the dialog itself when it should).
    QPushButton *addAction(const QString &text, std::function<void()> onPressed);
    // An action button that closes the dialog with result.
    QPushButton *addClosingAction(const QString &text, const QVariant &result);
    QList<QPushButton *> actions() const { return m_actions; }

    // Closes the dialog this content is in.
    void closeWith(std::optional<QVariant> result);

private:
    QLabel *m_title;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_column;
    QHBoxLayout *m_actionRow;
    QList<QPushButton *> m_actions;
};

// A dialog with a text and one button per action label; the result is the label pressed.
QCoro::Task<std::optional<QString>> showAlert(const QString &title, const QString &text, const QStringList &actions,
                                              bool dismissible = true, Navigator *nav = nullptr);

} // namespace ui
