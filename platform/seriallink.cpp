/*
 * Drives one numbered serial port through a QSerialPort it owns. The port number, settings text
 * and DTR/RTS wishes are only stored while the port is closed, and setPortOpen(true) applies them
 * all when it opens the device. Every call that fails turns the QSerialPort error into an errno
 * with errnoFor, keeps it with its text through setError, clears the device error and returns
 * false. Arriving bytes are signalled through dataArrived and taken with input(). A device that
 * fails while open is reported once through failed() and closed.
 */
#include "seriallink.h"

#include <QSerialPort>
#include <QStringList>

#include <optional>

#include <cerrno>
#include <cstring>

namespace qel {

namespace {

// The line parameters a settings text decodes to; when the stored text cannot be parsed these
// defaults are used: 9600 baud, no parity, 8 data bits, one stop bit.
struct PortSettings {
    qint32 baud = 9600;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
};

// Gives nothing unless there are exactly four comma-separated parts and each one is valid; spaces
// around a part are allowed. For example " 19200, E ,7,1.5" gives 19200 baud, even parity, 7 data
// bits and one and a half stop bits, while "9600,n,8" and "0,n,8,1" give nothing.
std::optional<PortSettings> parseSettings(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4) return std::nullopt;
    PortSettings s;
    bool ok = false;
    s.baud = parts[0].trimmed().toInt(&ok);
    if (!ok || s.baud <= 0) return std::nullopt;
    // Parity letters compare without regard to case.
    const QString parity = parts[1].trimmed().toLower();
    if (parity == u"n")
        s.parity = QSerialPort::NoParity;
    else if (parity == u"e")
        s.parity = QSerialPort::EvenParity;
    else if (parity == u"o")
        s.parity = QSerialPort::OddParity;
    else if (parity == u"m")
        s.parity = QSerialPort::MarkParity;
    else if (parity == u"s")
        s.parity = QSerialPort::SpaceParity;
    else
        return std::nullopt;
    // toInt fails on empty or non-numeric text, so ok covers both. The range 5..8 is the numeric
    // range of QSerialPort::DataBits, which the cast below relies on.
    const int bits = parts[2].trimmed().toInt(&ok);
    if (!ok || bits < 5 || bits > 8) return std::nullopt;
    s.dataBits = QSerialPort::DataBits(bits);
    const QString stop = parts[3].trimmed();
    if (stop == u"1")
        s.stopBits = QSerialPort::OneStop;
    else if (stop == u"1.5")
        s.stopBits = QSerialPort::OneAndHalfStop;
    else if (stop == u"2")
        s.stopBits = QSerialPort::TwoStop;
    else
        return std::nullopt;
    return s;
}

// The errno that errorNumber() reports for a QSerialPort error; NoError and any error not listed
// fall to EIO through default.
int errnoFor(QSerialPort::SerialPortError e) {
    switch (e) {
        case QSerialPort::DeviceNotFoundError:
            return ENOENT;
        case QSerialPort::PermissionError:
            return EACCES;
        case QSerialPort::OpenError:
            return EBUSY;
        case QSerialPort::WriteError:
        case QSerialPort::ReadError:
            return EIO;
        case QSerialPort::ResourceError:
            return ENODEV;
        case QSerialPort::UnsupportedOperationError:
            return EOPNOTSUPP;
        case QSerialPort::TimeoutError:
            return ETIMEDOUT;
        case QSerialPort::NotOpenError:
            return EBADF;
        default:
            return EIO;
    }
}

}  // namespace

SerialLink::SerialLink(QObject* parent) : QObject(parent), m_serial(new QSerialPort) {
    connect(m_serial.get(), &QSerialPort::readyRead, this, &SerialLink::dataArrived);
    connect(
        m_serial.get(), &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
            // An adapter pulled out (or the far end of the line gone)
            // while open: say so once, then close, so that the event loop
            // is not flooded with the same error.
            const bool deviceFailed = e == QSerialPort::ResourceError ||
                                      e == QSerialPort::ReadError || e == QSerialPort::WriteError;
            // Other errors are reported by the call that caused them. An error arriving after the
            // port has closed stops here, which keeps the report to one.
            if (!deviceFailed || !m_serial->isOpen()) return;
            const int n = errnoFor(e);
            const QString text = QString::fromLocal8Bit(std::strerror(n));
            setError(n, text);
            m_serial->clearError();
            m_serial->close();
            // Emitted after the close, so a handler already sees portOpen() false and may try to
            // reopen.
            emit failed(n, text);
        });
}

SerialLink::~SerialLink() = default;

