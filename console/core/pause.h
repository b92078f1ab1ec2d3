#pragma once
#include <cstdint>

namespace qel {

constexpr int32_t kWaitTimeout = 258;   // the pause ran its full length
constexpr int32_t kWaitAbandoned = -1;  // the application is quitting

// Waits ms milliseconds on the tick counter while the console's events keep
// being handled (handlers may pause again; the inner pause returns first).
// -1 waits without limit; any other negative duration returns at once. Every
// pause ends as soon as the application is quitting (quitApplication() or
// any exit of Qt's main loop). A handler must check that its window is still
// loaded when Pause returns.
int32_t Pause(int32_t ms);

// True once the application has begun to quit; every Pause returns at once.
bool applicationQuitting();
// Marks the application as quitting and leaves every running event loop.
void quitApplication();
// For tests that quit and go on: forgets that the application was quitting.
// Call it outside the main loop; it may run the loop for a moment.
void clearApplicationQuitting();

}  // namespace qel
