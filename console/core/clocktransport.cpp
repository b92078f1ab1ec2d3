#include "clocktransport.h"

#include "seriallink.h"
#include "sharedstate.h"
#include "udplink.h"
#include "uiservices.h"

#include <cerrno>

namespace qel {

namespace {

class SwitchesOff : public TransportSwitches {
public:
    bool serialOn() override { return false; }
    bool ethernetOn() override { return false; }
};

TransportSwitches* g_switches = nullptr;

void reportCommSettings() {
    msgBox(QStringLiteral("Please check your comm settings"), MbExclamation,
           QStringLiteral("ERROR"));
}

void serialStep(const QByteArray& frame) {
    SerialLink& port = mainSerialPort();
    // The port is shared and any window may have closed it; say so rather
    // than lose the frame without a word.
    if (!port.portOpen() || !port.output(frame)) reportCommSettings();
}

}  // namespace

TransportSwitches& transportSwitches() {
    static SwitchesOff off;
    return g_switches ? *g_switches : off;
}

void setTransportSwitches(TransportSwitches* switches) {
    g_switches = switches;
}

SerialLink& mainSerialPort() {
    static SerialLink* port = [] {
        auto* p = new SerialLink;  // lives as long as the process
        // An adapter pulled out closes the port; replies would stop without
        // a word. The box comes after the port's own error handling is done.
        QObject::connect(
            p, &SerialLink::failed, p, [] { reportCommSettings(); }, Qt::QueuedConnection);
        return p;
    }();
    return *port;
}

bool isSilentUdpError(int number) {
    return number == kSilentUdpError;
}

void reportUdpError(int number, const QString& description) {
    if (isSilentUdpError(number)) return;
    msgBox(description, MbCritical, QString::number(number));
}

bool SendClockFrame(const QByteArray& frame, SendRule rule, UdpLink& udp, RemoteHostStep host,
                    UdpFailure udpFailure) {
    TransportSwitches& sw = transportSwitches();
    if (rule == SendRule::ByBoxes && sw.serialOn()) serialStep(frame);

    const bool udpStep = rule == SendRule::UdpAlways || sw.ethernetOn();
    if (!udpStep) return true;
    // Never fall back to whatever host the socket pointed at before. A name
    // that cannot be looked up fails every frame; the operator hears of it
    // once.
    const bool sent =
        (host == RemoteHostStep::KeepLast || udp.setRemoteHost(RemoteIP)) && udp.sendData(frame);
    if (!sent && udpFailure == UdpFailure::Report && !udp.errorIsRepeat())
        reportUdpError(udp.errorNumber(), udp.errorDescription());
    return sent;
}

}  // namespace qel