// Example: port 3 with QELWIRELESS_COM3 unset opens /dev/ttyS2, and with it set the named device
// is used as given. The number is not checked here; setCommPort keeps it at 1 or above.
QString SerialLink::devicePath(int port) {
    const QByteArray named = qgetenv(("QELWIRELESS_COM" + QByteArray::number(port)).constData());
    if (!named.isEmpty()) return QString::fromLocal8Bit(named);
    return QStringLiteral("/dev/ttyS%1").arg(port - 1);
}

// Only stores the number; the device is chosen at the next open.
bool SerialLink::setCommPort(int port) {
    if (portOpen()) {
        setError(EBUSY, QStringLiteral("The port is open"));
        return false;
    }
    if (port < 1) {
        setError(EINVAL, QStringLiteral("Invalid port number"));
        return false;
    }
    m_port = port;
    return true;
}

// While closed, a text that parses is only stored and applied at the next open. While open, the
// setters run in turn and the && chain stops at the first one the device refuses; m_settings is
// then left unchanged.
bool SerialLink::setSettings(const QString& settings) {
    const auto s = parseSettings(settings);
    if (!s) {
        setError(EINVAL, QStringLiteral("Invalid port settings: \"%1\"").arg(settings));
        return false;
    }
    if (portOpen() && !(m_serial->setBaudRate(s->baud) && m_serial->setParity(s->parity) &&
                        m_serial->setDataBits(s->dataBits) && m_serial->setStopBits(s->stopBits))) {
        setError(errnoFor(m_serial->error()), m_serial->errorString());
        m_serial->clearError();
        return false;
    }
    m_settings = settings;
    return true;
}

// The wish is kept for the next open and applied at once while the port is open.
void SerialLink::setDtrEnable(bool on) {
    m_dtr = on;
    if (portOpen()) m_serial->setDataTerminalReady(on);
}

void SerialLink::setRtsEnable(bool on) {
    m_rts = on;
    if (portOpen()) m_serial->setRequestToSend(on);
}

bool SerialLink::portOpen() const {
    return m_serial->isOpen();
}

// Closing a port that is already closed also succeeds.
bool SerialLink::setPortOpen(bool open) {
    if (!open) {
        if (m_serial->isOpen()) m_serial->close();
        return true;
    }
    if (m_serial->isOpen()) {
        setError(EBUSY, QStringLiteral("The port is already open"));
        return false;
    }
    // m_settings only ever holds text that parsed (the default or one setSettings accepted), so
    // the fallback to defaults is not expected to be taken.
    const PortSettings s = parseSettings(m_settings).value_or(PortSettings{});
    m_serial->setPortName(devicePath(m_port));
    m_serial->setBaudRate(s.baud);
    m_serial->setParity(s.parity);
    m_serial->setDataBits(s.dataBits);
    m_serial->setStopBits(s.stopBits);
    m_serial->setFlowControl(QSerialPort::NoFlowControl);
    // On failure the port stays closed, and the device error is converted and cleared.
    if (!m_serial->open(QIODevice::ReadWrite)) {
        setError(errnoFor(m_serial->error()), m_serial->errorString());
        m_serial->clearError();
        return false;
    }
    // A pseudo-terminal has no modem lines; that is no reason to refuse it.
    m_serial->setDataTerminalReady(m_dtr);
    m_serial->setRequestToSend(m_rts);
    // Errors from the modem-line calls are cleared here, so that a later failure does not report
    // them as its own.
    m_serial->clearError();
    return true;
}

bool SerialLink::output(const QByteArray& bytes) {
    if (!portOpen()) {
        setError(EBADF, QStringLiteral("The port is not open"));
        return false;
    }
    // A short count, or -1, counts as a failure. QSerialPort buffers the write, so the count is
    // what was queued, not what was sent.
    if (m_serial->write(bytes) != bytes.size()) {
        setError(errnoFor(m_serial->error()), m_serial->errorString());
        m_serial->clearError();
        return false;
    }
    // Hand the frame to the driver now; the console may pause without
    // returning to the event loop for a while.
    m_serial->flush();
    return true;
}

// bytesAvailable is a qint64; it is narrowed to int for callers.
int SerialLink::inBufferCount() const {
    return portOpen() ? int(m_serial->bytesAvailable()) : 0;
}

QByteArray SerialLink::input(int maxLength) {
    if (!portOpen()) return QByteArray();
    // A maxLength of 0 or below takes everything received so far.
    return maxLength > 0 ? m_serial->read(maxLength) : m_serial->readAll();
}

// Only failures call this; a success leaves the last error in place.
void SerialLink::setError(int number, const QString& text) {
    m_errorNumber = number;
    m_errorText = text;
}

}  // namespace qel
