#pragma once
// The context the hub hands its pages and call windows, for tests that make a screen themselves: readers of
// the selection, the session and the lists the test sets up, the application's buses and image cache.

#include "home/home_pages.h"

namespace hometest {

inline HomePageContext hubContext()
{
    HomePageContext context;
    HomePages::fillSignedIn(context);
    return context;
}

} // namespace hometest
