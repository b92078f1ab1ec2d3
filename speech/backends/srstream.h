#pragma once
// SRStream: an audio input the recognizer can read in place of a sound
// device, for an application that supplies the audio itself. The listen
// control never creates one (its Source refuses every value); the 5.1
// back-end makes one when its engine entry asks for its own stream.
//
// States: 0 closed, 3 run (1 and 2 close it). A read in the run state waits
// for the supplier, up to 4 s at a time, until it is filled or the state
// changes; in any other state it returns at once with nothing.

#include "ownaudiostream.h"
#include "sapi51voice.h"

#include <optional>

namespace vocalith {

using qelcom::HRESULT;
using qelcom::ULONG;
using qelspeech::WAVEFORMATEX;

class SRStream : public OwnAudioStream<qelspeech::ISpAudio> {
public:
    struct Status {
        ULONG freeBufferSpace = 4000;
        ULONG nonBlockingIO = 0;  // queued bytes
        qelspeech::SPAUDIOSTATE state = qelspeech::SPAS_CLOSED;
        uint64_t currentSeekPosition = 0;  // bytes read
        uint64_t currentDevicePosition = 0;
    };

    explicit SRStream(qelcom::Module* module = nullptr);
    ~SRStream() override;

    // ISpAudio
    HRESULT GetFormat(qelcom::GUID* formatId, WAVEFORMATEX** format) override;
    HRESULT SetState(qelspeech::SPAUDIOSTATE state, qelspeech::ULONGLONG reserved) override;
    HRESULT SetFormat(const qelcom::GUID& formatId, const WAVEFORMATEX* format) override;
    // IStream: Read (and the base's zero Seek).
    HRESULT Read(void* data, ULONG size, ULONG* read) override;
    HRESULT Write(const void* data, ULONG size, ULONG* written) override;

    HRESULT GetStatus(Status* status) const;

    // What the back-end calls before binding the stream: the format the
    // supplier delivers (null: none, GetFormat then refuses).
    void UseFormat(const WAVEFORMATEX* format);
    // The supplier's side: queues a copy and wakes a waiting reader.
    void SupplyAudio(const char* data, qint64 size);

private:
    void empty();  // under m_mutex

    qelspeech::SPAUDIOSTATE m_state = qelspeech::SPAS_CLOSED;
    std::optional<WAVEFORMATEX> m_format;
    uint32_t m_queued = 0;
    uint32_t m_position = 0;
};

}  // namespace vocalith
