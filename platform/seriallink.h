#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

class QSerialPort;

namespace qel {

// The console's serial port: a numbered port ("ComN") opened with a settings
// text such as "9600,n,8,1", DTR and RTS on. Port N is /dev/ttyS<N-1> unless
// the environment variable QELWIRELESS_COM<N> names another device.
class SerialLink : public QObject {
    Q_OBJECT
public:
    explicit SerialLink(QObject* parent = nullptr);
    ~SerialLink() override;

    // The device that port number n opens.
    static QString devicePath(int port);

    int commPort() const { return m_port; }
    // Fails (error set) while the port is open or for a number below 1.
    bool setCommPort(int port);
    QString settings() const { return m_settings; }
    // "baud,parity,databits,stopbits"; an invalid text fails and changes nothing.
    bool setSettings(const QString& settings);
    void setDtrEnable(bool on);
    void setRtsEnable(bool on);

    bool portOpen() const;
    // Opens or closes the port; false, with the error set, when it fails.
    bool setPortOpen(bool open);

    // Writes the bytes; false, with the error set, when the port is closed or
    // the write fails.
    bool output(const QByteArray& bytes);
    // Received bytes not yet read, and reading them.
    int inBufferCount() const;
    QByteArray input(int maxLength = 0);  // 0 takes everything

    int errorNumber() const { return m_errorNumber; }
    QString errorDescription() const { return m_errorText; }

signals:
    // Bytes have arrived.
    void dataArrived();
    // The device failed while open (unplugged adapter, ...); sent once, after
    // which the port is closed.
    void failed(int number, const QString& description);

private:
    void setError(int number, const QString& text);

    std::unique_ptr<QSerialPort> m_serial;
    int m_port = 1;
    QString m_settings = QStringLiteral("9600,n,8,1");
    bool m_dtr = false;
    bool m_rts = false;
    int m_errorNumber = 0;
    QString m_errorText;
};

}  // namespace qel
