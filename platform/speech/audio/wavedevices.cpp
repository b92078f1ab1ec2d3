#include "wavedevices.h"

#include "pcmconvert.h"
#include "wavfile.h"

#include <alsa/asoundlib.h>

#include "regularfile.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace qel::speech {

namespace {

using Clock = std::chrono::steady_clock;

struct FileDevice {
    WaveDirection direction = WaveDirection::Out;
    QString name;
    QString file;
    bool realtime = true;
};

// The device file is a few lines; anything larger is not one.
constexpr qint64 kMaxDeviceFileBytes = 1024 * 1024;
// What an input device converts at a time, in frames of its file.
constexpr qint64 kInputBlockFrames = 4096;

// Says a complaint about the device file or an input's WAV once: the file is
// read again by every call that looks for a device.
void warnOnce(const QString& text) {
    static std::mutex mutex;
    static std::set<QString> said;
    std::lock_guard lock(mutex);
    // Remembered up to a point; past it, a device file that keeps changing
    // gets no more complaints rather than more memory.
    if (said.size() >= 256 || !said.insert(text).second) return;
    qWarning("%s", qUtf8Printable(text));
}

// A piece of the device file as a complaint shows it: short, and printable
// whatever the file holds.
QString shown(const QString& text) {
    QString out = text.left(40);
    for (QChar& c : out)
        if (!c.isPrint()) c = u'?';
    return text.size() > 40 ? out + QStringLiteral("...") : out;
}

// The devices of the file VOCALITH_WAVE_DEVICES names, in section order;
// nothing when the variable is unset. Entries that cannot work (no File, a
// number that does not fit, another section, a Kind that is neither out nor
// in, a device number defined above) are left out with a complaint naming
// each; lines that are none of a section, a key and a comment get one
// complaint for the file.
std::optional<std::vector<FileDevice>> deviceFile() {
    const QByteArray path = qgetenv("VOCALITH_WAVE_DEVICES");
    if (path.isEmpty()) return std::nullopt;
    std::vector<FileDevice> devices;
    const QString fileName = QString::fromLocal8Bit(path);
    auto complain = [&](const QString& what) {
        warnOnce(QStringLiteral("wave device file %1: %2").arg(fileName, what));
    };
    qel::FileError readError = qel::FileError::None;
    const auto bytes = qel::readRegularFile(fileName, kMaxDeviceFileBytes, &readError);
    if (!bytes) {
        complain(qel::fileErrorText(readError));
        return devices;
    }
    static const QRegularExpression sectionRe(QStringLiteral("^\\[\\s*device\\s*(\\d+)\\s*\\]$"),
                                              QRegularExpression::CaseInsensitiveOption);
    struct Section {
        QString header;  // as written and shown, to name the entry
        std::map<QString, QString> keys;
        bool repeatNamed = false;
    };
    std::map<int, Section> sections;
    Section* current = nullptr;
    bool inIgnoredSection = false;  // its keys go with it, said once
    // Lines that are nothing: how many, and the numbers of the first few.
    constexpr int kNamed = 5;
    int unread = 0;
    QStringList unreadNamed;
    int lineNumber = 0;
    for (const QByteArray& raw : bytes->split('\n')) {
        ++lineNumber;
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[')) {
            current = nullptr;
            inIgnoredSection = true;
            const auto m = sectionRe.match(line);
            if (!m.hasMatch()) {
                complain(
                    QStringLiteral("%1 ignored: not a section [Device<number>]").arg(shown(line)));
                continue;
            }
            bool fits = false;
            const int number = m.captured(1).toInt(&fits);
            if (!fits) {
                complain(
                    QStringLiteral("%1 ignored: the device number is too large").arg(shown(line)));
                continue;
            }
            Section& section = sections[number];
            if (!section.header.isEmpty()) {
                // The first one counts; a repeat is named once, however
                // often it comes back.
                if (!section.repeatNamed)
                    complain(QStringLiteral("%1 ignored: device %2 is already defined above")
                                 .arg(shown(line))
                                 .arg(number));
                section.repeatNamed = true;
                continue;
            }
            inIgnoredSection = false;
            current = &section;
            current->header = shown(line);
            continue;
        }
        const int eq = line.indexOf(u'=');
        if (current && eq > 0) {
            const QString key = line.left(eq).trimmed().toLower();
            if (!current->keys.count(key)) current->keys[key] = line.mid(eq + 1).trimmed();
        } else if (!inIgnoredSection || eq <= 0) {
            if (unread++ < kNamed) unreadNamed << QString::number(lineNumber);
        }
    }
    if (unread > 0) {
        QString which = unreadNamed.join(QStringLiteral(", "));
        if (unread > kNamed) which += QStringLiteral(" and %1 more").arg(unread - kNamed);
        complain(QStringLiteral("%1 %2 ignored: not a section, a key or a comment")
                     .arg(unread == 1 ? QStringLiteral("line") : QStringLiteral("lines"), which));
    }
    for (auto& [number, section] : sections) {
        auto& keys = section.keys;
        FileDevice d;
        const QString kind = keys[QStringLiteral("kind")].toLower();
        if (kind != QLatin1String("out") && kind != QLatin1String("in")) {
            complain(QStringLiteral("%1 ignored: Kind=%2 is neither out nor in")
                         .arg(section.header, shown(keys[QStringLiteral("kind")])));
            continue;
        }
        d.direction = kind == QLatin1String("in") ? WaveDirection::In : WaveDirection::Out;
        d.file = keys[QStringLiteral("file")];
        if (d.file.isEmpty()) {
            complain(QStringLiteral("%1 ignored: File= is empty").arg(section.header));
            continue;
        }
        d.name = keys[QStringLiteral("name")];
        if (d.name.isEmpty()) d.name = QStringLiteral("Device%1").arg(number);
        d.realtime = keys[QStringLiteral("pace")].toLower() != QLatin1String("fast");
        devices.push_back(d);
    }
    return devices;
}

std::vector<FileDevice> fileDevicesOf(const std::vector<FileDevice>& all, WaveDirection dir) {
    std::vector<FileDevice> out;
    std::copy_if(all.begin(), all.end(), std::back_inserter(out),
                 [dir](const FileDevice& d) { return d.direction == dir; });
    return out;
}

struct AlsaDevice {
    QString name;         // what ALSA opens
    QString description;  // what users see
};

void quietAlsaLog(const char*, int, const char*, int, const char*, ...) {}

// ALSA prints its own complaints on stderr; ours reach the caller instead.
void quietAlsa() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(&quietAlsaLog); });
}

