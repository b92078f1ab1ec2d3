#pragma once
// Where a voice's speech goes: a wave device or a WAV file, in the sink's
// own format. The voice writes from its output thread while its owner may
// bind, reformat or close the sink from another: sinks lock themselves.

#include "wavedevices.h"
#include "waveformat.h"
#include "wavfile.h"

#include <QString>
#include <memory>
#include <mutex>

namespace qel::speech {

// The device of a sink that is not a wave device.
inline constexpr int kNoWaveDevice = -2;

// Why an output could not take audio.
struct OutputError {
    QString text;
    // A device's recording that could not be opened or written: the file's
    // reason. (A file sink's own file is judged when it is closed.)
    qel::FileError recording = qel::FileError::None;
};

// Where a text goes, as its sink was when the text was queued.
struct SinkTarget {
    WaveFormat format;
    int device = kNoWaveDevice;
};

class AudioSink {
public:
    virtual ~AudioSink() = default;
    // What a text queued now is to be spoken in.
    virtual WaveFormat format() const = 0;
    // What a text queued now is to be spoken in, and on which device.
    virtual SinkTarget target() const { return {format(), kNoWaveDevice}; }
    // Plays or stores whole blocks of target's format, the target the text
    // was queued with: the output is in that format and on that device from
    // its first sample to its last whatever was asked since. False with a
    // reason in *error when the output cannot take them.
    virtual bool write(const char* data, qint64 size, const SinkTarget& target,
                       OutputError* error) = 0;
    // The voice has nothing more queued.
    virtual void idle() {}
    virtual bool isRealtime() const = 0;
};

// A wave device, opened at the first write and closed when the voice goes
// idle or close() is called; the next write opens it again, and so does a
// write for another device or in another format than the one open. check()
// tells beforehand whether an open would work.
class DeviceSink : public AudioSink {
public:
    explicit DeviceSink(int deviceId = kWaveMapper,
                        const WaveFormat& format = defaultOutputFormat());
    ~DeviceSink() override;

    int deviceId() const;
    // A new device or format applies from the next text queued; an
    // unchanged one changes nothing, not even while the device plays.
    void setDeviceId(int id);
    bool setFormat(const WaveFormat& format);
    bool isOpen() const;
    void close();
    // Whether the device could take audio now: open on it already, or an
    // open would work. False with a reason in *error.
    bool check(QString* error) const;

    WaveFormat format() const override;
    SinkTarget target() const override;
    bool write(const char* data, qint64 size, const SinkTarget& target,
               OutputError* error) override;
    void idle() override { close(); }
    bool isRealtime() const override;

private:
    // m_io is held through a write, which on a paced device lasts as long
    // as its audio: binding or reformatting takes only m_mutex, so it never
    // waits for the device to play.
    std::mutex m_io;
    mutable std::mutex m_mutex;
    int m_deviceId;
    WaveFormat m_format;
    WaveFormat m_openFormat;
    std::unique_ptr<WaveOutDevice> m_device;
    int m_openId = kWaveMapper;  // the device m_device is
    bool m_realtime = true;
};

// A WAV file, written as fast as the synthesizer goes; closed (sizes set)
// by close() or when the sink is destroyed.
class WavFileSink : public AudioSink {
public:
    bool open(const QString& path, const WaveFormat& format, QString* error = nullptr);
    // Why the last open failed because of the file.
    qel::FileError openError() const;
    // The file complete as it stands (sizes set), open for more.
    bool flush();
    // False when this or an earlier write failed: the file is not whole.
    bool close();
    QString path() const;
    // errno of the first write or close that failed, 0 when none did.
    int error() const;

    WaveFormat format() const override;
    // Refuses audio in another format than the file's.
    bool write(const char* data, qint64 size, const SinkTarget& target,
               OutputError* error) override;
    bool isRealtime() const override { return false; }

private:
    mutable std::mutex m_mutex;
    WavWriter m_writer;
    int m_error = 0;
};

}  // namespace qel::speech
