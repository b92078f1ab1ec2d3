/*
 * Implements the two sinks a voice writes its audio into. DeviceSink keeps the chosen device and
 * format under m_mutex, and the open WaveOutDevice under both locks. write() holds m_io for the
 * whole playback but takes m_mutex only to look at or swap m_device, so setDeviceId, setFormat and
 * target() never wait for audio. Each write brings the SinkTarget its text was queued with, and an
 * open device of another id or format is closed and replaced. WavFileSink wraps a WavWriter under
 * one mutex and keeps the errno of its first failed write, flush or close.
 */
#include "audiosink.h"

#include <cerrno>

namespace qel::speech {

DeviceSink::DeviceSink(int deviceId, const WaveFormat& format)
    : m_deviceId(deviceId), m_format(format) {}

// The device is released through close(), so it is shut under m_io like any other close.
DeviceSink::~DeviceSink() {
    close();
}

int DeviceSink::deviceId() const {
    std::lock_guard lock(m_mutex);
    return m_deviceId;
}

void DeviceSink::setDeviceId(int id) {
    std::lock_guard lock(m_mutex);
    m_deviceId = id;
}

// An unsupported format is refused and the old one stays. A new one reaches only texts queued
// afterward, through target().
bool DeviceSink::setFormat(const WaveFormat& format) {
    if (!isSupportedPcm(format)) return false;
    std::lock_guard lock(m_mutex);
    m_format = format;
    return true;
}

bool DeviceSink::isOpen() const {
    std::lock_guard lock(m_mutex);
    return m_device && m_device->isOpen();
}

// An open device counts only when it is the one now chosen. Otherwise a copy of id and format is
// checked with the lock released, so the device check never holds m_mutex.
bool DeviceSink::check(QString* error) const {
    int id;
    WaveFormat format;
    {
        std::lock_guard lock(m_mutex);
        if (m_device && m_openId == m_deviceId) return true;
        id = m_deviceId;
        format = m_format;
    }
    return checkWaveOutDevice(id, format, error);
}

// Taking m_io first waits for a running write to finish. m_device is moved out under m_mutex and
// closed after m_mutex is released, so the setters and isOpen() are not blocked while it closes.
void DeviceSink::close() {
    std::lock_guard io(m_io);
    std::unique_ptr<WaveOutDevice> device;
    {
        std::lock_guard lock(m_mutex);
        device = std::move(m_device);
    }
    if (device) device->close();
}

WaveFormat DeviceSink::format() const {
    std::lock_guard lock(m_mutex);
    return m_format;
}

SinkTarget DeviceSink::target() const {
    std::lock_guard lock(m_mutex);
    return {m_format, m_deviceId};
}

// Example: a text queued for 22050 Hz mono on device 0, while device 0 is open at 16000 Hz, closes
// that device and opens device 0 again at 22050 Hz before writing.
bool DeviceSink::write(const char* data, qint64 size, const SinkTarget& target,
                       OutputError* error) {
    const WaveFormat& format = target.format;
    const int id = target.device;
    std::lock_guard io(m_io);
    std::unique_ptr<WaveOutDevice> other;
    WaveOutDevice* device;
    {
        std::lock_guard lock(m_mutex);
        // Open on another device or in another format (a text queued after
        // a change): it plays what it holds and closes, and this text opens
        // its own.
        if (m_device && (m_openFormat != format || m_openId != id)) other = std::move(m_device);
        device = m_device.get();
    }
    // The old device is closed inside m_io but outside m_mutex.
    if (other) other->close();
    if (!device) {
        std::unique_ptr<WaveOutDevice> opened = createWaveOutDevice(id);
        if (!opened) {
            if (error) error->text = QStringLiteral("no wave output device %1").arg(id);
            return false;
        }
        // m_realtime is stored only when the open succeeds, so a failed open leaves the value of
        // the last device that did open.
        const bool realtime = opened->isRealtime();
        if (!opened->open(format, error ? &error->text : nullptr)) {
            if (error) error->recording = opened->recordingError();
            return false;
        }
        device = opened.get();
        // m_openFormat and m_openId are set together with m_device, so check() and the next write
        // compare against what is really open.
        std::lock_guard lock(m_mutex);
        m_realtime = realtime;
        m_device = std::move(opened);
        m_openFormat = format;
        m_openId = id;
    }
    // Only close() and a write take the device away, and both hold m_io.
    if (device->write(data, size, error ? &error->text : nullptr)) return true;
    if (error) error->recording = device->recordingError();
    return false;
}

bool DeviceSink::isRealtime() const {
    std::lock_guard lock(m_mutex);
    return m_realtime;
}

// Every open that gets past the format check clears the previous file's error, whether or not the
// writer then opens.
bool WavFileSink::open(const QString& path, const WaveFormat& format, QString* error) {
    std::lock_guard lock(m_mutex);
    if (!isSupportedPcm(format)) {
        if (error) *error = QStringLiteral("unsupported wave format");
        return false;
    }
    m_error = 0;
    return m_writer.open(path, format, error);
}

qel::FileError WavFileSink::openError() const {
    std::lock_guard lock(m_mutex);
    return m_writer.openError();
}

// errno is zeroed first so that wavWriteErrno sees only what this flush sets. The first recorded
// error is kept, and the result reflects any error since the open, not only this flush.
bool WavFileSink::flush() {
    std::lock_guard lock(m_mutex);
    errno = 0;
    if (!m_writer.flush() && m_writer.isOpen() && !m_error) m_error = wavWriteErrno();
    return m_error == 0;
}

// The open state is read before the close, so closing a writer that was already closed is not
// recorded as a failure.
bool WavFileSink::close() {
    std::lock_guard lock(m_mutex);
    const bool open = m_writer.isOpen();
    errno = 0;
    if (!m_writer.close() && open && !m_error) m_error = wavWriteErrno();
    return m_error == 0;
}

int WavFileSink::error() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

QString WavFileSink::path() const {
    std::lock_guard lock(m_mutex);
    return m_writer.path();
}

WaveFormat WavFileSink::format() const {
    std::lock_guard lock(m_mutex);
    return m_writer.format();
}

bool WavFileSink::write(const char* data, qint64 size, const SinkTarget& target,
                        OutputError* error) {
    std::lock_guard lock(m_mutex);
    if (m_writer.isOpen() && target.format != m_writer.format()) {
        // Not a whole file either: what was to go into it is missing.
        if (!m_error) m_error = EINVAL;
        if (error) error->text = QStringLiteral("%1 is in another format").arg(m_writer.path());
        return false;
    }
    // As in flush(), errno is cleared so that a failed write reports only its own errno.
    errno = 0;
    if (!m_writer.write(data, size)) {
        if (!m_error) m_error = wavWriteErrno();
        if (error) error->text = QStringLiteral("cannot write %1").arg(m_writer.path());
        return false;
    }
    return true;
}

}  // namespace qel::speech
