#pragma once
#include <QByteArray>
#include <QString>
#include <cerrno>

namespace qel {

class SerialLink;
class UdpLink;

// How a frame goes out.
enum class SendRule {
    ByBoxes,  // serial when "Serial Communications" is ticked, then UDP when "Ethernet UDP" is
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

// Whether the UDP step points the socket at RemoteIP first (the usual case)
// or sends to the remote host set last on it (senders that say so).
enum class RemoteHostStep { SetRemoteIP, KeepLast };

// Who tells the operator of a failed UDP step: the send step itself, or the
// caller (a batch that reports its first failure only, from the link's error).
enum class UdpFailure { Report, LeaveToCaller };

// The send step: the serial step (when the rule allows it and the switch is
// on), then the UDP step on the window's own link, remote host RemoteIP.
// Failures are reported to the operator as the rules say; the caller goes on.
// A serial step on a closed port shows "Please check your comm settings"; a
// remote host that cannot be set is reported and nothing is sent by UDP; a
// host name that cannot be looked up is reported once, not at every frame.
// false when the UDP step failed.
bool SendClockFrame(const QByteArray& frame, SendRule rule, UdpLink& udp,
                    RemoteHostStep host = RemoteHostStep::SetRemoteIP,
                    UdpFailure udpFailure = UdpFailure::Report);

// The UDP failure message: the description as text, the critical icon and the
// number as title. ECONNREFUSED passes silently: it tells of an earlier
// datagram that found no listener, not of this one.
constexpr int kSilentUdpError = ECONNREFUSED;
bool isSilentUdpError(int number);
// A send refused only for now: the socket's send buffer is full.
inline bool isFullSendBuffer(int number) {
    return number == EAGAIN || number == EWOULDBLOCK || number == ENOBUFS;
}
void reportUdpError(int number, const QString& description);

}  // namespace qel
