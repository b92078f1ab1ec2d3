#pragma once
// A time limit on a call that used to run without end: when the watchdog is
// still alive after the limit, it names the call and ends the test program
// as failed, rather than leaving it to hang.

#include <QByteArray>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace qel::test {

class Watchdog {
public:
    Watchdog(const QByteArray& what, int seconds)
        : m_thread([this, what, seconds] {
              std::unique_lock lock(m_mutex);
              if (m_cond.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_done; }))
                  return;
              std::fprintf(stderr, "FAIL! %s did not return within %d s\n", what.constData(),
                           seconds);
              std::fflush(stderr);
              std::_Exit(1);
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_cond.notify_all();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_done = false;
    std::thread m_thread;  // last: starts once the rest is made
};

}  // namespace qel::test
