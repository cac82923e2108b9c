#pragma once
// The app library's entry: prepares the window, runs the push start-up step and starts the root view.

namespace platform {
class ServiceRegistry;
}
class MyApp;

int appMain(platform::ServiceRegistry *registry);
void appStop();

// The running root view (null before appMain and after appStop).
MyApp *appRootView();
