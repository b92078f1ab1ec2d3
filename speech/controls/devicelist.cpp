/*
 * Builds the controls' device list: the wave-mapper entry first, then each wave device name of the
 * direction, converted to Windows-1252 through a BSTR; lookup is a plain index search.
 */
#include "devicelist.h"

#include "comtypes.h"

namespace vocalith {

QList<QByteArray> BuildDeviceList(qel::speech::WaveDirection direction) {
    QList<QByteArray> list{QByteArray(kWaveMapperName)};
    const QStringList names = qel::speech::waveDeviceNames(direction);
    for (const QString& name : names) list << qelcom::cp1252FromBstr(qelcom::Bstr(name).get());
    return list;
}

int FindDeviceEntry(const QList<QByteArray>& list, const QByteArray& name) {
    return int(list.indexOf(name));
}

}  // namespace vocalith
