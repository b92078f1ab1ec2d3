#pragma once
// What the two own audio streams share: a queue of audio buffers with its
// lock and its wake-up event, and the stream members neither of them has
// (the queue can only be read or written through, never seeked or copied).

#include "object.h"
#include "persist.h"

#include <QByteArray>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

namespace vocalith {

template <class Face>
class OwnAudioStream : public qelcom::Object<Face, qelcom::IStream> {
public:
    using HRESULT = qelcom::HRESULT;

    explicit OwnAudioStream(qelcom::Module* module)
        : qelcom::Object<Face, qelcom::IStream>(module) {}

    // Only a zero move from the current position; the position is always 0.
    HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override {
        if (move != 0 || origin != qelcom::STREAM_SEEK_CUR) return qelcom::E_INVALIDARG;
        if (!newPosition) return qelcom::E_POINTER;
        std::lock_guard lock(m_mutex);
        *newPosition = 0;
        return qelcom::S_OK;
    }
    HRESULT SetSize(uint64_t) override { return qelcom::STG_E_ACCESSDENIED; }
    HRESULT CopyTo(qelcom::IStream*, uint64_t, uint64_t*, uint64_t*) override {
        return qelcom::E_NOTIMPL;
    }
    HRESULT Commit(uint32_t) override { return qelcom::E_NOTIMPL; }
    HRESULT Revert() override { return qelcom::E_NOTIMPL; }
    HRESULT LockRegion(uint64_t, uint64_t, uint32_t) override { return qelcom::E_NOTIMPL; }
    HRESULT UnlockRegion(uint64_t, uint64_t, uint32_t) override { return qelcom::E_NOTIMPL; }
    HRESULT Stat(qelcom::STATSTG*, uint32_t) override { return qelcom::E_NOTIMPL; }
    HRESULT Clone(qelcom::IStream**) override { return qelcom::E_NOTIMPL; }

protected:
    // Under m_mutex: wakes whoever waits on the event.
    void signal() {
        m_signalled = true;
        m_event.notify_all();
    }
    // Under m_mutex: copies up to maxSize queued bytes, oldest first, and
    // drops the buffers used up. The callers keep their own counters.
    qint64 takeQueued(char* data, qint64 maxSize) {
        qint64 taken = 0;
        while (taken < maxSize && !m_queue.empty()) {
            const QByteArray& head = m_queue.front();
            const qint64 n = std::min<qint64>(maxSize - taken, head.size() - m_headOffset);
            std::memcpy(data + taken, head.constData() + m_headOffset, size_t(n));
            taken += n;
            m_headOffset += n;
            if (m_headOffset == head.size()) {
                m_queue.pop_front();
                m_headOffset = 0;
            }
        }
        return taken;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_event;
    bool m_signalled = false;
    std::deque<QByteArray> m_queue;
    qint64 m_headOffset = 0;  // bytes of the oldest buffer already taken
};

}  // namespace vocalith
