/*
 * Shows the log as a column of two-line tiles under an app bar. The constructor builds the fixed
 * parts once and connects the triggers; rebuild() then throws the tiles away and makes new ones
 * from rows(), which turns log entries into plain values without touching a widget. Both buttons
 * and the program's activation end in rebuild(), so the tiles are made in one place. They are a
 * snapshot, and their ages do not advance between builds.
 */
#include "widgets/logs_page.h"

#include "core/console.h"
#include "core/logger.h"
#include "ui/scroll_column.h"
#include "ui/theme.h"
#include "ui/widgets.h"
#include "utils/time_ago.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor kErrorText(0xD3, 0x2F, 0x2F);
// 54 % black, the secondary text of a list tile.
const QColor kNormalText(0, 0, 0, 138);
constexpr int kMaxBodyWidth = 700;

QToolButton *appBarAction(const QString &icon, const QString &name, const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setIcon(ui::svgIcon(icon, 24, theme::scheme().onSurface));
    button->setIconSize(QSize(24, 24));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

QList<LogsPage::Row> LogsPage::rows(const QDateTime &now)
{
    QList<Row> out;
    // All entries are measured against the same now, so the ages within one build agree with each
    // other.
    const QList<LogsModel> &logs = Logger::logs();
    out.reserve(logs.size());
    for (const LogsModel &entry : logs)
        out.append(Row{TimeAgo::timeAgoSinceDateUTC(entry.date, now), entry.message, entry.level == 2});
    return out;
}

LogsPage::LogsPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("LogsPage"));
    setAutoFillBackground(true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *appBar = new QFrame(this);
    appBar->setProperty("surface", QStringLiteral("appBar"));
    auto *bar = new QHBoxLayout(appBar);
    bar->setContentsMargins(16, 8, 8, 8);
    auto *title = new ui::Label(QStringLiteral("Logs"), appBar);
    theme::setTextStyle(title, theme::TextStyle::TitleLarge);
    bar->addWidget(title);
    bar->addStretch();
    m_refresh = appBarAction(QStringLiteral(":/assets/icons/refresh.svg"), QStringLiteral("logsRefresh"),
                             QStringLiteral("Refresh"), appBar);
    m_clear = appBarAction(QStringLiteral(":/assets/icons/clear.svg"), QStringLiteral("logsClear"),
                           QStringLiteral("Clear"), appBar);
    bar->addWidget(m_refresh);
    bar->addWidget(m_clear);
    outer->addWidget(appBar);

    const auto [scroll, columnLayout] = ui::scrollColumn(this, kMaxBodyWidth, QMargins(8, 8, 8, 8));
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(0);
    columnLayout->addLayout(m_rows);
    // The stretch comes after the nested m_rows, so tiles added to m_rows later still sit above it
    // and stay packed at the top.
    columnLayout->addStretch();
    outer->addWidget(scroll, 1);

    connect(m_refresh, &QToolButton::clicked, this, &LogsPage::rebuild);
    connect(m_clear, &QToolButton::clicked, this, &LogsPage::clear);
    // The cast gives null when there is no application object or it is not a GUI one; the page
    // then works without refreshing on activation.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, &LogsPage::onApplicationStateChanged);
    // Has to come after m_rows was added to the column, because rebuild() takes the tiles' parent
    // from it.
    rebuild();
}

void LogsPage::rebuild()
{
    // Deleting a widget also takes it out of its layout and parent. It happens at once, so old and
    // new tiles never stand together; for that reason rebuild() must not be called from a signal
    // of a tile. The list is cleared next, since its pointers now dangle.
    for (QWidget *w : std::as_const(m_rowWidgets))
        delete w;
    m_rowWidgets.clear();
    // m_rows is a nested layout without a widget of its own, and parentWidget() gives the one that
    // holds the outer column.
    QWidget *column = m_rows->parentWidget();
    for (const Row &row : rows()) {
        auto *tile = new QFrame(column);
        tile->setObjectName(QStringLiteral("logRow"));
        auto *lines = new QVBoxLayout(tile);
        lines->setContentsMargins(16, 10, 16, 10);
        lines->setSpacing(2);
        auto *time = new ui::Label(row.title, tile);
        time->setObjectName(QStringLiteral("logTime"));
        theme::setTextStyle(time, theme::TextStyle::BodyLarge);
        auto *text = new ui::Label(tile);
        text->setObjectName(QStringLiteral("logText"));
        // Log lines quote peers and servers: plain text only.
        text->setTextFormat(Qt::PlainText);
        text->setText(row.message);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        theme::setTextStyle(text, theme::TextStyle::BodyMedium);
        const QColor color = row.error ? kErrorText : kNormalText;
        // For an error this gives "rgba(211, 47, 47, 255)", otherwise "rgba(0, 0, 0, 138)".
        text->setStyleSheet(QStringLiteral("color: rgba(%1, %2, %3, %4);")
                                .arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha()));
        lines->addWidget(time);
        lines->addWidget(text);
        m_rows->addWidget(tile);
        m_rowWidgets.append(tile);
    }
}

void LogsPage::clear()
{
    Logger::clear();
    rebuild();
}

void LogsPage::onApplicationStateChanged(Qt::ApplicationState state)
{
    // Stored before the branch, so lastLifecycleState() is also right for the states that do not
    // rebuild.
    m_lifecycle = int(state);
    if (state == Qt::ApplicationActive)
        rebuild();
    else
        consoleLog(QStringLiteral("LogsPage lifecycle: %1").arg(int(state)));
}
