#pragma once
// The auto-play of BKCarouselSlider without a window: which page is current, the periodic move timer and
// the moves it makes on the page scroller. BKCarouselSlider draws the scroller's position and feeds it the
// user's drags; tests drive the state and the scroller on a ManualClock.
//
// Auto-play starts after the first frame (firstFrameShown) and only with at least two items; every page
// change, by a swipe, a slide or a jump, restarts the timer, so the next automatic move comes a whole
// interval after the last change. From the last item the move is a jump to page 0, without a slide.

#include "kit/components/carousels/page_scroller.h"

#include <functional>

namespace kit {

struct CarouselTiming {
    int autoPlayIntervalMs = 3000;
    int animationDurationMs = 300;
};

class CarouselState {
public:
    CarouselState(Clock &clock, int itemCount, int initialPage = 0, bool autoPlay = true,
                  CarouselTiming timing = {});

    PageScroller &scroller() { return m_scroller; }
    int currentPage() const { return m_currentPage; }
    int itemCount() const { return m_itemCount; }
    // The item page k shows.
    int itemForPage(int page) const { return m_itemCount > 0 ? page % m_itemCount : 0; }
    bool autoPlayRunning() const { return m_autoPlayTimer.isActive(); }

    // The item count is read each time auto-play starts.
    void setItemCount(int count) { m_itemCount = count; }
    // Whether a page view shows the scroller; a tick while none does is skipped (the timer keeps running).
    void setAttached(bool attached) { m_attached = attached; }

    void firstFrameShown();
    // Told after the current page changed.
    std::function<void(int page)> onPageChanged;

private:
    void startAutoPlay();
    void tick();
    void pageChanged(int page);

    PageScroller m_scroller;
    Timer m_autoPlayTimer;
    int m_itemCount;
    int m_currentPage;
    bool m_autoPlay;
    bool m_attached = true;
    CarouselTiming m_timing;
};

} // namespace kit
