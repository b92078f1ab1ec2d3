// The configuration confirmations, the save to data.bak, carrying out a
// restore or a factory reset, and opening an activity log.
#include "RestoreDefaults.h"
#include "configactions.h"
#include "frmConfigRestore.h"
#include "frmConfigSave.h"
#include "sharedstate.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <optional>

using namespace qel;
using namespace qel::test;

namespace {

// Runs `act` on the dialog once it is up (inside its modal loop).
template <class T>
void whenShown(std::function<void(T*)> act) {
    // The zero-delay timer first fires inside the dialog's modal loop, so the dialog is already
    // shown by then. formSlot<T>() is read at that point because the dialog does not yet exist
    // when whenShown is called.
    QTimer::singleShot(0, [act] {
        T* dlg = formSlot<T>().data();
        QVERIFY(dlg && dlg->isVisible());
        act(dlg);
    });
}

// Keeps the file dialog's filter.
class RecordingUi : public ScriptedUi {
public:
    // lastFilter holds the filter from the most recent file dialog. When viewerStarts is false,
    // the && stops the path from reaching ScriptedUi::openDocument, and the call reports failure.
    QString lastFilter;
    bool viewerStarts = true;
    bool openDocument(const QString& path) override {
        return viewerStarts && ScriptedUi::openDocument(path);
    }
    QString getOpenFileName(QWidget* p, const QString& c, const QString& d,
                            const QString& filter) override {
        lastFilter = filter;
        return ScriptedUi::getOpenFileName(p, c, d, filter);
    }
};

// kIni and kBak differ in CLOCKADDR, so a test can tell which content ended up in data.ini.
const QByteArray kIni = "[Main]\r\nCLOCKADDR=7\r\n[CommMethod]\r\nREMOTEIP=127.0.0.1\r\n";
const QByteArray kBak = "[Main]\r\nCLOCKADDR=12\r\n";

}  // namespace

class TestConfigActions : public QObject {
    Q_OBJECT
private slots:
    void dialogs_data();
    void dialogs();
    void save_data();
    void save();
    void carryOut_data();
    void carryOut();
    void activityLog_data();
    void activityLog();
};

// dialog: 0 save, 1 restore, 2 defaults. button: "left", "right" or "close".
void TestConfigActions::dialogs_data() {
    // confirmed is the value expected in the dialog's flag. actionSet says whether the click
    // function returns true and sets ConfigAction; the save dialog never does.
    QTest::addColumn<int>("dialog");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<bool>("actionSet");
    QTest::newRow("save yes") << 0 << "right" << true << false;
    QTest::newRow("save cancel") << 0 << "left" << false << false;
    QTest::newRow("save close box") << 0 << "close" << false << false;
    QTest::newRow("restore yes") << 1 << "right" << true << true;
    QTest::newRow("restore cancel") << 1 << "left" << false << false;
    QTest::newRow("restore Esc") << 1 << "Esc" << false << false;
    QTest::newRow("defaults ok") << 2 << "right" << true << true;
    QTest::newRow("defaults cancel") << 2 << "left" << false << false;
    QTest::newRow("defaults close box") << 2 << "close" << false << false;
    QTest::newRow("defaults Esc") << 2 << "Esc" << false << false;
}

