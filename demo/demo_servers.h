#pragma once
// Everything the program needs to be tried on one machine, on loopback, built from the tests' own doubles:
// the central service (one demo user), a PBX node (its API and its WebSocket link on 127.0.0.1:8180, one
// approved node with a few extensions), the SIP server of the tests (Kamailio, its own ports and folder)
// and an answering agent registered as one of the extensions.
//
//   DemoServers demo(DemoServers::Options{...});
//   if (!demo.start()) ... demo.error() ...
//   ... the program, pointed at demo.settingsFile(), signs in as demo.userName() / demo.password() ...
//   demo.stop();                               // also on destruction; stops Kamailio by its PID
//
// UI thread only (the doubles and the agent run on the caller's event loop). The doubles' CA lives in a
// temporary folder of this process: the program gets a copy of the bundle in the run folder.

#include <QObject>
#include <QString>

#include <memory>

namespace demo {

class AnsweringAgent;

class DemoServers : public QObject {
    Q_OBJECT
public:
    static constexpr int kAnsweringExtension = 1002;
    static constexpr int kUserExtension = 1001;

    struct Options {
        QString runDir;          // Kamailio's folder, the settings file, the CA bundle; made when missing
        QString kamailioScript;  // tests/peers/kamailio/kamailio-peer.sh
        int sipUdpPort = 28060;
        int sipWsPort = 28080;
        int sipWssPort = 28443;
    };

    explicit DemoServers(Options options, QObject *parent = nullptr);
    ~DemoServers() override;

    // Starts everything, in order; false (with error()) when one part does not come up, and then what had
    // started is stopped again.
    bool start();
    void stop();
    QString error() const { return m_error; }

    QString userName() const { return m_user; }
    QString password() const { return m_password; }
    // The program's settings (central and uploads addresses, the CA bundle, the STUN host) for
    // CORVANE_SETTINGS_FILE.
    QString settingsFile() const;
    QString caBundle() const;
    // The PID of the SIP server while it runs, else 0.
    qint64 sipServerPid() const;
    AnsweringAgent *agent() const { return m_agent.get(); }

private:
    struct Doubles;
    bool startSipServer();
    void stopSipServer();
    bool runScript(const QString &action, QString *output = nullptr);
    void scriptDoubles();
    void pushPresence();

    Options m_options;
    QString m_user = QStringLiteral("demo");
    QString m_password;
    QString m_error;
    std::unique_ptr<Doubles> m_doubles;
    std::unique_ptr<AnsweringAgent> m_agent;
    bool m_sipServerStarted = false;
};

} // namespace demo
