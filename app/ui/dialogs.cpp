/*
 * Wraps content widgets in sheet or dialog routes and hands them to a navigator through pushOn(),
 * whose returned slot is what the caller awaits. AlertDialog supplies ready content: its closing
 * actions pass a result to the navigator by way of closeWith(). showAlert() joins the two, giving
 * each button its own label as the result.
 */
#include "ui/dialogs.h"

#include "ui/theme.h"
#include "ui/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

namespace {

RouteResult pushOn(Navigator *nav, Route *route)
{
    if (!nav)
        nav = Navigator::root();
    if (!nav) {
        // No window to show it in: it closes at once without a result.
        auto slot = route->slot();
        // The slot is taken out first, because the route cannot be read once deleted and the
        // caller still needs something to await.
        delete route;
        return slot;
    }
    return nav->pushRoute(route);
}

} // namespace

QCoro::Task<std::optional<QVariant>> showModalBottomSheet(QWidget *content, RouteOptions options, Navigator *nav)
{
    if (options.name.isEmpty())
        options.name = QStringLiteral("sheet");
    return awaitResult<QVariant>(pushOn(nav, new Route(Route::Kind::Sheet, content, std::move(options))));
}

QCoro::Task<std::optional<QVariant>> showDialog(QWidget *content, RouteOptions options, Navigator *nav)
{
    if (options.name.isEmpty())
        options.name = QStringLiteral("dialog");
    // Only a cap: a caller's 400 stays 400, while 800 becomes 560.
    options.maxWidth = std::min(options.maxWidth, 560);
    return awaitResult<QVariant>(pushOn(nav, new Route(Route::Kind::Dialog, content, std::move(options))));
}

AlertDialog::AlertDialog(const QString &title, QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("alertDialog"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(24, 24, 24, 16);
    m_column->setSpacing(16);
    m_title = new ui::Label(title, this);
    m_title->setObjectName(QStringLiteral("dialogTitle"));
    m_title->setWordWrap(true);
    theme::setTextStyle(m_title, theme::TextStyle::HeadlineSmall);
    // An empty title is hidden but keeps its place at index 0 of the column, which setBody()
    // counts on.
    m_title->setVisible(!title.isEmpty());
    m_column->addWidget(m_title);
    m_actionRow = new QHBoxLayout;
    m_actionRow->setSpacing(8);
    // The stretch comes before any button, so the actions gather at the end of the row.
    m_actionRow->addStretch();
    m_column->addLayout(m_actionRow);
}

// The delegated constructor has built the column by the time setBody() inserts into it.
AlertDialog::AlertDialog(const QString &title, const QString &text, QWidget *parent) : AlertDialog(title, parent)
{
    auto *label = new ui::Label(text, this);
    label->setObjectName(QStringLiteral("dialogText"));
    label->setWordWrap(true);
    label->setProperty("tone", QStringLiteral("variant"));
    theme::setTextStyle(label, theme::TextStyle::BodyMedium);
    setBody(label);
}

void AlertDialog::setBody(QWidget *body)
{
    // Deletion waits for the event loop, so a body may be replaced from a handler of its own that
    // is still running.
    if (m_body)
        m_body->deleteLater();
    m_body = body;
    // Index 1 lies between the title and the action row. A null body leaves the two next to each
    // other.
    if (body)
        m_column->insertWidget(1, body);
}

QPushButton *AlertDialog::addAction(const QString &text, std::function<void()> onPressed)
{
    auto *button = new QPushButton(text, this);
    button->setObjectName(QStringLiteral("dialogAction"));
    button->setProperty("variant", QStringLiteral("text"));
    button->setCursor(Qt::PointingHandCursor);
    // A press only runs the callback; the dialog stays open unless that closes it. An empty
    // function makes the press do nothing.
    connect(button, &QPushButton::clicked, this, [onPressed = std::move(onPressed)] {
        if (onPressed)
            onPressed();
    });
    m_actionRow->addWidget(button);
    m_actions << button;
    return button;
}

QPushButton *AlertDialog::addClosingAction(const QString &text, const QVariant &result)
{
    // The result is captured by value, since the press comes long after this call has returned.
    return addAction(text, [this, result] { closeWith(result); });
}

void AlertDialog::closeWith(std::optional<QVariant> result) { Navigator::popFrom(this, std::move(result)); }

QCoro::Task<std::optional<QString>> showAlert(const QString &title, const QString &text, const QStringList &actions,
                                              bool dismissible, Navigator *nav)
{
    auto *dialog = new AlertDialog(title, text);
    for (const QString &label : actions)
        dialog->addClosingAction(label, label);
    RouteOptions options;
    options.dismissible = dismissible;
    options.name = QStringLiteral("alert");
    return awaitResult<QString>(pushOn(nav, new Route(Route::Kind::Dialog, dialog, std::move(options))));
}

} // namespace ui
