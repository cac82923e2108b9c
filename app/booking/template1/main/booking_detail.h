#pragma once
// BookingDetail: one booking of the user as the bookings page draws it in its own place (flow value
// "MYBOOKING_DETAIL"): the status panel with its action, the hotel, the booking's fixed facts and the
// hotel's amenities, with a floating call button; the empty screen when the booking cannot be shown. The
// logic is BookingDetailState; this widget draws each of its changes and forwards taps.

#include "booking/template1/main/booking_detail_state.h"

#include <QWidget>

class QPushButton;
class QStackedLayout;
class QVBoxLayout;

class BookingDetail : public QWidget {
    Q_OBJECT
public:
    explicit BookingDetail(const QString &bookingId, QWidget *parent = nullptr);

    BookingDetailState *state() const { return m_state; }
    QPushButton *callButton() const { return m_call; }
    // The status panel's action button (null when the status shows none).
    QPushButton *actionButton() const { return m_action; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();
    QWidget *buildContent();
    void placeCallButton();

    BookingDetailState *m_state;
    QStackedLayout *m_stack;
    QWidget *m_empty;
    QWidget *m_loadingView;
    QWidget *m_contentHolder;
    QVBoxLayout *m_contentLayout;
    QWidget *m_content = nullptr;
    QPushButton *m_call;
    QPushButton *m_action = nullptr;
};
