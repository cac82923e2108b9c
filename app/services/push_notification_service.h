#pragma once
// Push messages: registration of this install with the push service, the message that launched the program,
// and the routing of every message received while the program runs. Join and chat notices go onto the buses;
// an incoming-call message for the phone service goes to the platform's incoming-call display, and the
// central service is told once the call was shown.
//
// This desktop has no push service and no incoming-call display of its own (see platform/push.h and
// platform/incoming_call_display.h): start-up succeeds without a token or launch message, and the display
// refuses every call, so an incoming-call message stops there. Nothing here ever fails the start-up chain.

#include <platform/push.h>

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

class FirebaseStubInitializer {
public:
    static QCoro::Task<void> init();
};

class PushNotificationService {
public:
    // The shared instance (made at first use).
    static PushNotificationService &instance();

    // Initialises the push service, turns a token into this install's push device record, asks for the
    // permission and, when granted, subscribes to the messages received while the program runs. Every
    // failure ends it quietly.
    static QCoro::Task<void> registerNotification();
    // Reads the message whose tap launched the program (only counted). Never throws.
    static QCoro::Task<void> checkForInitialMessage();
    // The id of the push device record on this platform: "mock-device-id".
    static QCoro::Task<QString> getId();

    // Routes one received message by its data map (join, disjoin, then "service").
    static void commonMessageHandler(const platform::PushMessage &message);
    // The phone-service work of one message ("INCOMING_CALL", "INCOMING_CALL_EVENT", "CALLKEEP_EVENT"),
    // started on a later turn of the event loop; returns at once.
    static void handleMyPhoneService(const QVariantMap &data, const QVariant &action);

    // The set-up options handed to the incoming-call display before its first use.
    static QVariantMap callKeepSetupOptions();

    // Whether the incoming-call display was set up in this process; tests start over with resetForTests().
    bool displaySetUp() const { return m_displaySetUp; }
    void resetForTests() { m_displaySetUp = false; }

private:
    PushNotificationService() = default;
    static QCoro::Task<void> myPhoneServiceWork(QVariantMap data, QString action);
    static QCoro::Task<void> incomingCall(QVariantMap data);

    bool m_displaySetUp = false;
};
