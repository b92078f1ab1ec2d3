#pragma once
// Calls posted from any thread to the thread that created the notifier.
//
// The calls run from that thread's Qt event loop (a QObject living in the
// thread receives them as queued calls), in the order they were posted.
// A thread without a running Qt event loop receives nothing: its calls wait
// in its event queue and are dropped with the notifier.
//
// Nothing is called once clear() has returned or the notifier is destroyed,
// so the owner of an object can cut its notifications off and release it.

#include <functional>
#include <memory>

class QObject;

namespace qel::speech {

class ThreadNotifier {
public:
    ThreadNotifier();  // delivers to the calling thread
    ~ThreadNotifier();
    ThreadNotifier(const ThreadNotifier&) = delete;
    ThreadNotifier& operator=(const ThreadNotifier&) = delete;

    // Any thread; never waits for a call that is running. Does nothing
    // after clear().
    void post(std::function<void()> call);
    // Any thread. After it returns no call runs; a call running on the
    // owner's thread at that moment is waited for (unless clear() is called
    // from within it).
    void clear();
    bool isCleared() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

}  // namespace qel::speech