std::vector<AlsaDevice> alsaDevices(WaveDirection dir) {
    quietAlsa();
    std::vector<AlsaDevice> out;
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0) return out;
    const char* wanted = dir == WaveDirection::Out ? "Output" : "Input";
    for (void** h = hints; *h; ++h) {
        char* name = snd_device_name_get_hint(*h, "NAME");
        char* desc = snd_device_name_get_hint(*h, "DESC");
        char* io = snd_device_name_get_hint(*h, "IOID");
        if (name && (!io || std::strcmp(io, wanted) == 0)) {
            QString d = desc ? QString::fromUtf8(desc).simplified() : QString::fromUtf8(name);
            out.push_back({QString::fromUtf8(name), d});
        }
        free(name);
        free(desc);
        free(io);
    }
    snd_device_name_free_hint(hints);
    return out;
}

// Keeps a file device at the speed of its audio: each call waits until the
// bytes so far would have been played. A late call (after a pause) starts
// the count again rather than rushing to catch up.
class Pacer {
public:
    void start(const WaveFormat& f) {
        m_bytesPerSec = f.avgBytesPerSec;
        m_due = Clock::now();
    }
    void pass(qint64 bytes) {
        const auto now = Clock::now();
        if (m_due < now) m_due = now;
        m_due += std::chrono::microseconds(bytes * 1000000 / std::max<qint64>(m_bytesPerSec, 1));
        std::this_thread::sleep_until(m_due);
    }

private:
    qint64 m_bytesPerSec = 1;
    Clock::time_point m_due;
};

