#pragma once
// The hub's call windows: one per call, keyed by the call's uuid, in the order they were opened (a later one
// is drawn above an earlier one). A window is full screen (maximised) or a 200 x 200 miniature at its own
// position that the user can drag. This is the record and its layout rules; the hub's view only places the
// contents where these say.

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

class CallScreenWidget;
class SipModel;

namespace sip {
class Call;
}

// One call window.
struct CallScreen {
    QPointer<CallScreenWidget> widget; // the window content; owned by CallWindows
    QPointer<sip::Call> call;          // the call it shows (a managed transfer links to it)
    bool maximised = true;
    QPointF position;                  // top-left corner of the miniature
};

class CallWindows {
public:
    static constexpr qreal kMiniatureSize = 200;

    CallWindows() = default;
    ~CallWindows();
    CallWindows(const CallWindows &) = delete;
    CallWindows &operator=(const CallWindows &) = delete;

    enum class Opened { New, Updated };
    // The window of a call: a new maximised one at (0, 0) with its CallScreenWidget when none is under the
    // uuid. A call announced again keeps its window (clock, streams, size and place stay): at most one
    // window per call. Only another call under the same uuid replaces the window.
    Opened open(const QString &uuid, QPointer<sip::Call> call, bool autoAnswer, std::shared_ptr<SipModel> account);
    // A new maximised window at (0, 0) with the given content; one already under the uuid is replaced (its
    // content deleted).
    void add(const QString &uuid, CallScreenWidget *widget, QPointer<sip::Call> call);
    // Removes the window and deletes its content; false when there was none.
    bool remove(const QString &uuid);
    void clear();

    bool contains(const QString &uuid) const { return find(uuid) != nullptr; }
    const CallScreen *find(const QString &uuid) const;
    QStringList uuids() const;
    int size() const { return int(m_windows.size()); }
    bool isEmpty() const { return m_windows.isEmpty(); }

    // Makes the window a miniature and lays every window out again for a program window of the given
    // width: the first at the top-right corner, each next one 200 to the left of the one before, a window
    // that would start left of 0 beginning a new row 200 further down at the right edge. Dragged positions
    // are lost. False when there is no such window.
    bool minimise(const QString &uuid, int windowWidth);
    // Full screen again, at (0, 0). False when there is no such window.
    bool maximise(const QString &uuid);
    // A miniature without moving it (a managed transfer starts). False when there is no such window.
    bool shrinkInPlace(const QString &uuid);
    // Moves a miniature by a drag's delta; a full-screen window does not move.
    bool dragBy(const QString &uuid, const QPointF &delta);

    // Where the window is drawn in a program window of this size.
    QRectF geometry(const QString &uuid, const QSize &windowSize) const;

private:
    CallScreen *findMutable(const QString &uuid);
    static void setMaximised(CallScreen &screen, bool maximised);

    QList<QPair<QString, CallScreen>> m_windows;
};
