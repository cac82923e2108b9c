#pragma once
// The one factory of the hub's pages: page index -> the screen shown in the hub's page area. Every screen
// that the hub shows is made here, by its constructor, from what the hub hands over; a later screen plugs in
// by filling its row of the table in home_pages.cpp. An index without a maker shows the empty area. The page
// numbers and the context are in widgets/hub_pages.h, where the screens read them.

#include "widgets/hub_pages.h"

#include <QString>

#include <functional>

class QWidget;

class HomePages : public HubPage {
public:
    using Maker = std::function<QWidget *(const HomePageContext &context)>;

    // The screen's class name for an index ("ExtensionsGridView"); empty for an index without a page.
    static QString pageName(int index);
    // Whether a screen is plugged in for the index.
    static bool hasMaker(int index);
    // The page for index, or null (no page, or its constructor threw: printed as "4075: ex= ...").
    static QWidget *make(int index, const HomePageContext &context);
    // Whether a page of this index made with context a would be made with the same constructor arguments
    // from context b. The hub keeps a page across builds only while this holds: the call records of another
    // extension, the users of another node or another conversation are a new page.
    static bool sameArguments(int index, const HomePageContext &a, const HomePageContext &b);

    // Fills the signed-in part of a context (its live readers, the extension pages' lists, the users list)
    // from the process-wide state.
    static void fillSignedIn(HomePageContext &context);

    // Replaces the maker of one index (an empty maker removes it). For screens that cannot be named in the
    // table, and for tests.
    static void setMaker(int index, Maker maker);

    HomePages() = delete;
};
