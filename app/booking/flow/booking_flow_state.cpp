/*
 * Joins the pure flow rules to the process-wide statics. run() reads them through current(), lets
 * step() work out the outcome, writes that back with store() and then posts the step's messages on
 * the home or bookings stream.
 */
#include "booking/flow/booking_flow_state.h"

#include "core/bus.h"
#include "globals/globals.h"

namespace booking::flow {

Statics current()
{
    return Statics{Globals::bookingNextScreen.value_or(QString()), Globals::bookingPreviousScreen.value_or(QString()),
                   Globals::selected_booking_index};
}

void store(const Statics &statics)
{
    Globals::bookingNextScreen = statics.next;
    Globals::bookingPreviousScreen = statics.previous;
    Globals::selected_booking_index = statics.selectedBookingIndex;
}

Statics run(Trigger trigger, int index)
{
    const Step result = step(trigger, current(), index);
    // Stored before anything is posted, so a listener that reads the flow statics while handling a
    // message finds the new values.
    store(result.statics);
    for (const Post &post : result.posts) {
        const auto &channel = post.bus == Post::Bus::Home ? Globals::app().homeStreamController
                                                          : Globals::app().bookingsStreamController;
        bus::post(channel, post.action);
    }
    return result.statics;
}

} // namespace booking::flow

namespace booking {

flow::HostContext hostContextFromGlobals()
{
    // loadedBookings keeps its 0, so with this context host Bookings would find any detail index
    // outside its list.
    flow::HostContext context;
    context.hotelChosen = !Globals::selected_booking_hotel.id.isEmpty();
    return context;
}

} // namespace booking
