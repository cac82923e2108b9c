#pragma once
// A private X server (Xvfb) for one test: the real program in a real window, screenshots, keyboard input.
#include <QProcess>
#include <QString>

namespace testenv {

class Xvfb {
public:
    ~Xvfb() { stop(); }
    // Starts on a free display; false when Xvfb is missing or does not come up.
    bool start(const QString &screen = QStringLiteral("1280x800x24"));
    void stop();
    QString display() const { return m_display; }
    // Runs an X client (xdotool, import...) against this display; returns its exit code.
    int run(const QString &program, const QStringList &args, QByteArray *output = nullptr, int timeoutMs = 15000) const;
    // Saves the whole screen as PNG.
    bool screenshot(const QString &path) const;

private:
    QProcess m_server;
    QString m_display;
};

// For test programs that need a real X display: the first run starts a private X server and runs this program
// again inside it, returning that run's exit code (1 when Xvfb or the run fails, or it outlasts timeoutMs;
// -1 waits without limit). Inside, it returns -1 and the caller goes on to run its tests.
int rerunUnderXvfb(int argc, char **argv, int timeoutMs);

// For the inner run: the whole display it runs on as <build>/screenshots/<name>.png, after settleMs. The
// settling time is a pause, not a wait for an event: the X server gives no sign that the last frame has
// reached it. Gives the path; empty when the picture could not be taken.
QString screenshotDisplay(const QString &name, int settleMs = 300);

} // namespace testenv