class FileOutDevice : public WaveOutDevice {
public:
    // Written through at once: the file is what a listener would have heard.
    explicit FileOutDevice(FileDevice d) : m_device(std::move(d)) {
        m_writer.setFlushEachWrite(true);
    }
    bool open(const WaveFormat& format, QString* error) override {
        if (!isSupportedPcm(format)) {
            if (error) *error = QStringLiteral("unsupported wave format");
            return false;
        }
        int n = 1;
        while (QFileInfo::exists(numberedPath(m_device.file, n))) ++n;
        if (!m_writer.open(numberedPath(m_device.file, n), format, error)) {
            m_error = m_writer.openError();
            return false;
        }
        m_pacer.start(format);
        return true;
    }
    bool isOpen() const override { return m_writer.isOpen(); }
    bool write(const char* data, qint64 size, QString* error) override {
        errno = 0;
        if (!m_writer.write(data, size)) {
            m_error = qel::fileErrorOfWrite(wavWriteErrno(), m_writer.path());
            if (error) *error = QStringLiteral("cannot write %1").arg(m_writer.path());
            return false;
        }
        if (m_device.realtime) m_pacer.pass(size);
        return true;
    }
    void close() override { m_writer.close(); }
    bool isRealtime() const override { return m_device.realtime; }
    bool canOpen(const WaveFormat& format, QString* error) const override {
        if (!isSupportedPcm(format)) {
            if (error) *error = QStringLiteral("unsupported wave format");
            return false;
        }
        // The recordings go beside File: its folder must take new files.
        const QFileInfo folder(QFileInfo(m_device.file).absolutePath());
        if (m_device.file.isEmpty() || !folder.isDir() || !folder.isWritable()) {
            if (error) *error = QStringLiteral("cannot write into %1").arg(folder.filePath());
            return false;
        }
        return true;
    }
    qel::FileError recordingError() const override { return m_error; }

private:
    FileDevice m_device;
    WavWriter m_writer;
    qel::FileError m_error = qel::FileError::None;
    Pacer m_pacer;
};

// Plays its file converted to the format asked, a block at a time, so that
// memory stays the same whatever the file's length and rate.
class FileInDevice : public WaveInDevice {
public:
    explicit FileInDevice(FileDevice d) : m_device(std::move(d)) {}
    bool open(const WaveFormat& format, QString* error) override {
        close();
        if (!isSupportedPcm(format)) {
            if (error) *error = QStringLiteral("unsupported wave format");
            return false;
        }
        QString why;
        if (!m_wav.open(m_device.file, &why)) {
            warnOnce(QStringLiteral("wave input %1 cannot be used: %2").arg(m_device.name, why));
            if (error) *error = why;
            return false;
        }
        m_format = format;
        if (m_wav.format() != format)
            m_converter = std::make_unique<PcmConverter>(m_wav.format(), format);
        m_ended = false;
        m_open = true;
        m_pacer.start(format);
        return true;
    }
    bool isOpen() const override { return m_open; }
    qint64 read(char* data, qint64 maxSize) override {
        if (!m_open) return 0;
        const qint64 want = maxSize - maxSize % m_format.blockAlign;
        while (m_pending.size() < want && !m_ended) fill(want - m_pending.size());
        const qint64 n = std::min<qint64>(want, m_pending.size());
        if (n <= 0) return 0;
        std::memcpy(data, m_pending.constData(), n);
        m_pending.remove(0, n);
        if (m_device.realtime) m_pacer.pass(n);
        return n;
    }
    void close() override {
        m_open = false;
        m_wav.close();
        m_converter.reset();
        m_pending.clear();
        m_block.clear();
    }

private:
    // Converts about outBytes more from the file. The piece of input is cut
    // to the rate ratio: at an extreme ratio a few frames make a lot.
    void fill(qint64 outBytes) {
        const WaveFormat& from = m_wav.format();
        const double ratio = double(m_format.samplesPerSec) / from.samplesPerSec;
        const qint64 frames = std::clamp<qint64>(
            qint64(double(outBytes / m_format.blockAlign) / ratio) + 1, 1, kInputBlockFrames);
        m_block.resize(frames * from.blockAlign);
        const qint64 n = m_wav.read(m_block.data(), m_block.size());
        if (n <= 0) {
            if (m_converter) m_pending += m_converter->flush();
            m_ended = true;
        } else if (m_converter) {
            m_pending += m_converter->convert(m_block.constData(), n);
        } else {
            m_pending.append(m_block.constData(), n);
        }
    }

