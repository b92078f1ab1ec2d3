#pragma once
#include <QObject>

namespace qel {

// Marks a nested event loop that a handler waits in (a pause, a modal window
// or message box). Handlers of any window run inside it, and one of them may
// unload the window whose handler is waiting; that object must outlive the
// wait.
class NestedWait {
public:
    NestedWait();
    ~NestedWait();
    NestedWait(const NestedWait&) = delete;
    NestedWait& operator=(const NestedWait&) = delete;
};

// Whether a handler is waiting in a nested event loop.
bool insideNestedWait();

// Deletes the object once no handler waits any more (deleteLater right away
// when none does), so that a handler still on the stack never finds it gone.
void deleteAfterWaits(QObject* object);

}  // namespace qel
