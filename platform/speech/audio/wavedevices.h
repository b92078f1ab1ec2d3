#pragma once
// Wave devices for speech output and input.
//
// Normally these are the machine's ALSA PCM devices, listed by their name
// hints; device -1 (the mapper) is ALSA's "default". When the environment
// variable VOCALITH_WAVE_DEVICES names a device file, only the devices of
// that file exist. It is an INI file with sections [Device1], [Device2]...:
//   Kind=out|in   Name=<shown to users>   File=<a WAV path>   Pace=realtime|fast
// An output device writes each open-to-close into a new WAV file named after
// File with "-1", "-2"... before the extension (the first number not taken);
// an input device plays File, converted to the format asked, once per open
// and then ends. "realtime" paces either side at the speed of the audio,
// "fast" goes as fast as it can. The mapper is the file's first device of
// its kind. A device number written twice keeps its first section. What
// the file holds besides working entries is left out, said once on
// standard error.
//
// Devices open when asked to, which the speech objects do at their first
// write; checkWaveOutDevice tells beforehand whether an open would work, so
// that an output can be refused where it is bound.

#include "regularfile.h"
#include "waveformat.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace qel::speech {

enum class WaveDirection { Out, In };

inline constexpr int kWaveMapper = -1;

// Devices 0..count-1 of a direction (the mapper not counted) and their names.
int waveDeviceCount(WaveDirection direction);
QStringList waveDeviceNames(WaveDirection direction);
// Name of device id (-1: the mapper); empty when there is no such device.
QString waveDeviceName(WaveDirection direction, int id);

class WaveOutDevice {
public:
    virtual ~WaveOutDevice() = default;
    // False with a reason in *error when the device cannot take format.
    virtual bool open(const WaveFormat& format, QString* error) = 0;
    virtual bool isOpen() const = 0;
    // Plays data, whole blocks of the open format. A real-time device returns
    // about when the data has been heard, so that what follows it (events)
    // can be timed by the return.
    virtual bool write(const char* data, qint64 size, QString* error) = 0;
    // Ends the output: the device plays what it holds and is closed.
    virtual void close() = 0;
    virtual bool isRealtime() const = 0;
    // Whether open(format) would work now, found without opening for output
    // (no recording is made); false with a reason in *error.
    virtual bool canOpen(const WaveFormat& format, QString* error) const = 0;
    // A device that records into a file: the file's reason the last open or
    // write failed.
    virtual qel::FileError recordingError() const { return qel::FileError::None; }
};

class WaveInDevice {
public:
    virtual ~WaveInDevice() = default;
    virtual bool open(const WaveFormat& format, QString* error) = 0;
    virtual bool isOpen() const = 0;
    // Up to maxSize bytes of whole blocks; 0 at the end of the input (a
    // device file's input device ends after its file) or on an error.
    virtual qint64 read(char* data, qint64 maxSize) = 0;
    virtual void close() = 0;
};

// The device id of a direction (-1: the mapper); null when there is none.
std::unique_ptr<WaveOutDevice> createWaveOutDevice(int id);
std::unique_ptr<WaveInDevice> createWaveInDevice(int id);
// Whether output device id (-1: the mapper) exists and could be opened for
// format now; false with a reason in *error. Never blocks on a busy device.
bool checkWaveOutDevice(int id, const WaveFormat& format, QString* error = nullptr);

// The path an output device file writes its n-th recording to:
// "dir/out.wav", 2 → "dir/out-2.wav".
QString numberedPath(const QString& path, int n);

}  // namespace qel::speech
