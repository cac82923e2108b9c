/*
 * Turns pages on a timer: a tick picks the next page and moves the scroller, whose page report
 * returns through pageChanged, which updates the current page and starts the timer afresh.
 */
#include "kit/components/carousels/carousel_state.h"

namespace kit {

CarouselState::CarouselState(Clock &clock, int itemCount, int initialPage, bool autoPlay, CarouselTiming timing)
    : m_scroller(clock, initialPage), m_autoPlayTimer(clock), m_itemCount(itemCount),
      m_currentPage(0), m_autoPlay(autoPlay), m_timing(timing)
{
    m_scroller.onPageChanged = [this](int page) { pageChanged(page); };
}

void CarouselState::firstFrameShown()
{
    if (m_autoPlay)
        startAutoPlay();
}

void CarouselState::startAutoPlay()
{
    if (m_itemCount < 2)
        return;
    m_autoPlayTimer.start(m_timing.autoPlayIntervalMs, true, [this] { tick(); });
}

void CarouselState::tick()
{
    if (!m_attached)
        return;
    int next = m_currentPage + 1;
    if (next < m_itemCount) {
        m_scroller.animateTo(next, m_timing.animationDurationMs, easeInOutCurve());
    } else {
        next = 0;
        m_scroller.jumpTo(0);
    }
    m_currentPage = next;
}

void CarouselState::pageChanged(int page)
{
    // Pages run on past the last item: with 5 items, page 7 gives 7 % 5 = item 2. No items gives 0
    // instead of a division by zero.
    m_currentPage = m_itemCount > 0 ? page % m_itemCount : 0;
    if (onPageChanged)
        onPageChanged(m_currentPage);
    if (m_autoPlay)
        startAutoPlay();
}

} // namespace kit
