#pragma once
// The dashboard's logic (the first step of a new booking), without a window: the hotels from GET_HOTELS with
// the loading flag, the stay dates shown in the search panel and picked in the calendar sheet, and the hotel
// card that starts the booking of a hotel. Which screen the dashboard shows follows the booking flow: the
// hotel detail or the room selection in its own place once a hotel with an id is chosen.
//
// Owned by its screen; the request runs on a later turn of the event loop and touches the state only while
// it is alive (QPointer). UI thread only.

#include "records/hotel_model.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

class DashboardState : public QObject {
    Q_OBJECT
public:
    enum class Shows { HotelDetail, SelectRoom, Loading, Dashboard };

    explicit DashboardState(QObject *parent = nullptr);

    bool isLoading = true;
    QList<HotelModel> hotels;

    // Set-up: the stay becomes today to tomorrow (calendar days), then the first load.
    void initState();
    // isLoading now, GET_HOTELS on the next turn; the flag drops when it ends, whatever happened.
    void load();
    // The running (or last) load, for callers that wait for it.
    bool loadRunning() const { return m_running; }

    // What the dashboard draws now, by the flow and the loading flag.
    Shows shows() const;

    // "Wed, Dec 16 - Thu, Dec 17": the stay as the dates row shows it.
    static QString datesText();
    // The calendar sheet's range: the stay becomes start to end.
    void takeRange(const QDate &start, const QDate &end);
    // The calendar's single day (not reported while it picks ranges): the check-in day.
    void takeDay(const QDate &day);

    // A tap on the card of hotel: the cart is emptied, the hotel selected and the flow moves on to its detail.
    void chooseHotel(const HotelModel &hotel);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> runLoad();

    bool m_running = false;
};