    FileDevice m_device;
    WaveFormat m_format;
    WavReader m_wav;
    std::unique_ptr<PcmConverter> m_converter;
    QByteArray m_block;    // input, in the file's format
    QByteArray m_pending;  // converted, not yet read: whole blocks
    bool m_ended = false;
    bool m_open = false;
    Pacer m_pacer;
};

snd_pcm_format_t alsaFormat(const WaveFormat& f) {
    return f.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
}

bool openAlsa(snd_pcm_t** pcm, const QString& name, snd_pcm_stream_t stream,
              const WaveFormat& format, QString* error) {
    if (!isSupportedPcm(format)) {
        if (error) *error = QStringLiteral("unsupported wave format");
        return false;
    }
    quietAlsa();
    int rc = snd_pcm_open(pcm, name.toUtf8().constData(), stream, 0);
    if (rc >= 0) {
        rc = snd_pcm_set_params(*pcm, alsaFormat(format), SND_PCM_ACCESS_RW_INTERLEAVED,
                                format.channels, format.samplesPerSec, 1, 100000);
        if (rc < 0) {
            snd_pcm_close(*pcm);
            *pcm = nullptr;
        }
    }
    if (rc < 0 && error)
        *error = QStringLiteral("%1: %2").arg(name, QString::fromUtf8(snd_strerror(rc)));
    return rc >= 0;
}

// One ALSA PCM handle in the format it was opened with.
class AlsaPcm {
public:
    AlsaPcm(QString name, snd_pcm_stream_t stream) : m_name(std::move(name)), m_stream(stream) {}
    ~AlsaPcm() { close(); }
    bool open(const WaveFormat& format, QString* error) {
        close();
        m_blockAlign = format.blockAlign;
        return openAlsa(&m_pcm, m_name, m_stream, format, error);
    }
    bool isOpen() const { return m_pcm; }
    void close() {
        if (!m_pcm) return;
        if (m_stream == SND_PCM_STREAM_PLAYBACK) snd_pcm_drain(m_pcm);
        snd_pcm_close(m_pcm);
        m_pcm = nullptr;
    }
    snd_pcm_t* handle() const { return m_pcm; }
    int blockAlign() const { return m_blockAlign; }
    const QString& name() const { return m_name; }

private:
    QString m_name;
    snd_pcm_stream_t m_stream;
    snd_pcm_t* m_pcm = nullptr;
    int m_blockAlign = 1;
};

class AlsaOutDevice : public WaveOutDevice {
public:
    explicit AlsaOutDevice(QString name) : m_pcm(std::move(name), SND_PCM_STREAM_PLAYBACK) {}
    bool open(const WaveFormat& format, QString* error) override {
        return m_pcm.open(format, error);
    }
    bool isOpen() const override { return m_pcm.isOpen(); }
    bool write(const char* data, qint64 size, QString* error) override {
        snd_pcm_uframes_t frames = size / m_pcm.blockAlign();
        while (m_pcm.isOpen() && frames > 0) {
            snd_pcm_sframes_t n = snd_pcm_writei(m_pcm.handle(), data, frames);
            if (n < 0) n = snd_pcm_recover(m_pcm.handle(), int(n), 1);
            if (n < 0) {
                if (error) *error = QString::fromUtf8(snd_strerror(int(n)));
                return false;
            }
            frames -= n;
            data += n * m_pcm.blockAlign();
        }
        return m_pcm.isOpen();
    }
    void close() override { m_pcm.close(); }
    bool isRealtime() const override { return true; }
    bool canOpen(const WaveFormat& format, QString* error) const override {
        if (m_pcm.isOpen()) return true;
        if (!isSupportedPcm(format)) {
            if (error) *error = QStringLiteral("unsupported wave format");
            return false;
        }
        quietAlsa();
        // Non-blocking: a blocking open waits for a busy device.
        snd_pcm_t* pcm = nullptr;
        int rc = snd_pcm_open(&pcm, m_pcm.name().toUtf8().constData(), SND_PCM_STREAM_PLAYBACK,
                              SND_PCM_NONBLOCK);
        if (rc >= 0) {
            rc = snd_pcm_set_params(pcm, alsaFormat(format), SND_PCM_ACCESS_RW_INTERLEAVED,
                                    format.channels, format.samplesPerSec, 1, 100000);
            snd_pcm_close(pcm);
        }
        if (rc < 0 && error)
            *error =
                QStringLiteral("%1: %2").arg(m_pcm.name(), QString::fromUtf8(snd_strerror(rc)));
        return rc >= 0;
    }

private:
    AlsaPcm m_pcm;
};

