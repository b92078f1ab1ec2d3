// Frames built and sent per second over UDP loopback with no pause: the send
// step (frame builder, SendClockFrame with UdpAlways through a UdpLink)
// against a plain loop of sendto() calls with 35-byte datagrams, in the same
// run and to the same sink, printed as a ratio.
#include "clockframe.h"
#include "clocktransport.h"
#include "benchsupport.h"
#include "sharedstate.h"
#include "udplink.h"
#include "uiservices.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <vector>

#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qel;

namespace {

// Short rounds, the two loops taking turns, so that other work on the machine
// weighs on both alike; the median of the paired ratios is the figure.
constexpr qint64 kRoundMs = 200;
constexpr int kRounds = 15;

template <typename F>
double perSecond(F&& once) {
    QElapsedTimer t;
    t.start();
    qint64 n = 0;
    while (t.elapsed() < kRoundMs) {
        for (int i = 0; i < 256; ++i) once(i);
        n += 256;
    }
    return double(n) * 1000.0 / double(t.elapsed());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    CountingUi ui;
    setUiServices(&ui);

    // The sink: bound on loopback, never read; the kernel drops what it cannot
    // queue, the same way for both loops.
    const int sink = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof to;
    if (sink < 0 || ::bind(sink, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
        ::getsockname(sink, reinterpret_cast<sockaddr*>(&to), &len) != 0) {
        std::perror("sink");
        return 1;
    }
    const quint16 port = ntohs(to.sin_port);

    UdpLink link;
    if (!link.bind(0, QHostAddress::LocalHost)) return 1;
    link.setRemotePort(port);
    RemoteIP = QStringLiteral("127.0.0.1");
    const QString values[] = {QStringLiteral("-6"), QStringLiteral("12"), QStringLiteral("327")};

    const int raw = ::socket(AF_INET, SOCK_DGRAM, 0);
    const QByteArray datagram = SaveToFlashFrame(u" 0");

    std::vector<double> ratios, sentRates, plainRates;
    for (int round = 0; round < kRounds; ++round) {
        const double sent = perSecond([&](int i) {
            const QByteArray frame =
                ModeFrame(ClockAddr, ModeTimeZoneOffset, values[i % 3], QString(), ModeWrite);
            SendClockFrame(frame, SendRule::UdpAlways, link);
        });
        const double plain = perSecond([&](int) {
            ::sendto(raw, datagram.constData(), size_t(datagram.size()), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to);
        });
        sentRates.push_back(sent);
        plainRates.push_back(plain);
        ratios.push_back(sent / plain);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("send step (build + SendClockFrame, UdpAlways): %.0f frames/s\n",
                median(sentRates));
    std::printf("plain sendto, 35 bytes:                        %.0f datagrams/s\n",
                median(plainRates));
    std::printf("ratio (median of %d paired rounds):            %.2f\n", kRounds, median(ratios));
    if (ui.boxes) std::printf("failed sends: %d\n", ui.boxes);
    ::close(raw);
    ::close(sink);
    setUiServices(nullptr);
    return 0;
}
