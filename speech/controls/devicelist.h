#pragma once
// The device list both speech controls show: "[WAVE_MAPPER]" first, then one
// name per wave device of the control's direction, so that entry k stands
// for device k-1.

#include "wavedevices.h"

#include <QByteArray>
#include <QList>

namespace vocalith {

inline constexpr const char* kWaveMapperName = "[WAVE_MAPPER]";

// Names in Windows-1252, as the controls keep their texts.
QList<QByteArray> BuildDeviceList(qel::speech::WaveDirection direction);
// The first entry equal to name (exact, case-sensitive); -1 for none.
int FindDeviceEntry(const QList<QByteArray>& list, const QByteArray& name);

}  // namespace vocalith
