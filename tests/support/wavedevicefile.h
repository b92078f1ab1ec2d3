#pragma once
// A device file (VOCALITH_WAVE_DEVICES) for the time of a test: one output
// device, paced in real time, whose recordings are dir/out-N.wav unless
// another file is named.

#include <QFile>
#include <QTemporaryDir>

class WaveDeviceFile {
public:
    explicit WaveDeviceFile(const QString& file = {}) {
        QFile f(m_dir.filePath(QStringLiteral("devices.ini")));
        f.open(QIODevice::WriteOnly);
        f.write(QStringLiteral("[Device1]\nKind=out\nName=Out\nFile=%1\nPace=realtime\n")
                    .arg(file.isEmpty() ? m_dir.filePath(QStringLiteral("out.wav")) : file)
                    .toUtf8());
        f.close();
        qputenv("VOCALITH_WAVE_DEVICES", f.fileName().toLocal8Bit());
    }
    ~WaveDeviceFile() { qunsetenv("VOCALITH_WAVE_DEVICES"); }
    WaveDeviceFile(const WaveDeviceFile&) = delete;
    WaveDeviceFile& operator=(const WaveDeviceFile&) = delete;

    QString recording(int n) const { return m_dir.filePath(QStringLiteral("out-%1.wav").arg(n)); }

private:
    QTemporaryDir m_dir;
};
