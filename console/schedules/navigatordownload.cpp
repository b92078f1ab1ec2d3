// The schedule download: the active schedule, one frame per record, the end
// frame with the count and the save to flash, paced by pauses, always by UDP.
#include "clockframe.h"
#include "clocktransport.h"
#include "inihelpers.h"
#include "navigator.h"
#include "pause.h"
#include "scheduleframes.h"
#include "sharedstate.h"
#include "udplink.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>

namespace qel {

namespace {

constexpr int kEndFramePauseMs = 1000;

// Ends the pass's mark on the store, if the store is still there.
class SendingScope {
public:
    SendingScope(Navigator* nav, bool& flag) : m_nav(nav), m_flag(flag) { m_flag = true; }
    ~SendingScope() {
        if (m_nav) m_flag = false;
    }

private:
    QPointer<Navigator> m_nav;
    bool& m_flag;
};

}  // namespace

void Navigator::SendAllRecords() {
    if (m_sending) return;  // one pass at a time
    if (!m_file.isOpen() || m_openedBy != FileSet::Schedule) {
        ShowErrorMessage(QStringLiteral("No schedule file is open."));
        return;
    }
    QPointer<Navigator> self(this);
    SendingScope sending(this, m_sending);
    const AlarmEditorControls e = m_editor;
    // Whether the pass may go on: the editor still there and loaded, the
    // program not quitting.
    auto goOn = [&] { return self && (!e.isLoaded || e.isLoaded()) && !applicationQuitting(); };

    if (!SetScheduleNumber()) {
        ShowErrorMessage(m_error);
        if (!goOn()) return;  // the box let the editor go
    }
    // The pass sends the file as it is now: a file switched or a record added
    // while it waits changes nothing of it, nor of its count.
    const int32_t count = No_Of_rec;
    QList<ScheduleRecord> records;
    if (!m_file.readRange(1, count, records)) {
        ShowErrorMessage(m_file.errorString());
        return;
    }

    e.Label15->setText(QStringLiteral("Wait"));
    ClockAddr = QString::fromLatin1(ZeroPadded(ClockAddr.trimmed()));
    // The pass keeps its own address: a manual alarm sent during a pause sets
    // ClockAddr in its own form, which must not change the frames after it.
    QString address = ClockAddr;

    bool udpReported = false;
    auto send = [&](const QByteArray& frame) {
        UdpLink& udp = *e.udpBroadcast;
        if (SendClockFrame(frame, SendRule::UdpAlways, udp, RemoteHostStep::KeepLast,
                           UdpFailure::LeaveToCaller) ||
            udpReported || isSilentUdpError(udp.errorNumber()) || udp.errorIsRepeat())
            return;
        // One box for the pass, not one for every frame.
        udpReported = true;
        reportUdpError(udp.errorNumber(), udp.errorDescription());
    };
    auto sendAndWait = [&](const QByteArray& frame, int32_t ms) {
        send(frame);
        if (!goOn()) return false;
        Pause(ms);
        return goOn();
    };

    const QString active = trimBlanks(e.ActiveGroup->currentText());
    if (!sendAndWait(ActiveScheduleFrame(address, active), AlarmDelay)) return;

    for (int32_t i = 1; i <= count; ++i) {
        e.Label15->setText(QString::fromLatin1(ZeroPadded(i)));
        const RecordFrame out = scheduleRecordFrame(address, i, records[i - 1]);
        if (out.newClockAddr) {
            // This frame still goes to the old address; the next ones to the new.
            address = *out.newClockAddr;
            ClockAddr = address;
            e.ClockAddress1->setCurrentText(ClockAddr);
            WriteIni(QStringLiteral("Main"), QStringLiteral("ClockAddr"), out.storedClockAddr,
                     dataIniPath());
        }
        for (int k = 0; k < SendPackets; ++k)
            if (!sendAndWait(out.frame, AlarmDelay)) return;
    }

    const QByteArray end = EndScheduleFrame(address, QString::number(endScheduleCount(count)));
    for (int k = 0; k < SendPackets; ++k)
        if (!sendAndWait(end, kEndFramePauseMs)) return;
    send(SaveToFlashFrame(address));
    // The pass leaves its own form of the address behind, as if no manual
    // alarm had come in between.
    ClockAddr = address;
}

}  // namespace qel
