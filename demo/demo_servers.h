#pragma once
// Everything the program needs to be tried on one machine, on loopback, built from the tests' own doubles:
// the central service (two demo users: the node's administrator and a plain user, and the pictures: the
// splash, the users' avatars), a PBX node (its API and its WebSocket link on 127.0.0.1:8180, one approved
// node with its extensions, users, call records, chat, type-ahead lists, logo, and the manager's channel
// list of the calls in progress, which hold, resume and mute act on), the SIP server of the tests
// (Kamailio, its own ports and folder) and two agents registered as extensions: 1002 echoes what it hears,
// 1004 declines and calls back.
//
//   DemoServers demo(DemoServers::Options{...});
//   if (!demo.start()) ... demo.error() ...
//   ... the program, pointed at demo.settingsFile(), signs in as demo.userName() / demo.password() ...
//   demo.stop();                               // also on destruction; stops Kamailio by its PID
//
// UI thread only (the doubles and the agent run on the caller's event loop). The doubles' CA lives in a
// temporary folder of this process: the program gets a copy of the bundle in the run folder.

#include "core/json_util.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace demo {

class AnsweringAgent;

class DemoServers : public QObject {
    Q_OBJECT
public:
    static constexpr int kAnsweringExtension = 1002;
    static constexpr int kFrontDeskExtension = 1003;
    static constexpr int kCallBackExtension = 1004;
    static constexpr int kUserExtension = 1001;
    // The node's records of calls of 1001, and the rows of one page of them.
    static constexpr int kCallRecords = 45;
    static constexpr int kRecordsPerPage = 20;

    struct Options {
        QString runDir;          // Kamailio's folder, the settings file, the CA bundle; made when missing
        QString kamailioScript;  // tests/peers/kamailio/kamailio-peer.sh
        int sipUdpPort = 28060;
        int sipWsPort = 28080;
        int sipWssPort = 28443;
        // How long after the link comes up "Front desk" writes.
        std::chrono::milliseconds chatPushDelay{60000};
        // How long after declining the call-back extension rings back.
        std::chrono::milliseconds callBackDelay{5000};
    };

    explicit DemoServers(Options options, QObject *parent = nullptr);
    ~DemoServers() override;

    // Starts everything, in order; false (with error()) when one part does not come up, and then what had
    // started is stopped again.
    bool start();
    void stop();
    QString error() const { return m_error; }

    // The node's administrator.
    QString userName() const { return m_user; }
    QString password() const { return m_password; }
    // A plain user of the node (no Users, no Logs).
    QString plainUserName() const { return m_plainUser; }
    QString plainUserPassword() const { return m_plainPassword; }
    // The program's settings (central and uploads addresses, the CA bundle, the STUN host) for
    // CORVANE_SETTINGS_FILE.
    QString settingsFile() const;
    QString caBundle() const;
    // The PID of the SIP server while it runs, else 0.
    qint64 sipServerPid() const;
    AnsweringAgent *agent() const { return m_agent.get(); }
    AnsweringAgent *callBackAgent() const { return m_callBack.get(); }
    // The node's manager: the channels of the calls in progress, as the node lists them.
    Json channelRows() const;
    // Chat messages the node has pushed ("NEW_MESSAGE_AVAILABLE").
    int chatPushes() const { return m_chatPushes; }

Q_SIGNALS:
    // The channel list changed (a call came or went, a park, a redirect).
    void channelsChanged();

private:
    struct Doubles;
    bool startSipServer();
    void stopSipServer();
    bool runScript(const QString &action, QString *output = nullptr);
    void scriptDoubles();
    void scriptRecords();
    void scriptChat();
    void scriptPictures();
    void pushPresence();
    void pushChannels();
    void pushChat();
    void onLinkFrame(int index);
    QCoro::Task<bool> startAgent(AnsweringAgent &agent, int extension, const QString &name);

    Options m_options;
    QString m_user = QStringLiteral("demo");
    QString m_password;
    QString m_plainUser = QStringLiteral("guest");
    QString m_plainPassword;
    int m_chatPushes = 0;
    bool m_chatPushed = false;
    QString m_error;
    std::unique_ptr<Doubles> m_doubles;
    std::unique_ptr<AnsweringAgent> m_agent;
    std::unique_ptr<AnsweringAgent> m_callBack;
    bool m_sipServerStarted = false;
};

} // namespace demo
