#pragma once
// The program's lifecycle as a desktop sees it. On a desktop the user keeps the window open beside other
// programs, so focus going to another program is no pause: the program is paused while its window is
// minimised or hidden, or while the session is locked (where the desktop tells); it resumes when none of
// these holds any more. Only these two changes are reported, each once.

class DesktopLifecycle {
public:
    struct Facts {
        bool minimised = false;
        bool hidden = false;
        bool locked = false;
        bool operator==(const Facts &) const = default;
    };
    enum class Change { None, Paused, Resumed };

    // The desktop's facts now; the change they make, if any.
    Change update(Facts facts)
    {
        const bool wasPaused = paused();
        m_facts = facts;
        if (paused() == wasPaused)
            return Change::None;
        return paused() ? Change::Paused : Change::Resumed;
    }

    bool paused() const { return m_facts.minimised || m_facts.hidden || m_facts.locked; }
    Facts facts() const { return m_facts; }

private:
    Facts m_facts;
};