class AlsaInDevice : public WaveInDevice {
public:
    explicit AlsaInDevice(QString name) : m_pcm(std::move(name), SND_PCM_STREAM_CAPTURE) {}
    bool open(const WaveFormat& format, QString* error) override {
        return m_pcm.open(format, error);
    }
    bool isOpen() const override { return m_pcm.isOpen(); }
    qint64 read(char* data, qint64 maxSize) override {
        if (!m_pcm.isOpen()) return 0;
        snd_pcm_sframes_t n = snd_pcm_readi(m_pcm.handle(), data, maxSize / m_pcm.blockAlign());
        if (n < 0) n = snd_pcm_recover(m_pcm.handle(), int(n), 1);
        return n > 0 ? n * m_pcm.blockAlign() : 0;
    }
    void close() override { m_pcm.close(); }

private:
    AlsaPcm m_pcm;
};

}  // namespace

QString numberedPath(const QString& path, int n) {
    const int slash = path.lastIndexOf(u'/');
    const int dot = path.lastIndexOf(u'.');
    const QString suffix = QStringLiteral("-%1").arg(n);
    if (dot <= slash + 1) return path + suffix;
    return path.left(dot) + suffix + path.mid(dot);
}

QStringList waveDeviceNames(WaveDirection direction) {
    QStringList names;
    if (const auto file = deviceFile()) {
        for (const auto& d : fileDevicesOf(*file, direction)) names << d.name;
    } else {
        for (const auto& d : alsaDevices(direction)) names << d.description;
    }
    return names;
}

int waveDeviceCount(WaveDirection direction) {
    return int(waveDeviceNames(direction).size());
}

QString waveDeviceName(WaveDirection direction, int id) {
    const QStringList names = waveDeviceNames(direction);
    if (id == kWaveMapper) {
        if (deviceFile()) return names.value(0);
        return QStringLiteral("default");
    }
    return id >= 0 ? names.value(id) : QString();
}

namespace {

template <typename Device, typename FileImpl, typename AlsaImpl>
std::unique_ptr<Device> createDevice(WaveDirection direction, int id) {
    if (id < kWaveMapper) return nullptr;
    if (const auto file = deviceFile()) {
        const auto devices = fileDevicesOf(*file, direction);
        const size_t index = id == kWaveMapper ? 0 : size_t(id);
        if (index >= devices.size()) return nullptr;
        return std::make_unique<FileImpl>(devices[index]);
    }
    if (id == kWaveMapper) return std::make_unique<AlsaImpl>(QStringLiteral("default"));
    const auto devices = alsaDevices(direction);
    if (size_t(id) >= devices.size()) return nullptr;
    return std::make_unique<AlsaImpl>(devices[id].name);
}

}  // namespace

std::unique_ptr<WaveOutDevice> createWaveOutDevice(int id) {
    return createDevice<WaveOutDevice, FileOutDevice, AlsaOutDevice>(WaveDirection::Out, id);
}

std::unique_ptr<WaveInDevice> createWaveInDevice(int id) {
    return createDevice<WaveInDevice, FileInDevice, AlsaInDevice>(WaveDirection::In, id);
}

bool checkWaveOutDevice(int id, const WaveFormat& format, QString* error) {
    const auto device = createWaveOutDevice(id);
    if (!device) {
        if (error) *error = QStringLiteral("no wave output device %1").arg(id);
        return false;
    }
    return device->canOpen(format, error);
}

}  // namespace qel::speech
