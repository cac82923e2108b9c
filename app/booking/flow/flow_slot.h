#pragma once
// The place where a screen of the booking flow draws either itself or its successor.
//
// A host screen puts its own content into a FlowSlot and, at each of its draws, calls showScreen() with what
// booking::flow::choose() answers for it (usually through showChosen()). The slot keeps the successor it
// shows while the kind (and its argument) stays the same, so the successor's state lives on across the
// host's redraws; another kind closes that successor, with everything it drew in its own place, and makes
// the new one from the one table of makers (FlowScreens). The host's own content is kept, hidden, while a
// successor is shown.
//
// UI thread only. The slot owns its content and the successor; a successor replaced is hidden at once and
// deleted on a later turn (it may be the caller of the redraw).

#include "booking/flow/booking_flow_state.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QStackedLayout;

namespace booking {

// The screens of the flow by kind: the one table that makes them. A screen plugs in by its row in
// flow_screens.cpp or by a setMaker() call (for screens that cannot be named there, and for tests).
class FlowScreens {
public:
    // argument: what the screen is made for (BookingDetail: the booking's id); empty for the others.
    using Maker = std::function<QWidget *(const QString &argument)>;

    static bool hasMaker(flow::Screen screen);
    // A new screen of that kind. A kind without a maker, or whose maker threw (printed as
    // "4076: ex= ..."), gives a stand-in that names the screen (object name "flowStandIn").
    static QWidget *make(flow::Screen screen, const QString &argument);
    // Replaces the maker of a kind; an empty maker removes it.
    static void setMaker(flow::Screen screen, Maker maker);

    FlowScreens() = delete;
};

class FlowSlot : public QWidget {
    Q_OBJECT
public:
    // host: the kind of the screen that owns the slot; own: what it draws when it shows itself (taken over).
    FlowSlot(flow::Screen host, QWidget *own, QWidget *parent = nullptr);

    flow::Screen host() const { return m_host; }
    QWidget *own() const { return m_own; }

    // Shows the host's own content (screen == host) or a successor of that kind made for argument.
    void showScreen(flow::Screen screen, const QString &argument = {});
    // showScreen(choose(host, the statics of Globals, context)): what a host calls at each draw. Gives the kind shown.
    flow::Screen showChosen(const flow::HostContext &context, const QString &argument = {});
    // showChosen with the context read from Globals (the chosen hotel); for every host but MyBookings.
    flow::Screen showChosen();

    // What is shown: the host itself or the successor's kind.
    flow::Screen shown() const { return m_shown; }
    // The successor shown, or null while the host shows itself.
    QWidget *successor() const { return m_successor; }

Q_SIGNALS:
    // After the slot switched to another kind.
    void switched(booking::flow::Screen shown);

private:
    flow::Screen m_host;
    QWidget *m_own;
    QStackedLayout *m_stack;
    flow::Screen m_shown;
    QString m_argument;
    QPointer<QWidget> m_successor;
};

} // namespace booking
