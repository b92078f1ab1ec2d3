/*
 * Feeds audio that an application supplies to the recognizer as its input stream. SupplyAudio
 * queues copies and signals under m_mutex, Read drains the queue while the state is run and waits
 * for more, and SetState switches between run and closed, waking a blocked reader.
 */
#include "srstream.h"

#include <chrono>
#include <cstring>

namespace vocalith {

using namespace qelcom;
using namespace qelspeech;

SRStream::SRStream(Module* module) : OwnAudioStream(module) {}

SRStream::~SRStream() = default;

HRESULT SRStream::GetFormat(GUID* formatId, WAVEFORMATEX** format) {
    std::lock_guard lock(m_mutex);
    // No format set through UseFormat, or no out pointer, gives E_NOTIMPL.
    if (!m_format || !format) return E_NOTIMPL;
    *format = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
    if (!*format) return E_OUTOFMEMORY;
    **format = *m_format;
    if (formatId) *formatId = SPDFID_WaveFormatEx;
    return S_OK;
}

HRESULT SRStream::SetState(SPAUDIOSTATE state, ULONGLONG) {
    std::lock_guard lock(m_mutex);
    switch (state) {
        case SPAS_RUN:
            // Entering run drops audio queued earlier.
            empty();
            m_state = SPAS_RUN;
            break;
        case SPAS_CLOSED:
            empty();
            m_state = SPAS_CLOSED;
            signal();
            break;
        case SPAS_STOP:
        // Stop and pause close the stream without dropping the queue; the signal lets a blocked
        // Read see the change and return.
        case SPAS_PAUSE:
            m_state = SPAS_CLOSED;
            signal();
            break;
        default:
            break;
    }
    return S_OK;
}

HRESULT SRStream::SetFormat(const GUID&, const WAVEFORMATEX*) {
    return E_NOTIMPL;
}

HRESULT SRStream::Read(void* data, ULONG size, ULONG* read) {
    ULONG copied = 0;
    // Size zero with null data is accepted and reads nothing.
    if (size > 0 && !data) return STG_E_INVALIDPOINTER;
    std::unique_lock lock(m_mutex);
    while (copied < size && m_state == SPAS_RUN) {
        if (m_queue.empty()) {
            m_signalled = false;
            // The flag is cleared first so only a new signal ends the wait early; after a 4 s
            // timeout the loop rechecks the state and the queue.
            m_event.wait_for(lock, std::chrono::milliseconds(4000), [this] { return m_signalled; });
            continue;
        }
        copied += ULONG(takeQueued(static_cast<char*>(data) + copied, size - copied));
    }
    m_queued -= copied;
    m_position += copied;
    if (read) *read = copied;
    return S_OK;
}

HRESULT SRStream::Write(const void*, ULONG, ULONG*) {
    return STG_E_ACCESSDENIED;
}

HRESULT SRStream::GetStatus(Status* status) const {
    if (!status) return E_POINTER;
    std::lock_guard lock(m_mutex);
    *status = Status{};
    status->nonBlockingIO = m_queued;
    status->state = m_state;
    status->currentSeekPosition = m_position;
    return S_OK;
}

void SRStream::UseFormat(const WAVEFORMATEX* format) {
    std::lock_guard lock(m_mutex);
    if (format)
        m_format = *format;
    else
        m_format.reset();
}

void SRStream::SupplyAudio(const char* data, qint64 size) {
    if (!data || size <= 0) return;
    std::lock_guard lock(m_mutex);
    m_queue.emplace_back(data, qsizetype(size));
    m_queued += uint32_t(size);
    signal();
}

void SRStream::empty() {
    m_queue.clear();
    m_headOffset = 0;
    m_queued = 0;
}

}  // namespace vocalith
