#pragma once
#include <QByteArray>

namespace qel {

class SerialLink;
class UdpLink;

// How a frame goes out.
enum class SendRule {
    ByBoxes,        // serial when "Serial Communications" is ticked, then UDP when "Ethernet UDP" is
    UdpIfEthernet,  // UDP only, and only when "Ethernet UDP" is ticked
    UdpAlways,      // UDP whatever the boxes say
};

// The two transport switches: the communications dialog's Check2 ("Serial
// Communications") and Check1 ("Ethernet UDP"); a switch is on when its box
// holds 1. The dialog installs itself here when it loads.
class TransportSwitches {
public:
    virtual ~TransportSwitches() = default;
    virtual bool serialOn() = 0;    // Check2
    virtual bool ethernetOn() = 0;  // Check1
};

// The installed switches; until something installs them, both are off.
TransportSwitches& transportSwitches();
void setTransportSwitches(TransportSwitches* switches);

// The console's only serial port (the main window's), shared by every window.
SerialLink& mainSerialPort();

// The send step: the serial step (when the rule allows it and the switch is
// on), then the UDP step on the window's own link, remote host RemoteIP.
// Failures are reported to the operator as the rules say; the caller goes on.
void SendClockFrame(const QByteArray& frame, SendRule rule, UdpLink& udp);

}  // namespace qel
