/*
 * Swaps a host's own content for the flow screen that replaces it, inside one stacked layout.
 * showChosen() reads the held statics, asks choose() for a screen and passes it to showScreen(),
 * which closes the old successor and has FlowScreens::make() build the next from the shared table.
 * The host's widget stays in the stack throughout, so going back to it builds nothing.
 */
#include "booking/flow/flow_slot.h"

#include "core/console.h"
#include "ui/widgets.h"

#include <QHash>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <exception>

namespace booking {

using flow::Screen;

// The makers by kind: flow_screens.cpp.
QHash<Screen, FlowScreens::Maker> &flowScreenTable();

namespace {

QWidget *standIn(Screen screen)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("flowStandIn"));
    box->setProperty("flowScreen", flow::screenName(screen));
    auto *column = new QVBoxLayout(box);
    auto *label = new ui::Label(flow::screenName(screen));
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    return box;
}

} // namespace

bool FlowScreens::hasMaker(Screen screen) { return bool(flowScreenTable().value(screen)); }

QWidget *FlowScreens::make(Screen screen, const QString &argument)
{
    // value() gives a copy, or an empty function for a kind without a row, so the table may change
    // while the maker runs.
    const Maker maker = flowScreenTable().value(screen);
    if (maker) {
        try {
            if (QWidget *made = maker(argument))
                return made;
        } catch (const std::exception &e) {
            consoleLog(QStringLiteral("4076: ex= %1").arg(QString::fromUtf8(e.what())));
        } catch (...) {
            consoleLog(QStringLiteral("4076: ex= unknown exception"));
        }
    }
    // Reached without a maker, after a throw and for a null result alike, so callers get a widget
    // in all three cases.
    return standIn(screen);
}

void FlowScreens::setMaker(Screen screen, Maker maker)
{
    if (maker)
        flowScreenTable().insert(screen, std::move(maker));
    else
        flowScreenTable().remove(screen);
}

FlowSlot::FlowSlot(Screen host, QWidget *own, QWidget *parent)
    : QWidget(parent), m_host(host), m_own(own), m_shown(host)
{
    setObjectName(QStringLiteral("flowSlot"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    // The layout makes the slot the parent of m_own. m_shown already equals the host, so a first
    // showScreen(host) returns at once.
    m_stack->addWidget(m_own);
    m_stack->setCurrentWidget(m_own);
}

void FlowSlot::showScreen(Screen screen, const QString &argument)
{
    // The argument counts for successors alone: a booking detail for "7" is rebuilt when "8" is
    // asked for, but the host is left as it is whatever the argument.
    if (screen == m_shown && (screen == m_host || argument == m_argument))
        return;
    if (m_successor) {
        // Its state ends here, with the screens it drew in its own place.
        QWidget *old = m_successor;
        // Cleared before the old widget is hidden, so successor() does not hand out the leaving
        // screen to code that its hide event runs.
        m_successor = nullptr;
        old->hide();
        m_stack->removeWidget(old);
        old->deleteLater();
    }
    m_shown = screen;
    m_argument = screen == m_host ? QString() : argument;
    if (screen == m_host) {
        m_stack->setCurrentWidget(m_own);
    } else {
        m_successor = FlowScreens::make(screen, argument);
        m_successor->setProperty("flowScreen", flow::screenName(screen));
        m_stack->addWidget(m_successor);
        m_stack->setCurrentWidget(m_successor);
    }
    // Comes last, when shown() and successor() already agree. It is also emitted when the kind
    // stays and a new argument rebuilt the successor.
    Q_EMIT switched(screen);
}

Screen FlowSlot::showChosen(const flow::HostContext &context, const QString &argument)
{
    const Screen screen = flow::choose(m_host, flow::current(), context);
    showScreen(screen, argument);
    return screen;
}

Screen FlowSlot::showChosen() { return showChosen(hostContextFromGlobals()); }

} // namespace booking
