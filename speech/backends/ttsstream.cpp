/*
 * Queues the audio a voice writes so that a taker can pull it, with every method under one shared
 * mutex. The back-end calls MarkStarted, and the first Write after it moves the state to Receiving
 * and queues bytes. Pause or Stop make later writes be dropped, and Stop also signals. TakeAudio
 * removes bytes and signals, which releases a writer held over capacity or ends a WaitDrained.
 * SetFormat sets the capacity that the hold is measured against.
 */
#include "ttsstream.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <cstring>

namespace vocalith {

using namespace qelcom;

namespace {

WAVEFORMATEX defaultStreamFormat() {
    return qel::speech::pcmFormat(8000, 16, 1);
}

}  // namespace

TTSStream::TTSStream(Module* module) : OwnAudioStream(module), m_format(defaultStreamFormat()) {}

TTSStream::~TTSStream() = default;

HRESULT TTSStream::GetFormat(GUID* formatId, WAVEFORMATEX** format) {
    std::lock_guard lock(m_mutex);
    if (formatId) *formatId = qelspeech::SPDFID_WaveFormatEx;
    if (format) {
        *format = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
        if (!*format) return E_OUTOFMEMORY;
        **format = m_format;
    }
    return S_OK;
}

HRESULT TTSStream::Read(void*, ULONG, ULONG*) {
    return STG_E_ACCESSDENIED;
}

HRESULT TTSStream::Write(const void* data, ULONG size, ULONG* written) {
    std::unique_lock lock(m_mutex);
    // Only a write after MarkStarted enters Receiving; one in Closed or Stopped is dropped below.
    if (m_state == Started) m_state = Receiving;
    // Dropped data counts as written, so that a writer does not try again.
    if (written) *written = size;
    if (m_state != Receiving || size == 0) return S_OK;
    if (!data) return STG_E_INVALIDPOINTER;
    m_queue.emplace_back(static_cast<const char*>(data), qsizetype(size));
    m_queued += size;
    // Capacity is checked after queuing, so a held write's bytes are kept: with capacity 22050 and
    // 20000 queued, a 4000-byte write reaches 24000, then waits up to 4 s.
    if (m_queued > m_capacity) {
        m_writerHeld = true;
        // Cleared first so that a signal given before this write does not release the hold at
        // once.
        m_signalled = false;
        m_event.wait_for(lock, std::chrono::milliseconds(4000), [this] { return m_signalled; });
        m_writerHeld = false;
    }
    return S_OK;
}

void TTSStream::SetFormat(const WAVEFORMATEX* format) {
    std::lock_guard lock(m_mutex);
    if (format && format->formatTag == qel::speech::kWaveFormatPcm) {
        m_format = *format;
        // For 22050 Hz 16-bit mono, avgBytesPerSec is 44100, so the capacity is 22050.
        m_capacity = format->avgBytesPerSec / 2;
    } else {
        m_format = defaultStreamFormat();
        m_capacity = 8000;
    }
}

void TTSStream::MarkStarted() {
    std::lock_guard lock(m_mutex);
    m_state = Started;
}

void TTSStream::Stop() {
    std::lock_guard lock(m_mutex);
    m_state = Stopped;
    signal();
}

// Unlike Stop, this gives no signal: a held writer stays held until a take or its timeout.
void TTSStream::Pause() {
    std::lock_guard lock(m_mutex);
    m_state = Stopped;
}

int TTSStream::WaitDrained() {
    {
        std::lock_guard lock(m_mutex);
        // A stream in Started that got no data returns at once.
        if (m_state != Receiving) return 0;
        m_signalled = false;
    }
    for (int slice = 0; slice < 10; ++slice) {
        {
            std::unique_lock lock(m_mutex);
            if (m_event.wait_for(lock, std::chrono::milliseconds(50),
                                 [this] { return m_signalled; }))
                return 0;
        }
        if (QCoreApplication::closingDown()) return -1;
        // Events run only on the application's thread, between slices.
        if (QCoreApplication::instance() &&
            QThread::currentThread() == QCoreApplication::instance()->thread())
            QCoreApplication::processEvents();
    }
    // After ten slices (about 500 ms) with no take, 0 is returned, as on a drain.
    return 0;
}

qint64 TTSStream::TakeAudio(char* data, qint64 maxSize) {
    std::lock_guard lock(m_mutex);
    const qint64 taken = takeQueued(data, maxSize);
    m_queued -= taken;
    // An empty take signals nothing, so it releases no one.
    if (taken > 0) signal();
    return taken;
}

TTSStream::State TTSStream::state() const {
    std::lock_guard lock(m_mutex);
    return m_state;
}
qint64 TTSStream::queuedBytes() const {
    std::lock_guard lock(m_mutex);
    return m_queued;
}
qint64 TTSStream::capacity() const {
    std::lock_guard lock(m_mutex);
    return m_capacity;
}
bool TTSStream::writerHeld() const {
    std::lock_guard lock(m_mutex);
    return m_writerHeld;
}

}  // namespace vocalith
