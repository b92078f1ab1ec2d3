#pragma once
#include <QDateTime>
#include <QString>

namespace qel {

// The monthly activity log: programFolder() + "/activity_" + month + "_" + year
// + ".txt", each number with one leading blank ("activity_ 3_ 2025.txt").
QString ActivityLogFile(const QDateTime& when);
QString ActivityLogFile();  // for the current month

// Writes one event under section "Activity Log", keyed by the date and the
// time to the second; a second event in the same second replaces the first.
void logActivity(const QString& eventText);

// The key an event written at `when` gets (before WriteIni upper-cases it).
QString activityKey(const QDateTime& when);

// Event texts; those ending in a blank are followed by the new value.
namespace activity {
inline const QString ProgramStarted = QStringLiteral("Program Started");
inline const QString ClosedDownProgram = QStringLiteral("Closed Down Program");
inline const QString EthernetChanged = QStringLiteral("Ethernet operation changed to ");
inline const QString IpAddressChanged = QStringLiteral("IP address changed to ");
inline const QString BoardTypeChanged = QStringLiteral("Message board type changed to ");
inline const QString SentFccId = QStringLiteral("Sent command to load FCC ID");
inline const QString AlarmDelayChanged = QStringLiteral("Alarm schedule delay changed to ");
inline const QString MovingMessageDelayChanged = QStringLiteral("Moving message delay changed to ");
inline const QString NtpIpDelayChanged = QStringLiteral("NTP IP address delay changed to ");
inline const QString DigitalLetteringDelayChanged =
    QStringLiteral("Digital lettering delay changed to ");
inline const QString AudioPlayerChanged = QStringLiteral("Audio Player status changed to ");
inline const QString SendDirectChanged = QStringLiteral("Send data direct status changed to ");
inline const QString AdvancedFeaturesChanged =
    QStringLiteral("Advanced features status changed to ");
inline const QString Q5523Changed =
    QStringLiteral("Q5523 type receiver module status changed to ");
inline const QString ExpandedAddressChanged =
    QStringLiteral("Expanded Audio/Message  Address status changed to ");
inline const QString OsprelChanged = QStringLiteral("Osprel Processor Ver 4.38 status changed to ");
inline const QString WirelessMasterChanged =
    QStringLiteral("Control a Wireless Master Clock status changed to ");
}  // namespace activity

}  // namespace qel
