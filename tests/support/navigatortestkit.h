#pragma once
// Bare controls in place of the alarm editor, for the record store's tests
// and benchmarks.

#include "navigator.h"
#include "schedulerecord.h"
#include "testsupport.h"
#include "udplink.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimeEdit>
#include <QTreeView>
#include <QWidget>
#include <memory>

namespace qel::test {

struct BareEditor {
    QWidget window;
    QLabel Label21, Label6, Label15;
    QLineEdit TxtCap, IndivDuration;
    QTimeEdit AlarmTime;
    QCheckBox days[7];    // Sunday first
    QCheckBox zones[12];  // zones 1 to 12
    QCheckBox ChannelCheck1, ChannelCheck2;
    QComboBox AlarmToggle, IndivPulse, ActiveGroup, AssignedAlarmSched, ClockAddress1;
    QSlider Slider2;
    QPushButton cmdAdd, cmdRemove;
    QTreeView listview1;
    UdpLink udp;
    bool loaded = true;
    // Declared last so it is built after, and destroyed before, every widget its controls point
    // to.
    Navigator nav{&window};

    BareEditor() {
        // Editable, so their current text can be set to any value without adding items.
        for (QComboBox* c :
             {&AlarmToggle, &IndivPulse, &ActiveGroup, &AssignedAlarmSched, &ClockAddress1})
            c->setEditable(true);
        Slider2.setRange(0, 15);
        AlarmTime.setDisplayFormat(QStringLiteral("HH:mm:ss"));
        fillSeam();
    }
    void fillSeam() {
        AlarmEditorControls c;
        c.window = &window;
        c.Label21 = &Label21;
        c.Label6 = &Label6;
        c.Label15 = &Label15;
        c.TxtCap = &TxtCap;
        c.AlarmTime = &AlarmTime;
        c.ChkSun = &days[0];
        c.ChkMon = &days[1];
        c.ChkTue = &days[2];
        c.ChkWed = &days[3];
        c.ChkThu = &days[4];
        c.ChkFri = &days[5];
        c.ChkSat = &days[6];
        c.Check1 = &zones[0];
        c.Check2 = &zones[1];
        c.Check3 = &zones[2];
        c.Check4 = &zones[3];
        c.Check5 = &zones[4];
        c.Check6 = &zones[5];
        // zones[6] to zones[11] go to Check9 to Check14; no Check7 or Check8 is set.
        c.Check9 = &zones[6];
        c.Check10 = &zones[7];
        c.Check11 = &zones[8];
        c.Check12 = &zones[9];
        c.Check13 = &zones[10];
        c.Check14 = &zones[11];
        c.ChannelCheck1 = &ChannelCheck1;
        c.ChannelCheck2 = &ChannelCheck2;
        c.AlarmToggle = &AlarmToggle;
        c.IndivPulse = &IndivPulse;
        c.IndivDuration = &IndivDuration;
        c.ActiveGroup = &ActiveGroup;
        c.AssignedAlarmSched = &AssignedAlarmSched;
        c.Slider2 = &Slider2;
        c.cmdAdd = &cmdAdd;
        c.cmdRemove = &cmdRemove;
        c.listview1 = &listview1;
        c.udpBroadcast = &udp;
        c.ClockAddress1 = &ClockAddress1;
        // Reads the flag on each call, so a test can flip loaded at any time.
        c.isLoaded = [this] { return loaded; };
        nav.setAlarmEditor(c);
    }
    RecordListModel& list() { return *nav.alarmList(); }
    // The record of the list's current row; 0 for none.
    int currentListRecord() const {
        // With no current index the row is -1.
        return nav.alarmList()->recordAt(listview1.currentIndex().row());
    }
    // first, previous, next, last
    QList<bool> buttons() const {
        QList<bool> out;
        for (QPushButton* b : nav.cmdNav) out.append(b->isEnabled());
        return out;
    }
};

// An alarm record with every field of the editor set, and bytes the editor
// never touches (times of the supervision side, "spare" bytes, the target
// address) set to marks of their own.
inline ScheduleRecord sampleRecord(int n) {
    // E.g. n = 1 gives "Alarm 1", hour 7, minute 1, second 11, volume 3, the day and zone entries
    // at index 1, spare bytes 0xA1 and 0xB1 and target 10.0.0.1.
    ScheduleRecord r;
    r.setText(RecordField::Description, QStringLiteral("Alarm %1").arg(n));
    r.setText(RecordField::MasterTime, QStringLiteral("master%1").arg(n));
    r.setText(RecordField::AlarmHour, QString::number(6 + n));
    r.setText(RecordField::AlarmMinute, QString::number(n));
    r.setText(RecordField::AlarmSecond, QString::number(10 + n));
    r.setVolume(int16_t(n + 2));
    // Indices wrap: n = 7 marks kDayFields[0] and n = 12 marks kZoneFields[0], so these marks
    // repeat every 7 and 12 records.
    r.setByte(kDayFields[n % 7], 1);
    r.setByte(kZoneFields[n % 12], 1);
    r.setByte(RecordField::Relay1, 1);
    r.setByte(RecordField::SpareByte105, 0xA0 + n);
    r.setByte(RecordField::SpareByte118, 0xB0 + n);
    r.setText(RecordField::SpareText, QStringLiteral("s%1").arg(n));
    r.setText(RecordField::ActiveState, QStringLiteral("Inactive"));
    r.setText(RecordField::AlarmFunction, QStringLiteral("Silence"));
    r.setText(RecordField::Duration, QStringLiteral("d%1").arg(n));
    r.setText(RecordField::TargetIP, QStringLiteral("10.0.0.%1").arg(n));
    r.setText(RecordField::ScheduleNo, QStringLiteral("1"));
    r.setText(RecordField::AssignedSched, QString::number(n));
    return r;
}

inline QByteArray sampleFile(int records) {
    QByteArray out;
    // Records are numbered from 1, so sampleFile(3) holds sampleRecord(1) to sampleRecord(3) back
    // to back; 0 or less gives an empty array.
    for (int i = 1; i <= records; ++i) out += sampleRecord(i).bytes();
    return out;
}

}  // namespace qel::test
