// The booking road in a real window under Xvfb, driven by its controls: the hotel detail, "Select Room",
// a room card's "Next", the guest information, the checkout with a removal, the payment list (two quick
// taps on "Cash" book once) and the card form. Screenshots go to <build>/screenshots/booking_*.png.
#include "road_test_util.h"

#include "joins/join_test_util.h"
#include "support/screen_fixture.h"
#include "support/xvfb.h"

#include "booking/template1/main/add_new_card.h"
#include "booking/template1/main/checkout.h"
#include "booking/template1/main/enter_guest_information.h"
#include "booking/template1/main/hotel_detail.h"
#include "booking/template1/main/make_payment.h"
#include "booking/template1/main/select_room.h"
#include "booking/template1/tabs/hotel_listing.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QMap>
#include <QPushButton>
#include <QTest>

using doubles::Reply;

namespace {

// Finds the first descendant of type T that is visible relative to root. A plain search by name
// could return a hidden widget of the same name. A null root gives null, so lookups can be nested
// without a check in between, and a null name matches every widget of the type.
template<class T>
T *child(QWidget *root, const QString &name)
{
    if (!root)
        return nullptr;
    const QList<T *> all = root->findChildren<T *>(name);
    for (T *w : all)
        if (w->isVisibleTo(root))
            return w;
    return nullptr;
}

QString labelText(QWidget *root, const QString &name)
{
    QLabel *label = child<QLabel>(root, name);
    return label ? label->text() : QStringLiteral("<none>");
}

// A kit text field is a frame around its text area.
QPlainTextEdit *lineEdit(QWidget *root, const QString &name)
{
    // Gives null for a missing field as well as for one without a text area, so callers test the
    // result before typing.
    QWidget *w = child<QWidget>(root, name);
    return w ? w->findChild<QPlainTextEdit *>() : nullptr;
}

// The named field is one line: typing "12", Enter and "34" gives "1234" and the field keeps its height.
bool enterAddsNoLine(QWidget *root, const QString &name)
{
    QPlainTextEdit *edit = lineEdit(root, name);
    if (!edit)
        return false;
    edit->clear();
    // Measured after clearing, so the text that was in the field before does not count towards the
    // height.
    const int height = edit->height();
    QTest::keyClicks(edit, QStringLiteral("12"));
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClicks(edit, QStringLiteral("34"));
    // Lets a change of layout caused by the typing happen before the height is compared; without
    // it a growing field could still report its old height.
    QCoreApplication::processEvents();
    if (edit->toPlainText() != QLatin1String("1234") || edit->height() != height) {
        qWarning("%s: %s, height %d then %d", qPrintable(name), qPrintable(edit->toPlainText()), height, edit->height());
        return false;
    }
    return true;
}

// A kit button is a frame around the push button that takes the click.
void click(QWidget *root, const QString &name)
{
    QWidget *w = child<QWidget>(root, name);
    // A missing control is recorded as a failure of the running case, and the helper returns
    // before w is used.
    QVERIFY2(w, qPrintable(name));
    // The visible frame carries the name but does not react to a click itself, so the first button
    // inside it is used. A widget without any button is clicked directly.
    if (!qobject_cast<QAbstractButton *>(w))
        if (auto *inner = w->findChild<QAbstractButton *>())
            w = inner;
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

} // namespace

// A single case walks the whole road, each screen being reached through the control of the one
// before. Its steps depend on one another: the rows left at the checkout are the rows the payment
// later sends.
class TestBookingRoadView : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    jt::AppState m_app;
    // The root window that carries the pages. It is made anew for each case and released in
    // cleanup() ahead of everything else.
    std::unique_ptr<QWidget> m_window;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_central.start()); }

    void init()
    {
        m_central.reset();
        doubles::CentralDouble::pointAppAt(m_central.url());
        m_app.reset();
        m_window = testenv::rootWindow(QSize(420, 860));
    }

    void cleanup()
    {
        // The window goes first, with the screens in it. A booking does not belong to its screen,
        // so it may still be running and is waited for before the app state is closed.
        m_window.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!MakePaymentState::bookingInFlight(), 20000);
        testenv::drainEvents();
        m_app.close();
    }

    void theRoadThroughItsControls()
    {
        road::startFlow(QStringLiteral("BOOKING_SCREEN_HOTEL_DETAIL"));
        // The callback is the hotel list's own opener, which this walk does not use since it only
        // goes forward.
        auto *detail = new HotelDetail(&HotelListing::open);
        testenv::showPage(m_window.get(), detail);
        QCOMPARE(labelText(detail, QStringLiteral("hotelName")), QStringLiteral("Grand Plaza Hotel"));
        QCOMPARE(labelText(detail, QStringLiteral("cartTotal")), QStringLiteral("$0.0"));
        QVERIFY(child<QWidget>(detail, QStringLiteral("section_Highlights")));
        QVERIFY(child<QWidget>(detail, QStringLiteral("section_Other Policies")));
        QVERIFY(!testenv::screenshot(m_window.get(), QStringLiteral("booking_hotel_detail")).isEmpty());

        click(detail, QStringLiteral("selectRoom"));
        // Each screen hands out the one it opened through successor(). It is read straight after
        // the click, so the next screen has to exist by then, even though its contents may be
        // drawn later and are waited for.
        auto *rooms = qobject_cast<SelectRoom *>(detail->successor());
        QVERIFY(rooms);
        QTRY_VERIFY(child<QWidget>(rooms, QStringLiteral("roomCard_1")));
        QVERIFY(!testenv::screenshot(m_window.get(), QStringLiteral("booking_select_room")).isEmpty());

        // The first room, then (back on the list) the second: two rows.
        click(child<QWidget>(rooms, QStringLiteral("roomCard_0")), QStringLiteral("next"));
        auto *guest = qobject_cast<EnterGuestInformation *>(rooms->successor());
        QVERIFY(guest);
        QCOMPARE(labelText(guest, QStringLiteral("usdTotal")), QStringLiteral("USD 100.0"));
        QCOMPARE(labelText(guest, QStringLiteral("checkInDate")), QStringLiteral("Thu, Mar 5"));
        QCOMPARE(labelText(guest, QStringLiteral("nights")), QStringLiteral("1"));
        // The second room goes straight into the cart instead of through its card, so nothing
        // tells the screen about it and the redraw has to be asked for. The total then reads 100 +
        // 140.
        Globals::my_cart.updateItem(Globals::selected_booking_hotel.rooms.at(1), 1);
        guest->redraw();
        QTRY_COMPARE(labelText(guest, QStringLiteral("usdTotal")), QStringLiteral("USD 240.0"));
        QVERIFY(!testenv::screenshot(m_window.get(), QStringLiteral("booking_guest_information")).isEmpty());

        // Typed guest details go with the next draw.
        QPlainTextEdit *name = lineEdit(guest, QStringLiteral("field_Name"));
        QVERIFY(name);
        QTest::keyClicks(name, QStringLiteral("Carol"));
        guest->redraw();
        // A redraw replaces the field, so a different pointer shows that the new one is in place.
        // A missing field also differs from the old one, which is why the next line waits until
        // there is one.
        QTRY_VERIFY(lineEdit(guest, QStringLiteral("field_Name")) != name);
        QTRY_VERIFY(lineEdit(guest, QStringLiteral("field_Name")));
        QCOMPARE(lineEdit(guest, QStringLiteral("field_Name"))->toPlainText(), QString());
        // Run on the new field; the helper clears it first, so the order after the emptiness check
        // matters.
        QVERIFY(enterAddsNoLine(guest, QStringLiteral("field_Name")));
        QVERIFY(enterAddsNoLine(guest, QStringLiteral("field_Age")));

        click(guest, QStringLiteral("checkOut"));
        auto *checkout = qobject_cast<Checkout *>(guest->successor());
        QVERIFY(checkout);
        QTRY_VERIFY(child<QWidget>(checkout, QStringLiteral("cartRow_1")));
        // The label name repeats in every row, so the search starts at the row and not at the
        // page.
        QCOMPARE(labelText(child<QWidget>(checkout, QStringLiteral("cartRow_0")), QStringLiteral("quantity")),
                 QStringLiteral(" (1 Rooms)"));
        QVERIFY(!testenv::screenshot(m_window.get(), QStringLiteral("booking_checkout")).isEmpty());

        click(child<QWidget>(checkout, QStringLiteral("cartRow_0")), QStringLiteral("remove"));
        // Rows are numbered by position. After the first is removed the second moves up to
        // cartRow_0 and cartRow_1 disappears, so both have to be checked to know which room is
        // left.
        QTRY_VERIFY(!child<QWidget>(checkout, QStringLiteral("cartRow_1")));
        QTRY_COMPARE(labelText(child<QWidget>(checkout, QStringLiteral("cartRow_0")), QStringLiteral("roomName")),
                     QStringLiteral("Superior Suite"));

        click(checkout, QStringLiteral("makePayment"));
        auto *payment = qobject_cast<MakePayment *>(checkout->successor());
        QVERIFY(payment);
        // The checkout's title bar stays above the payment screen's own.
        const auto titles = [checkout] {
            // The map sorts by vertical position, so the titles read from top to bottom whatever
            // order the widgets were created in.
            QMap<int, QString> byTop;
            for (QLabel *l : checkout->findChildren<QLabel *>(QStringLiteral("title")))
                if (l->isVisibleTo(checkout))
                    byTop.insert(l->mapTo(checkout, QPoint()).y(), l->text());
            return byTop.values();
        };
        QTRY_COMPARE(titles(), QStringList({"Check out", "Make payment"}));
        QTRY_VERIFY(child<QWidget>(payment, QStringLiteral("payment_Cash")));
        QVERIFY(!testenv::screenshot(m_window.get(), QStringLiteral("booking_payment")).isEmpty());

        // Two quick taps on "Cash": one booking.
        m_central.on(QStringLiteral("ADD_BOOKING"), Reply::json(Json::object()).after(std::chrono::milliseconds(300)));
        // Listens before the first click, so the message that follows the booking cannot be
        // missed.
        testenv::BusRecorder homeBus(*Globals::app().homeStreamController);
        // Looked up once, so both clicks go to the same button; the loader that takes its place is
        // only awaited after them.
        QWidget *cash = child<QWidget>(payment, QStringLiteral("payment_Cash"));
        QTest::mouseClick(cash, Qt::LeftButton, {}, cash->rect().center());
        QTest::mouseClick(cash, Qt::LeftButton, {}, cash->rect().center());
        QVERIFY(payment->state().isLoading());
        QTRY_VERIFY(child<QWidget>(payment, QStringLiteral("loader")));
        QVERIFY(m_central.waitForRequests(QStringLiteral("ADD_BOOKING")));
        QTRY_VERIFY(homeBus.messages.contains(QStringLiteral("action=RELOAD_BOOKINGS")));
        // The list comes back once the booking has ended, and the count below is taken after that,
        // when a second request would have had its chance.
        QTRY_VERIFY(child<QWidget>(payment, QStringLiteral("payment_Cash")));
        QCOMPARE(m_central.count(QStringLiteral("ADD_BOOKING")), 1);
        const Json data = m_central.received(QStringLiteral("ADD_BOOKING")).first().json["data"];
        // r1 was removed at the checkout, so the only row left is r2.
        QCOMPARE(int(data.size()), 1);
        QCOMPARE(json::asText(data.at(0), "room_id"), QStringLiteral("r2"));

        // The card form replaces the list; its back arrow leaves it on view.
        click(payment, QStringLiteral("addNewCard"));
        // Searched by type alone, as no name is given.
        QTRY_VERIFY(child<AddNewCardScreen>(payment, QString()));
        QVERIFY(lineEdit(payment, QStringLiteral("field_CVV")));
        QVERIFY(enterAddsNoLine(payment, QStringLiteral("field_Card Number")));
        QVERIFY(enterAddsNoLine(payment, QStringLiteral("field_CVV")));
        QVERIFY(!testenv::screenshot(m_window.get(), QStringLiteral("booking_add_card")).isEmpty());
        click(payment, QStringLiteral("titleBack"));
        // The arrow must have no effect, and that can only be seen after giving a possible change
        // some time to happen.
        testenv::nothingMoreWithin(100);
        QVERIFY(child<AddNewCardScreen>(payment, QString()));
        QCOMPARE(m_central.count(QStringLiteral("ADD_BOOKING")), 1);
    }
};

// Written out instead of using QTEST_MAIN because the program may have to start itself again under
// a virtual display first. That has to come before QApplication, which needs a display to connect
// to. A result of 0 or more is the exit code of that inner run and ends the outer process; a
// negative one means the tests run here.
int main(int argc, char **argv)
{
    if (const int outer = testenv::rerunUnderXvfb(argc, argv, 280000); outer >= 0)
        return outer;
    QApplication app(argc, argv);
    TestBookingRoadView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_booking_road_view.moc"
