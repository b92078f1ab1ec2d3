#pragma once
#include "clocktransport.h"
#include "form.h"
#include "settingcheckbox.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <memory>

namespace qel {

class UdpLink;
class frmCommunications;

// What "Discover IP Address" opens: the discovery window, owned by the
// dialog, which sets the dialog's target address itself. That window belongs
// to a layer above this one, so the console's top layer installs the opener;
// until then the button does nothing.
using DiscoveryOpener = std::function<void(frmCommunications& owner)>;
void setDiscoveryOpener(DiscoveryOpener opener);

// The communications dialog. Loaded hidden by the first touch of any of its
// controls (form<frmCommunications>()), it is the console's live settings
// store: every window reads the settings from these controls. Each edit stores
// its key in data.ini at once (or at unload, for the boxes without a handler);
// the unload writes the whole set back and closes the serial port.
class frmCommunications : public Form {
    Q_OBJECT
public:
    explicit frmCommunications(QWidget* parent = nullptr);
    ~frmCommunications() override;

    // Transport, port, speed and target address.
    SettingCheckBox* Check1;  // "Ethernet UDP"
    SettingCheckBox* Check2;  // "Serial Communications"
    QComboBox* Combo1;        // "Com Port": "Com1" .. "Com20"
    QComboBox* Combo2;        // "Baud Rate"
    QComboBox* Combo3;        // message-board type
    QLineEdit* Text1;         // UDP target address
    QPushButton* Command1;    // "Set IP to 255.255.255.255"
    QPushButton* Command2;    // "Discover IP Address"

    // Message marquee and receivers.
    SettingCheckBox* Check3;  // send data directly to the message marquee
    SettingCheckBox* Check4;  // "Advanced features"
    QLineEdit* Text6;         // receiver pass word
    QLineEdit* Text7;         // receiver function

    // Delays and sounder time.
    QLineEdit* Text2;   // alarm schedule delay
    QLineEdit* Text3;   // moving message delay
    QLineEdit* Text4;   // NTP IP address delay
    QLineEdit* Text5;   // digital lettering delay
    QLineEdit* Text24;  // sounder duration in seconds

    // Feature boxes.
    SettingCheckBox* Wireless;
    SettingCheckBox* WirelessTimer;
    SettingCheckBox* ExpandedMenu;
    SettingCheckBox* RunMessage;
    SettingCheckBox* TTSandLiveAudio;
    SettingCheckBox* AudioPlayer;
    SettingCheckBox* AudioPlayerDirect;
    SettingCheckBox* OsprelVer;
    SettingCheckBox* CombinedAddress;
    SettingCheckBox* ReceiverModule;
    SettingCheckBox* Check9;
    SettingCheckBox* Check10;
    SettingCheckBox* Check11;
    SettingCheckBox* Check12;
    SettingCheckBox* Check13;
    SettingCheckBox* Check14;
    SettingCheckBox* Check15;
    SettingCheckBox* Check16;
    SettingCheckBox* Check21;
    SettingCheckBox* Check22;
    SettingCheckBox* Check23;
    SettingCheckBox* Check24;
    SettingCheckBox* Check25;

    // Manual wireless relay panel: enable box, label, address, relay number
    // and relay function of each of the four buttons.
    SettingCheckBox* Check5;
    SettingCheckBox* Check6;
    SettingCheckBox* Check7;
    SettingCheckBox* Check8;
    QLineEdit* Text8;
    QLineEdit* Text9;
    QLineEdit* Text10;
    QLineEdit* Text11;
    QLineEdit* Text12;
    QLineEdit* Text13;
    QLineEdit* Text14;
    QLineEdit* Text15;
    QLineEdit* Text16;
    QLineEdit* Text17;
    QLineEdit* Text18;
    QLineEdit* Text19;
    QLineEdit* Text20;
    QLineEdit* Text21;
    QLineEdit* Text22;
    QLineEdit* Text23;

    // RSS relay.
    SettingCheckBox* Check17;  // transmit
    SettingCheckBox* Check18;  // test, receive only
    SettingCheckBox* Check19;  // cancel when the message equals
    SettingCheckBox* Check20;  // cancel when the message contains
    QLineEdit* Text25;         // feed address
    QLineEdit* Text26;         // cancellation command

    // Radio licence identifier and boot logo.
    QLineEdit* Text27;
    QPushButton* Command3;  // "Load FCC License"
    QLineEdit* Text28;
    QPushButton* Command4;  // "Send Logo"

    // Configuration buttons and exit.
    QPushButton* Command101;
    QPushButton* Command102;
    QPushButton* Command103;
    QPushButton* Command104;
    QPushButton* cmdOK;

    // The dialog's own UDP socket: local and remote port 16000.
    UdpLink* udpBroadcast;

    // Frames and heading.
    QGroupBox* fraCommunication;  // "Communication Settings"
    QGroupBox* fraUdp;            // "UDP Clock IP Address"
    QGroupBox* fraMarquee;        // "Message Marquee"
    QGroupBox* fraRelay;          // "Manual Wireless Relay Control"
    QGroupBox* fraMisc;           // "Miscellanous Settings"
    QGroupBox* fraConfiguration;  // untitled: the four configuration buttons
    QLabel* lblHeading;           // "Communications Configuration"

    // Handlers, public so that other windows and tests can run them as a
    // click would.
    void Check1_Click();
    void Check2_Click();
    void Combo1_Click(int listIndex);
    void Combo2_Click(int listIndex);
    void Combo3_Click(int listIndex);
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    void Command101_Click();
    void Command102_Click();
    void Command103_Click();
    void Command104_Click();
    void cmdOK_Click();

protected:
    void Form_Load() override;
    void Form_Unload() override;

private:
    void buildControls();
    void connectHandlers();
    // The boxes whose one key is loaded with default 0 and written at once.
    QList<std::pair<SettingCheckBox*, const char*>> plainBoxes() const;
    void trySerialPort(bool setPort, int port);
    void serialPortFailed();

    std::unique_ptr<TransportSwitches> m_switches;
};

}  // namespace qel
