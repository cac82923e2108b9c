#pragma once
// The selection of a row of tabs, shared by a tab bar and the page view under it; the page that shows both
// owns it. UI thread only.
//
// It notifies (changed()) the way page code expects of a tab controller: an animated change (animateTo, what a
// tap on a tab does) notifies once when it starts, with the new index already set and indexIsChanging() true,
// and once more when its animation ends; a change without animation (setIndex) notifies once. Choosing the
// tab that is already current does nothing. A new animated change while one runs ends the running one first
// (its closing notification comes right after the new start's).
//
// TabListener is the rule pages hang on it to act once per tap: it acts when a notification finds the index
// it saw at the previous one and the controller at rest, i.e. at the end of an animated change (not at the
// close of one that a newer tap cut short), and only records an unanimated change.

#include <QObject>
#include <QVariantAnimation>

#include <functional>

class BKTabController : public QObject {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 300;

    // length at least 1; initialIndex is clamped into range.
    explicit BKTabController(int length, int initialIndex = 0, QObject *parent = nullptr);

    int length() const { return m_length; }
    int index() const { return m_index; }
    int previousIndex() const { return m_previousIndex; }
    bool indexIsChanging() const { return m_changing > 0; }
    // 0..1 while a change animates from previousIndex() to index(); 1 at rest.
    double animationProgress() const { return m_progress; }

    // Out-of-range values and the current index are ignored.
    void animateTo(int value);
    void setIndex(int value);

    void setAnimationDuration(int ms) { m_durationMs = ms; }

Q_SIGNALS:
    void changed();
    void progressChanged(double progress);

private:
    void finishAnimation();

    int m_length;
    int m_index;
    int m_previousIndex;
    int m_changing = 0;
    int m_durationMs = kAnimationMs;
    double m_progress = 1.0;
    QVariantAnimation *m_animation = nullptr;
};

// Runs action(index) for each notification of controller, at rest, whose index equals the one seen at the
// previous notification (0 before the first), then records the index. Lives as a child of controller.
class TabListener : public QObject {
    Q_OBJECT
public:
    TabListener(BKTabController *controller, std::function<void(int index)> action);
    int lastTabIndex() const { return m_lastTabIndex; }

private:
    std::function<void(int)> m_action;
    int m_lastTabIndex = 0;
};

