#pragma once
#include "clocktransport.h"
#include "form.h"

#include <QByteArray>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <array>
#include <functional>

namespace qel {

class SettingCheckBox;
class UdpLink;

// The clock discovery window, "Velmora Clock IP Discovery": finds master
// clocks by a network scan and points the console at one of them, and sends
// the display rule, second-motor and low-power settings to the clock.
class frmDiscoverIP : public Form {
    Q_OBJECT
public:
    explicit frmDiscoverIP(QWidget* parent = nullptr);
    ~frmDiscoverIP() override;

    QLabel* Label12;  // heading

    // Network discovery.
    QLineEdit* Text3;  // starting address, octets 1-4
    QLineEdit* Text4;
    QLineEdit* Text5;
    QLineEdit* Text6;
    QLineEdit* Text7;  // ending address, octets 1-4
    QLineEdit* Text8;
    QLineEdit* Text9;
    QLineEdit* Text10;
    QPushButton* Command2;  // "Set all to 255"
    QLineEdit* DiscoveryPort;
    QPushButton* Command5;     // "Locate All Clocks in the above Address Range"
    QPushButton* cmdStopScan;  // stops a running scan
    QLabel* Label11;           // "Searching:"
    QLabel* Label13;           // the address being probed
    QListWidget* List1;        // one line a reply
    QLineEdit* Text1;          // the selected clock's address (RemoteIP)
    QLabel* hostname;          // the selected clock's name
    QPushButton* Command3;     // "Browse"
    QPushButton* cmdOK;        // "E&xit"

    // Display rule.
    QGroupBox* Frame1;
    QComboBox* HourOffset;
    SettingCheckBox* Check1;  // daylight saving (not the dialog's "Ethernet UDP")
    SettingCheckBox* Check2;  // 24 hour format (not the dialog's "Serial Communications")
    QComboBox* Combo1;        // start: occurrence
    QComboBox* Combo2;        // start: weekday
    QComboBox* Combo3;        // start: month
    QComboBox* Combo7;        // start: day of the month
    QComboBox* Combo4;        // end: occurrence
    QComboBox* Combo5;        // end: weekday
    QComboBox* Combo6;        // end: month
    QComboBox* Combo8;        // end: day of the month
    QPushButton* Command1;    // "Send to Selected Master Clock"
    QProgressBar* ProgressBar1;

    // Second motor and low power.
    QGroupBox* Frame2;
    QComboBox* Combo11;     // schedule
    QComboBox* Combo9;      // hour to turn on
    QComboBox* Combo10;     // hour to turn off
    QPushButton* Command4;  // "Send to Selected Master Clock"
    QGroupBox* Frame3;
    QPushButton* Command7;  // "Enable Low Power Mode"
    QPushButton* Command9;  // "Disable Low Power Mode"

    QLineEdit* Address1;  // "Clock Address"

    // Requests out and replies in on the discovery port; the selection and
    // configuration frames go out on the command link (port 16000), so that
    // they never move a running scan off its port.
    UdpLink* udpBroadcast;
    UdpLink* udpCommand;

    // The eight range boxes, starts first.
    std::array<QLineEdit*, 8> rangeBoxes() const;
    bool scanning() const { return m_scanning; }

    // Handlers, public so that other windows and tests can run them as the
    // operator would.
    void cmdOK_Click();
    void Command2_Click();
    void DiscoveryPort_Change();
    void Text1_Change();
    void RangeBox_LostFocus(int box);  // 0-7: Text3 .. Text10
    void Command5_Click();
    void cmdStopScan_Click();
    void udpBroadcast_DataArrival();
    void udpBroadcast_Error(int number, const QString& description);
    void List1_Click();
    void List1_DblClick();
    void Command3_Click();

    void Check1_Click();
    void Check2_Click();
    void Combo_LostFocus(QComboBox* list);  // HourOffset, Combo1-6, Combo9-11
    void Combo7_Click();
    void Combo8_Click();
    void Address1_Change();
    void Command1_Click();
    void Command4_Click();
    void Command7_Click();
    void Command9_Click();

    // How Browse opens its address; tests replace it. Default: a new browser
    // window shown modally over this one.
    static std::function<void(QWidget* owner, const QString& address)>& browserOpener();

protected:
    void Form_Load() override;
    void Form_Unload() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void connectHandlers();
    void loadListSettings();
    void applyListSetting(QComboBox* list, const char* key, const char* fallback);
    void applyBoxSetting(SettingCheckBox* box, const char* key, const char* fallback);
    void enableRuleLists();
    void endScan();
    // One request of the scan; waits while the send buffer is full. false
    // when the scan must end (a failure, told here, or Stop meanwhile).
    bool sendProbe();
    // The command link on port 16000 towards RemoteIP.
    void prepareCommandLink();
    // Sends one frame on the command link; false when the window has been
    // unloaded meanwhile.
    bool sendCommand(const QByteArray& frame, SendRule rule);
    bool pauseWhileLoaded(int ms);
    void takeAddress();
    void lowPower(bool on);

    bool m_scanning = false;
    bool m_stopScan = false;
    bool m_mousePressed = false;
};

}  // namespace qel
