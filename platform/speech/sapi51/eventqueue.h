#pragma once
// The event side of the stand-in's event sources (voice, recognition
// context): interest, the queue that GetEvents empties, and the notification
// callback, posted to the thread that made the queue. Events come from any
// thread; once the queue is destroyed no notification arrives.
//
// A queue may be given a limit: a producer that finds it full waits until
// the owner has taken events, so that a source faster than its owner (a
// voice writing a file) holds a bounded backlog instead of every event of
// its text. It does not wait while the owner itself waits on the source
// (OwnerWait), nor once the queue is cut off. Only an owner that is told of
// events is waited for: without a notification (an owner that polls, or
// one gone), the queue keeps the latest events up to the limit instead.

#include "sapi51voice.h"
#include "threadnotifier.h"

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace qelspeech {

class EventQueue {
public:
    // Fills in an event's parameter when it is taken, so that queued events
    // hold no memory or objects of the caller's.
    using Complete = std::function<void(SPEVENT&)>;

    // Notifications go to the calling thread; limit 0: no limit.
    explicit EventQueue(size_t limit = 0) : m_limit(limit) {}
    ~EventQueue() { cutOff(); }

    // Any thread: no notification is delivered after this returns (what an
    // owner does first as it goes, before its event producers stop), and
    // no producer waits any more.
    void cutOff() {
        m_notifier.clear();
        std::lock_guard lock(m_mutex);
        m_cut = true;
        m_room.notify_all();
    }

    // Held by the owner's calls that wait for the source (its end, a
    // synchronous text): the source goes on meanwhile, whatever it queues.
    class OwnerWait {
    public:
        explicit OwnerWait(EventQueue& queue) : m_queue(queue) {
            std::lock_guard lock(m_queue.m_mutex);
            ++m_queue.m_ownerWaiting;
            m_queue.m_room.notify_all();
        }
        ~OwnerWait() {
            std::lock_guard lock(m_queue.m_mutex);
            --m_queue.m_ownerWaiting;
        }
        OwnerWait(const OwnerWait&) = delete;
        OwnerWait& operator=(const OwnerWait&) = delete;

    private:
        EventQueue& m_queue;
    };

    HRESULT setCallback(SPNOTIFYCALLBACK callback, WPARAM wParam, LPARAM lParam) {
        std::lock_guard lock(m_mutex);
        m_callback = callback;
        m_callbackWParam = wParam;
        m_callbackLParam = lParam;
        // A producer waiting for an owner no longer told of events goes on.
        if (!callback) m_room.notify_all();
        return qelcom::S_OK;
    }
    HRESULT setInterest(ULONGLONG eventInterest, ULONGLONG queuedInterest) {
        if ((queuedInterest & ~eventInterest) != 0) return qelcom::E_INVALIDARG;
        std::lock_guard lock(m_mutex);
        m_eventInterest = eventInterest;
        m_queuedInterest = queuedInterest;
        return qelcom::S_OK;
    }
    bool interested(uint16_t eventId) const {
        std::lock_guard lock(m_mutex);
        return m_eventInterest & (ULONGLONG(1) << eventId);
    }
    HRESULT getEvents(ULONG count, SPEVENT* events, ULONG* fetched) {
        if (fetched) *fetched = 0;
        if (count && !events) return qelcom::E_POINTER;
        if (count > 1 && !fetched) return qelcom::E_POINTER;
        std::lock_guard lock(m_mutex);
        ULONG n = 0;
        for (; n < count && !m_queue.empty(); ++n) {
            Queued q = std::move(m_queue.front());
            m_queue.pop_front();
            if (q.complete) q.complete(q.event);
            events[n] = q.event;
        }
        if (n && m_queue.size() <= m_limit / 2) m_room.notify_all();
        if (fetched) *fetched = n;
        return n == count ? qelcom::S_OK : qelcom::S_FALSE;
    }
    // Any thread: queues the event when asked for and notifies; with the
    // queue full, waits for room first or drops the oldest (see above).
    void add(const SPEVENT& event, Complete complete = {}) {
        const ULONGLONG bit = ULONGLONG(1) << event.eEventId;
        std::unique_lock lock(m_mutex);
        if (!(m_eventInterest & bit)) return;
        if ((m_queuedInterest & bit) && m_limit && m_queue.size() >= m_limit && m_callback) {
            // The owner is told of what waits, so that it comes to take it.
            postNotify();
            // Taken down to half before going on: fewer wake-ups either side.
            m_room.wait(lock, [&] {
                return m_queue.size() <= m_limit / 2 || m_cut || m_ownerWaiting > 0 || !m_callback;
            });
        }
        if (m_queuedInterest & bit) {
            // No one is told to come for them: an owner that polls finds the latest.
            if (!m_callback && m_limit)
                while (m_queue.size() >= m_limit) m_queue.pop_front();
            m_queue.push_back({event, std::move(complete)});
        }
        postNotify();
    }

private:
    struct Queued {
        SPEVENT event;
        Complete complete;
    };

    // Under m_mutex.
    void postNotify() {
        if (!m_callback || m_notifyPending) return;
        m_notifyPending = true;
        m_notifier.post([this] { notify(); });
    }

    // On the creating thread; the notifier drops this once the queue goes.
    void notify() {
        SPNOTIFYCALLBACK callback;
        WPARAM wParam;
        LPARAM lParam;
        {
            std::lock_guard lock(m_mutex);
            m_notifyPending = false;
            callback = m_callback;
            wParam = m_callbackWParam;
            lParam = m_callbackLParam;
        }
        if (callback) callback(wParam, lParam);
    }

    mutable std::mutex m_mutex;
    SPNOTIFYCALLBACK m_callback = nullptr;
    WPARAM m_callbackWParam = 0;
    LPARAM m_callbackLParam = 0;
    ULONGLONG m_eventInterest = 0;
    ULONGLONG m_queuedInterest = 0;
    bool m_notifyPending = false;
    const size_t m_limit;
    size_t m_ownerWaiting = 0;
    bool m_cut = false;
    std::condition_variable m_room;
    std::deque<Queued> m_queue;
    qel::speech::ThreadNotifier m_notifier;
};

}  // namespace qelspeech