void TestConfigActions::dialogs() {
    QFETCH(int, dialog);
    QFETCH(QString, button);
    QFETCH(bool, confirmed);
    QFETCH(bool, actionSet);
    TestHome home;
    ScriptedUi ui;
    home.write("data.ini", kIni);
    QWidget owner;

    // The expected caption, label and button texts for each dialog, indexed by the dialog column.
    struct Expect {
        QString caption, label, left, right;
    };
    const QString overwrite =
        "Caution!  Do you want to overwrite the previously saved configuration?";
    const Expect expect[] = {
        {"Save Configuration", overwrite, "Cancel", "Yes"},
        {"Restore Configuration", overwrite, "Cancel", "Yes"},
        {"Restore Defaults",
         "Caution! You are about to restore all parameters to factory defaults.  If you are not "
         "sure about this, click on Cancel.",
         "Cancel", "OK"},
    };
    const Expect& e = expect[dialog];
    qint64 clickToClose = -1;
    QElapsedTimer timer;

    // Checks texts, accessible names, button order and modality, then times how the dialog is
    // left. Cancel is Command2 in frmConfigSave and frmConfigRestore but Command1 in
    // RestoreDefaults, so callers pass the buttons in left-right order.
    auto act = [&](Form* dlg, QLabel* label, QPushButton* left, QPushButton* right) {
        QCOMPARE(dlg->windowTitle(), e.caption);
        QCOMPARE(label->text(), e.label);
        QCOMPARE(left->text(), e.left);
        QCOMPARE(right->text(), e.right);
        QCOMPARE(left->accessibleName(), e.left);
        QCOMPARE(right->accessibleName(), e.right);
        QVERIFY(left->mapTo(dlg, QPoint()).x() < right->mapTo(dlg, QPoint()).x());
        QVERIFY(dlg->isModal());
        timer.start();
        if (button == "close")
            dlg->close();
        else if (button == "Esc")
            QTest::keyClick(dlg, Qt::Key_Escape);  // presses Cancel
        else
            (button == "left" ? left : right)->click();
        clickToClose = timer.elapsed();
    };

    // Starting the flags at 7, which is neither 0 nor 1, proves that the dialog wrote each one.
    ConfigAction = ConfigNone;
    SaveConfirmed = RestoreConfirmed = 7;
    DefaultsConfirmed = 7;
    bool result = false;
    if (dialog == 0) {
        whenShown<frmConfigSave>([&](frmConfigSave* d) {
            act(d, d->Label1, d->Command2, d->Command1);  // Cancel is Command2 here
        });
        saveConfigurationClicked(&owner);
        QCOMPARE(SaveConfirmed, uint8_t(confirmed));
        // data.bak exists only after a confirmed save, and then holds data.ini byte for byte.
        QCOMPARE(home.read("data.bak"), confirmed ? kIni : QByteArray());
    } else if (dialog == 1) {
        whenShown<frmConfigRestore>(
            [&](frmConfigRestore* d) { act(d, d->Label1, d->Command2, d->Command1); });
        result = restoreConfigurationClicked(&owner);
        QCOMPARE(RestoreConfirmed, uint8_t(confirmed));
    } else {
        whenShown<RestoreDefaults>(
            [&](RestoreDefaults* d) { act(d, d->Label1, d->Command1, d->Command2); });
        result = restoreFactoryDefaultsClicked(&owner);
        QCOMPARE(DefaultsConfirmed, int16_t(confirmed));
    }
    QCOMPARE(result, actionSet);
    // ConfigAction becomes 2 after a confirmed restore and 1 after confirmed defaults; every other
    // row leaves it at 0.
    QCOMPARE(int(ConfigAction), actionSet ? (dialog == 1 ? 2 : 1) : 0);
    // A button waits half a second before the dialog goes; the close box does not.
    if (button != "close") QVERIFY2(clickToClose >= 480, qPrintable(QString::number(clickToClose)));
    QVERIFY(ui.boxes.isEmpty());
    QCOMPARE(home.read("data.ini"), kIni);  // asking never touches the settings
}

// Save confirmed: data.ini copied whole; a failure is reported and changes nothing.
void TestConfigActions::save_data() {
    // fails means the save must report an error. diskFull caps the size of written files at 64
    // bytes for the save call.
    QTest::addColumn<bool>("iniPresent");
    QTest::addColumn<QByteArray>("oldBak");
    QTest::addColumn<bool>("bakIsFolder");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<bool>("diskFull");
    QTest::newRow("first save") << true << QByteArray() << false << false << false;
    QTest::newRow("replaces earlier save") << true << kBak << false << false << false;
    QTest::newRow("no data.ini") << false << kBak << false << true << false;
    QTest::newRow("data.bak cannot be replaced") << true << QByteArray() << true << true << false;
    QTest::newRow("disk full") << true << kBak << false << true << true;
}

