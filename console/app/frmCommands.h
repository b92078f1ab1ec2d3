#pragma once
#include "clocktransport.h"
#include "form.h"
#include "serialreassembler.h"

#include <QByteArray>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <array>
#include <cstdint>

namespace qel {

class UdpLink;

// The clock service window, "Velmora Utility Commands": reads and writes clock
// Mode values by hand, sends the maintenance, time and boot-logo frames, and
// shows the clocks' replies. Loaded hidden at start-up, kept until closed.
class frmCommands : public Form {
    Q_OBJECT
public:
    explicit frmCommands(QWidget* parent = nullptr);
    ~frmCommands() override;

    // The reply log keeps this many of the newest lines.
    static constexpr int kLogLines = 1000;

    // Window state.
    int16_t TimeSource = 0;        // 0 UTC, 1 local time, 2 the fixed test moment
    uint8_t FlashSavePending = 0;  // a save-to-flash frame goes out at unload

    // Clock address and option groups.
    QLineEdit* Address1;                   // "Clock Address", "0=All Clocks"
    std::array<QRadioButton*, 3> Option1;  // "UTC", "Local", "23:29:55"
    QRadioButton* Option2;                 // master clock only
    QRadioButton* Option3;                 // secondary clocks only

    // Mode commands.
    QGroupBox* fraMode;      // "Mode Commands"
    QLineEdit* Text1;        // "Addr 1"
    QLineEdit* Text2;        // "Addr 2"
    QLineEdit* Text3;        // "First Value"
    QLineEdit* Text4;        // "Second Value"
    QPushButton* Command11;  // "Read"
    QPushButton* Command5;   // "Write"
    QPushButton* Command1;   // "Reset"
    QPushButton* Command12;  // "Save" (mode area)

    // Configuration save and restore on the clock.
    QGroupBox* fraConfig;   // "Configuration Save and Restore"
    QPushButton* Command4;  // "Save"
    QPushButton* Command8;  // "Restore"

    // Reply log and data output.
    QGroupBox* fraData;  // "Data Received from Master Clock"
    QPlainTextEdit* Text6;
    QPushButton* Command10;  // "Start"
    QPushButton* Command13;  // "Stop"

    // Low power.
    QPushButton* Command7;  // "Enable Low Power Mode"
    QPushButton* Command9;  // "Disable Low Power Mode"

    // Time and boot logo.
    QLabel* Label18;        // time preview
    QPushButton* Command2;  // "Send Time"
    QGroupBox* fraLogo;     // "Bootup Logo"
    std::array<QLineEdit*, 32> Text7;
    QPushButton* Command3;  // "Send Logo"

    // Repeat count of schedule frames.
    QLineEdit* Text5;  // "Times to Send Alarm Data"

    // Target and transport status.
    QLabel* IPandName;
    QLabel* Label20;
    QLabel* Label21;

    // The console's own configuration files.
    QGroupBox* Frame6;
    QPushButton* Command101;  // "Save Configuration"
    QPushButton* Command102;  // "Restore User Configuration"
    QPushButton* Command103;  // "Restore Factory Defaults"
    QPushButton* Command104;  // "Open Activity Log"

    QPushButton* cmdOK;  // "E&xit"
    QTimer* Timer1;      // time preview, every second

    // This window's UDP link: local and remote port 16000.
    UdpLink* UDPBroadcast;

    // Handlers, public so that tests and other windows can run them as a click
    // would.
    void cmdOK_Click();
    void Option1_Click(int index);
    void Option2_Click();
    void Option3_Click();
    void Text5_Change();
    void Address1_LostFocus();
    void Command11_Click();  // Read
    void Command5_Click();   // Write
    void Command1_Click();   // Reset
    void Command12_Click();  // Save after the route frame
    void Command4_Click();   // Save on each transport
    void Command8_Click();   // Restore the clock's factory defaults
    void Command10_Click();  // Start data output
    void Command13_Click();  // Stop data output
    void Command7_Click();   // Enable Low Power Mode
    void Command9_Click();   // Disable Low Power Mode
    void Command2_Click();   // Send Time
    void Command3_Click();   // Send Logo
    void Text7_Change(int index);
    void Timer1_Timer();
    void Command101_Click();
    void Command102_Click();
    void Command103_Click();
    void Command104_Click();
    void UDPBroadcast_DataArrival();
    void UDPBroadcast_Error(int number, const QString& description);

    // The time frame that TimeSource gives for the local time `now`.
    QByteArray timeFrameFor(const QDateTime& now) const;
    // The time preview text for the local time `now`.
    QString previewFor(const QDateTime& now) const;

protected:
    void Form_Load() override;
    void Form_Unload() override;

private:
    void buildControls();
    void connectHandlers();

    bool serialBoxOn();
    bool ethernetBoxOn();
    void takeAddress();
    // Sends one frame by a rule; false when the window was unloaded meanwhile
    // (a message box about a failed send lets events run).
    bool send(const QByteArray& frame, SendRule rule,
              RemoteHostStep host = RemoteHostStep::SetRemoteIP);
    // The route frame, then the 2000 ms pause; false when the window was
    // unloaded meanwhile.
    bool routeStep();
    // Mode read or write.
    void modeCommand(bool read);
    // Reset or save after the route frame.
    void routedCommand(int command);
    // Save or restore on each enabled transport, to the remote host set last.
    void boxesCommand(int command);
    void lowPower(bool on);
    void appendLog(const QString& line);
    void showModeReply(const QByteArray& frame);

    void readSerial();
    void serialReplyTimeUp();

    SerialReassembler m_reassembler;
    QTimer* m_replyTimer;  // runs while a serial reply is being gathered
    QMetaObject::Connection m_serialConnection;
    bool m_askingAddress = false;
};

}  // namespace qel
