#pragma once
// TTSStream: an audio output the voice can write into in place of a sound
// device, for an application that takes the audio itself. The speak
// control never creates one (its Destination refuses every value); the 5.1
// back-end makes one when its engine entry asks for its own stream.
//
// States: 0 closed, 1 started, 2 receiving, 3 stopped. Writes outside
// receiving are dropped. A writer that has queued more than the capacity
// (half a second of audio) is held until the taker takes some, at most 4 s.

#include "ownaudiostream.h"
#include "sapi51voice.h"

namespace vocalith {

using qelcom::HRESULT;
using qelcom::ULONG;
using qelspeech::WAVEFORMATEX;

class TTSStream : public OwnAudioStream<qelspeech::ISpStreamFormat> {
public:
    enum State : uint32_t { Closed = 0, Started = 1, Receiving = 2, Stopped = 3 };

    explicit TTSStream(qelcom::Module* module = nullptr);
    ~TTSStream() override;

    // ISpStreamFormat
    HRESULT GetFormat(qelcom::GUID* formatId, WAVEFORMATEX** format) override;
    // IStream: only Write (and the base's zero Seek).
    HRESULT Read(void* data, ULONG size, ULONG* read) override;
    HRESULT Write(const void* data, ULONG size, ULONG* written) override;

    // What the back-end calls. A PCM format is used as given, with half a
    // second of it as the capacity; any other becomes 8 kHz 16-bit mono.
    void SetFormat(const WAVEFORMATEX* format);
    void MarkStarted();
    void Stop();
    void Pause();
    // In the receiving state: waits up to ten slices of 50 ms for the taker,
    // running the thread's events between slices. Returns 0, or -1 when the
    // application is quitting.
    int WaitDrained();

    // The taker's side: up to maxSize queued bytes, oldest first; wakes a
    // held writer or a drain wait.
    qint64 TakeAudio(char* data, qint64 maxSize);
    State state() const;
    qint64 queuedBytes() const;
    qint64 capacity() const;
    bool writerHeld() const;

private:
    State m_state = Closed;
    WAVEFORMATEX m_format{};
    qint64 m_queued = 0;
    qint64 m_capacity = 8000;
    bool m_writerHeld = false;
};

}  // namespace vocalith