void TestConfigActions::save() {
    QFETCH(bool, iniPresent);
    QFETCH(QByteArray, oldBak);
    QFETCH(bool, bakIsFolder);
    QFETCH(bool, fails);
    QFETCH(bool, diskFull);
    TestHome home;
    ScriptedUi ui;
    // Every byte value, line ends of both kinds: the copy must be exact.
    QByteArray ini = kIni + "X=\xe9\xff\x00\n\r\n";
    // Appending all 256 byte values, NUL included, catches any text-mode or encoding conversion in
    // the copy.
    for (int i = 0; i < 256; ++i) ini += char(i);
    if (iniPresent) home.write("data.ini", ini);
    if (!oldBak.isEmpty()) home.write("data.bak", oldBak);
    // A folder named data.bak cannot be replaced by the copy, so the save fails.
    if (bakIsFolder) QVERIFY(QDir(home.path()).mkdir("data.bak"));

    whenShown<frmConfigSave>([](frmConfigSave* d) { d->Command1->click(); });
    {
        // The optional limit is scoped to this block, around the save call alone.
        std::optional<FileSizeLimit> limit;
        if (diskFull) limit.emplace(64);  // the copy is some 300 bytes
        saveConfigurationClicked(nullptr);
    }
    // The confirmation is recorded even when the copy then fails.
    QCOMPARE(SaveConfirmed, uint8_t(1));
    if (fails) {
        QCOMPARE(ui.boxes.size(), 1);
        QVERIFY(ui.boxes[0].text.startsWith("The configuration could not be saved."));
        // On failure an earlier data.bak keeps its old bytes; when it is a folder there is no file
        // to compare.
        if (!bakIsFolder) QCOMPARE(home.read("data.bak"), oldBak);
    } else {
        QVERIFY(ui.boxes.isEmpty());
        QCOMPARE(home.read("data.bak"), ini);
        // The copy holds the receiver pass word: its owner's alone.
        QCOMPARE(QFile::permissions(home.file("data.bak")) &
                     (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
    }
    QCOMPARE(home.read("data.ini"), iniPresent ? ini : QByteArray());
    // No temporary file is left behind.
    QCOMPARE(QDir(home.path()).entryList(QDir::Files | QDir::Hidden).filter("data").size(),
             int(iniPresent) + int(!bakIsFolder && (!oldBak.isEmpty() || !fails)));
}

// bak: "none", "file", "folder" (a data.bak that cannot be read) or "cut"
// (one that cannot be read whole: memory the process cannot reach).
void TestConfigActions::carryOut_data() {
    // action is stored raw in ConfigAction. 9 is no known action and must be left as it is.
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("bak");
    QTest::addColumn<QByteArray>("iniAfter");
    QTest::addColumn<QString>("message");
    QTest::newRow("none") << 0 << "file" << kIni << "";
    QTest::newRow("unknown value") << 9 << "file" << kIni << "";
    QTest::newRow("defaults") << 1 << "file" << QByteArray() << "";
    QTest::newRow("defaults, no data.bak") << 1 << "none" << QByteArray() << "";
    QTest::newRow("restore") << 2 << "file" << kBak << "";
    QTest::newRow("restore, no data.bak")
        << 2 << "none" << kIni << "The configuration was not previously saved.";
    QTest::newRow("restore, unreadable data.bak")
        << 2 << "folder" << kIni << "The configuration could not be restored.";
    QTest::newRow("restore, data.bak cut short")
        << 2 << "cut" << kIni
        << "The configuration could not be restored.\ndata.bak: cannot be read";
}

void TestConfigActions::carryOut() {
    QFETCH(int, action);
    QFETCH(QString, bak);
    QFETCH(QByteArray, iniAfter);
    QFETCH(QString, message);
    TestHome home;
    ScriptedUi ui;
    home.write("data.ini", kIni);
    if (bak == "file") home.write("data.bak", kBak);
    if (bak == "folder") QVERIFY(QDir(home.path()).mkdir("data.bak"));
    // A symbolic link to the process's own memory file makes data.bak a file that exists but
    // cannot be read whole.
    if (bak == "cut") QVERIFY(QFile::link("/proc/self/mem", home.file("data.bak")));

    ConfigAction = uint8_t(action);
    carryOutConfigAction();
    // Known actions reset ConfigAction to 0 once carried out; the unknown value 9 is left
    // untouched.
    QCOMPARE(int(ConfigAction), action == 9 ? 9 : 0);
    QCOMPARE(home.read("data.ini"), iniAfter);
    // Factory defaults removes data.ini rather than leaving an empty file, and a failed restore
    // keeps the old one.
    QCOMPARE(QFileInfo::exists(home.file("data.ini")), !iniAfter.isEmpty());
    // A restore reads data.bak but leaves it in place.
    if (bak == "file") QCOMPARE(home.read("data.bak"), kBak);
    if (message.isEmpty()) {
        QVERIFY(ui.boxes.isEmpty());
    } else {
        QCOMPARE(ui.boxes.size(), 1);
        QVERIFY(ui.boxes[0].text.startsWith(message));
        QCOMPARE(ui.boxes[0].title, QString::fromLatin1(kAppTitle));
        if (bak == "none") QCOMPARE(ui.boxes[0].style, int(MbOkOnly));
    }
}

void TestConfigActions::activityLog_data() {
    QTest::addColumn<QString>("chosen");  // file name in the home, or "" for cancel
    QTest::addColumn<bool>("viewerStarts");
    QTest::addColumn<QString>("message");  // "" when the file opens or nothing was chosen
    const QString log = QStringLiteral("activity_ 3_ 2025.txt");
    QTest::newRow("cancelled") << "" << true << "";
    QTest::newRow("name with blanks") << log << true << "";
    QTest::newRow("file gone") << "missing.txt" << true
                               << "Unexpected error. Err 2 : No such file or directory";
    QTest::newRow("a folder") << "folder.txt" << true
                              << "Unexpected error. Err 21 : Is a directory";
    QTest::newRow("viewer cannot start")
        << log << false << "Unexpected error. Err 8 : No viewer could be started for the file";
}

void TestConfigActions::activityLog() {
    QFETCH(QString, chosen);
    QFETCH(bool, viewerStarts);
    QFETCH(QString, message);
    TestHome home;
    RecordingUi ui;
    ui.viewerStarts = viewerStarts;
    home.write("activity_ 3_ 2025.txt", "[Activity Log]\r\n");
    QVERIFY(QDir(home.path()).mkdir("folder.txt"));
    // A file was chosen and no error text is expected, so the viewer must have been asked to open
    // it.
    const bool opened = !chosen.isEmpty() && message.isEmpty();
    if (!chosen.isEmpty()) ui.openFileAnswers << home.file(chosen);
    openActivityLogClicked(nullptr);

    // The filter lists the log files whatever the case of their names (the
    // console's file dialog matches patterns so; see tst_uiservices).
    QCOMPARE(ui.lastFilter, QStringLiteral("Data Log Files (Activity*.txt)"));
    // The patterns inside the parentheses are matched case-insensitively, and a name must both
    // start with "activity" and end in ".txt".
    const QRegularExpression inParens("\\(([^)]*)\\)");
    const QString patterns = inParens.match(ui.lastFilter).captured(1);
    auto listed = [&](const QString& name) {
        for (const QString& p : patterns.split(' ', Qt::SkipEmptyParts)) {
            const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(p),
                                        QRegularExpression::CaseInsensitiveOption);
            if (re.match(name).hasMatch()) return true;
        }
        return false;
    };
    for (const char* name :
         {"activity_ 3_ 2025.txt", "Activity_12_2024.txt", "ACTIVITY_ 1_ 2023.TXT", "aCtIvItY.Txt"})
        QVERIFY2(listed(name), name);
    for (const char* name : {"data.ini", "activity.txt.bak", "myactivity.txt"})
        QVERIFY2(!listed(name), name);

    // The log is opened only through openDocument.
    QVERIFY(ui.programsStarted.isEmpty());  // never a shell or a command line
    if (opened) {
        QCOMPARE(ui.documentsOpened, QStringList{home.file(chosen)});
        QVERIFY(ui.boxes.isEmpty());
    } else {
        QVERIFY(ui.documentsOpened.isEmpty());
        // Cancelling shows no box. Each failure shows exactly one OK-only box carrying the error
        // number and its text.
        QCOMPARE(ui.boxes.size(), chosen.isEmpty() ? 0 : 1);
        if (!chosen.isEmpty()) {
            QCOMPARE(ui.boxes[0].text, message);
            QCOMPARE(ui.boxes[0].style, int(MbOkOnly));
        }
    }
}

QTEST_MAIN(TestConfigActions)
#include "tst_configactions.moc"
