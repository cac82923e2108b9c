// The user-agent double other tests rely on: it records what it is asked and replays scripted events.

#include "fake_user_agent.h"
#include "sip_test_util.h"

#include "testenv.h"

#include <QTest>

using namespace siptest;

class TestSipDouble : public QObject {
    Q_OBJECT
private slots:
    void recordsRequests();
    void scriptedIncomingCall();
};

void TestSipDouble::recordsRequests()
{
    sip::FakeUserAgent ua;
    Recorder rec;
    ua.addListener(&rec);
    sip::UserAgentSettings s;
    s.uri = QStringLiteral("1001@pbx.example");
    testenv::await(ua.start(s));
    // The second start is recorded like the first, but the transport list below still holds a
    // single CONNECTED.
    testenv::await(ua.start(s));
    QCOMPARE(ua.startedWith.size(), 2);
    QVERIFY(ua.startedWith.first() == s);
    QCOMPARE(rec.transport, QList<sip::TransportState>{sip::TransportState::CONNECTED});

    ua.registerSucceeds = true;
    ua.register_();
    QCOMPARE(ua.registerCount, 1);
    // The request is counted at once, while the registered state arrives later through the event
    // loop; hence false here and a wait on the next line.
    QVERIFY(!ua.isRegistered());
    QTRY_VERIFY(ua.isRegistered());
    QCOMPARE(rec.registrations.last().kind, sip::RegistrationStateKind::REGISTERED);

    sipdouble::FakeMediaEngine media;
    auto stream = testenv::await(media.getUserMedia({true, true}));
    auto c = testenv::await(ua.call(QStringLiteral("1002"), false, *stream));
    QVERIFY(c && *c);
    QCOMPARE(ua.placed.size(), 1);
    QCOMPARE(ua.placed[0].target, QStringLiteral("1002"));
    QCOMPARE(ua.placed[0].voiceOnly, false);
    QCOMPARE(ua.placed[0].stream, *stream);
    // Both states are already recorded when the awaited call() hands over the call, so no further
    // wait is needed.
    QCOMPARE(rec.names((*c)->id()), (QStringList{QStringLiteral("CALL_INITIATION"), QStringLiteral("CONNECTING")}));

    ua.failCalls = true;
    // The failure comes out of await() as an exception, not as a null call.
    QVERIFY_THROWS_EXCEPTION(sip::SipError, testenv::await(ua.call(QStringLiteral("1003"), true, nullptr)));
    // A scripted failure replaces the earlier success, and isRegistered() follows it.
    ua.emitRegistration(sip::RegistrationStateKind::REGISTRATION_FAILED, sip::RegistrationFailure::Certificate);
    QCOMPARE(rec.registrations.last().failure, sip::RegistrationFailure::Certificate);
    QVERIFY(!ua.isRegistered());
    // Counted although the agent is not registered at this point.
    ua.unregister();
    QCOMPARE(ua.unregisterCount, 1);
}

void TestSipDouble::scriptedIncomingCall()
{
    sip::FakeUserAgent ua;
    Recorder rec;
    ua.addListener(&rec);
    sip::FakeCall *call = ua.addIncomingCall(QStringLiteral("1002"), QStringLiteral("Bob"), true, QStringLiteral("abc"));
    // Adding the call records nothing by itself: the list compared at the end starts with this
    // PROGRESS.
    call->emitState(sip::CallStateKind::PROGRESS);
    QCOMPARE(call->state(), sip::CallStateKind::PROGRESS);
    QCOMPARE(call->direction(), QStringLiteral("INCOMING"));
    QCOMPARE(call->remoteIdentity(), QStringLiteral("1002"));
    QVERIFY(call->remoteHasVideo());
    testenv::await(call->answer(false, nullptr));
    QCOMPARE(call->answers, 1);
    QVERIFY(call->hold());
    QVERIFY(call->sendDtmf(QLatin1Char('7')));
    QVERIFY(call->refer(QStringLiteral("sip:1003@pbx.example")));
    call->muteVideo();
    call->hangup(sip::RejectCode::Decline);
    QCOMPARE(call->dtmf, QStringLiteral("7"));
    QCOMPARE(call->referTargets, QStringList{QStringLiteral("sip:1003@pbx.example")});
    QCOMPARE(call->muteLog, QStringList{QStringLiteral("mute:video")});
    QCOMPARE(call->hangups.size(), 1);
    // Each of these states is recorded before its method returns or its await ends, so the list is
    // complete without waiting. sendDtmf() leaves no state; the digit shows only in call->dtmf.
    QCOMPARE(rec.names(QStringLiteral("abc")),
             (QStringList{QStringLiteral("PROGRESS"), QStringLiteral("ACCEPTED"), QStringLiteral("HOLD:local"), QStringLiteral("REFER"),
                          QStringLiteral("MUTED"), QStringLiteral("ENDED")}));
    QCOMPARE(call->state(), sip::CallStateKind::ENDED);
    // An ended call leaves calls(), yet its pointer is still valid for the checks above.
    QVERIFY(ua.calls().isEmpty());
}

QTEST_GUILESS_MAIN(TestSipDouble)
#include "tst_sip_double.moc"
