// fakeclock: a simulated master clock for trying the console by hand.
#include "fakeclock.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

using qel::FakeClock;

// Builds the clock's Options and misbehaviour from the command line, starts it, and prints every
// frame and reply until the event loop ends; it returns 2 for bad arguments and 1 when start()
// fails.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fakeclock"));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "A simulated master clock: prints every frame it receives and answers Mode reads, "
        "discovery requests and time polls."));
    p.addHelpOption();
    const QCommandLineOption address(QStringLiteral("address"),
                                     QStringLiteral("Address to listen on (default 127.0.0.2)."),
                                     QStringLiteral("ip"), QStringLiteral("127.0.0.2"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Command port (default 16000)."),
                                  QStringLiteral("port"), QStringLiteral("16000"));
    const QCommandLineOption discoveryPort(QStringLiteral("discovery-port"),
                                           QStringLiteral("Discovery port (default 16001)."),
                                           QStringLiteral("port"), QStringLiteral("16001"));
    const QCommandLineOption discoveryAny(
        QStringLiteral("discovery-any-address"),
        QStringLiteral("Listen for discovery on 0.0.0.0 (hears a broadcast scan) while the "
                       "command port stays on --address; start it before the console."));
    const QCommandLineOption pty(QStringLiteral("pty"),
                                 QStringLiteral("Also listen on a pseudo-terminal and print its "
                                                "path (set QELWIRELESS_COM<N> to it)."));
    const QCommandLineOption name(QStringLiteral("name"),
                                  QStringLiteral("Clock name in discovery replies."),
                                  QStringLiteral("text"), QStringLiteral("Fake Clock"));
    const QCommandLineOption mac(
        QStringLiteral("mac"), QStringLiteral("MAC address in discovery replies (12 hex digits)."),
        QStringLiteral("hex"), QStringLiteral("0A1B2C3D4E5F"));
    const QCommandLineOption silent(QStringLiteral("silent"), QStringLiteral("Never answer."));
    const QCommandLineOption delay(QStringLiteral("delay-ms"),
                                   QStringLiteral("Answer this many milliseconds late."),
                                   QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption secondOnly(QStringLiteral("second-only"),
                                        QStringLiteral("Answer only every second request."));
    const QCommandLineOption wrongTime(QStringLiteral("wrong-time"),
                                       QStringLiteral("Report a clock time 7 minutes off "
                                                      "(an offset of 420 s)."));
    const QCommandLineOption offset(QStringLiteral("offset-s"),
                                    QStringLiteral("Report a clock time this many seconds off "
                                                   "the master time."),
                                    QStringLiteral("seconds"), QStringLiteral("0"));
    const QCommandLineOption numbers(QStringLiteral("numbers"),
                                     QStringLiteral("Answer time polls only for these clock "
                                                    "numbers (comma-separated, e.g. 0012,0013)."),
                                     QStringLiteral("list"));
    const QCommandLineOption otherNumber(QStringLiteral("other-number"),
                                         QStringLiteral("Answer time polls with another clock's "
                                                        "number."));
    // Only options added here are recognised by process(); an option object that is declared but
    // not added would be rejected as unknown.
    p.addOptions({address, port, discoveryPort, discoveryAny, pty, name, mac, silent, delay,
                  secondOnly, wrongTime, otherNumber, offset, numbers});
    // QCommandLineParser::process() prints help and exits on --help, and exits with an error on an
    // unknown option, so the code below sees only known options.
    p.process(app);

    FakeClock::Options o;
    // setAddress() accepts only a literal IP address, so anything else exits here with code 2.
    if (!o.address.setAddress(p.value(address))) {
        std::fprintf(stderr, "fakeclock: not an address: %s\n", qPrintable(p.value(address)));
        return 2;
    }
    bool ok1 = false, ok2 = false, ok3 = false;
    // Per Options, a command port of 0 lets start() pick a free port, and a discovery port of 0
    // opens no discovery socket.
    o.port = quint16(p.value(port).toUInt(&ok1));
    o.discoveryPort = quint16(p.value(discoveryPort).toUInt(&ok2));
    const int delayMs = p.value(delay).toInt(&ok3);
    bool ok4 = false;
    const int offsetSecs = p.value(offset).toInt(&ok4);
    // The four numbers are checked together, so a non-numeric value such as --delay-ms=abc exits
    // with code 2 before any socket is bound.
    if (!ok1 || !ok2 || !ok3 || !ok4) {
        std::fprintf(stderr, "fakeclock: ports, delay and offset must be numbers\n");
        return 2;
    }
    o.discoveryOnAnyAddress = p.isSet(discoveryAny);
    o.pty = p.isSet(pty);
    // The name and MAC are converted to Latin-1 bytes here and passed on as given.
    o.name = p.value(name).toLatin1();
    o.mac = p.value(mac).toLatin1();

    FakeClock clock(o);
    clock.setSilent(p.isSet(silent));
    clock.setDelayMs(delayMs);
    clock.setSecondOnly(p.isSet(secondOnly));
    // --wrong-time overrides --offset-s: with both given, the offset is 420 s and the --offset-s
    // value is ignored.
    clock.setClockOffsetSecs(p.isSet(wrongTime) ? FakeClock::kWrongTimeSecs : offsetSecs);
    QSet<QByteArray> answered;
    // Each number is trimmed, then blank-padded or cut to 4 characters to match the clock-number
    // field: "12" becomes "12  " and "00123" becomes "0012". Without --numbers the set stays empty
    // and every number is answered.
    for (const QString& n : p.value(numbers).split(QLatin1Char(','), Qt::SkipEmptyParts))
        answered.insert(n.trimmed().toLatin1().leftJustified(4, ' ', true));
    clock.setAnsweredNumbers(answered);
    clock.setOtherNumber(p.isSet(otherNumber));
    // Every setting is applied before start(), so it is already in effect for the first frame that
    // arrives.
    if (!clock.start()) {
        std::fprintf(stderr, "fakeclock: %s\n", qPrintable(clock.errorString()));
        return 1;
    }

    QTextStream out(stdout);
    out << "fakeclock listening on " << o.address.toString() << " port " << o.port
        << ", discovery on "
        << (o.discoveryOnAnyAddress ? QStringLiteral("0.0.0.0") : o.address.toString()) << " port "
        << o.discoveryPort << Qt::endl;
    // The printed device is what a serial link must open to reach this clock.
    if (o.pty) out << "serial line: " << clock.ptyPath() << Qt::endl;

    // The lambda holds out by reference, which stays valid because out lives until main returns
    // after exec(). Arrival is UTC and is shown in local time to the millisecond.
    QObject::connect(&clock, &FakeClock::frameReceived, [&out](const FakeClock::Frame& f) {
        const char* via = f.channel == FakeClock::Channel::Serial      ? "serial"
                          : f.channel == FakeClock::Channel::Discovery ? "discovery"
                                                                       : "command";
        out << f.arrival.toLocalTime().toString(QStringLiteral("HH:mm:ss.zzz")) << ' ' << via;
        // Serial frames have no sender, so an address and port are printed only for UDP frames.
        if (f.channel != FakeClock::Channel::Serial)
            out << " from " << f.sender.toString() << ':' << f.senderPort;
        // fromLatin1 maps each byte to one character, so the bytes of a frame appear exactly as
        // they arrived.
        out << " [" << QString::fromLatin1(f.bytes) << "]" << Qt::endl;
    });
    QObject::connect(&clock, &FakeClock::replySent, [&out](const QByteArray& r) {
        out << "    reply [" << QString::fromLatin1(r) << "]" << Qt::endl;
    });
    // The event loop drives the sockets, the pseudo-terminal notifier and any delayed replies; it
    // runs until the process is stopped.
    return app.exec();
}
