#include "threadnotifier.h"

#include <QObject>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <mutex>

namespace qel::speech {

struct ThreadNotifier::Shared {
    // Held while a call runs: clear() waits for it. Recursive, so that a
    // call may clear its own notifier.
    std::recursive_mutex deliveryMutex;
    // Read by post() without the mutex: a poster must never wait for a call
    // that may itself be waiting for the poster.
    std::atomic<bool> active = true;
    // Guards the receiver; post() never waits for a running call.
    std::mutex postMutex;
    QObject* receiver = nullptr;
};

ThreadNotifier::ThreadNotifier() : m_shared(std::make_shared<Shared>()) {
    m_shared->receiver = new QObject;
}

ThreadNotifier::~ThreadNotifier() {
    clear();
    std::lock_guard lock(m_shared->postMutex);
    QObject* receiver = m_shared->receiver;
    m_shared->receiver = nullptr;
    // Queued calls die with their receiver; from another thread it must be
    // deleted by its own.
    if (receiver->thread() == QThread::currentThread()) {
        delete receiver;
    } else {
        receiver->deleteLater();
    }
}

void ThreadNotifier::post(std::function<void()> call) {
    std::lock_guard lock(m_shared->postMutex);
    if (!m_shared->receiver || !m_shared->active) return;
    std::weak_ptr<Shared> weak = m_shared;
    QMetaObject::invokeMethod(
        m_shared->receiver,
        [weak, call = std::move(call)] {
            const auto shared = weak.lock();
            if (!shared) return;
            std::lock_guard delivery(shared->deliveryMutex);
            if (shared->active) call();
        },
        Qt::QueuedConnection);
}

void ThreadNotifier::clear() {
    std::lock_guard delivery(m_shared->deliveryMutex);
    m_shared->active = false;
}

bool ThreadNotifier::isCleared() const {
    return !m_shared->active;
}

}  // namespace qel::speech
