// The property frame with the test control's name-bound page: Apply only
// while dirty, OK applies and closes, Cancel applies nothing; values that
// do not fit a field's type are refused with the focus kept there; labels
// are the fields' accessible names; the properties verb opens the frame.
// ctest: LINK qelcom
// ctest: LINK QelComTest
#include "control.h"
#include "creation.h"
#include "pages.h"
#include "testmodule/testmodule.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace qelcom;

namespace {

// Opens the property frame over a control created from the test module and drives its page with
// simulated keys and clicks. initTestCase points the registry at a temporary file, loads and
// registers the module and starts collecting page messages. Before each test, init creates a fresh
// control whose InitNew gives Level 0, Ratio 1 and Caption Test. Fields are found by object names
// equal to their numeric ids, and prop reads a property back through IDispatch, so the tests can
// see what was actually applied. refusals checks BoundPage::refusal directly, without a frame.
const QString kModule = QStringLiteral(QEL_TARGET_FILE_QelComTest);

// Reads the property by name through IDispatch and returns its printed form, such as "i2 12".
QString prop(IUnknown* o, const char* name) {
    ComPtr<IDispatch> d;
    o->QueryInterface(IDispatch::kIid, d.outVoid());
    return formatVariant(getProperty(d.get(), name).value);
}

}  // namespace

class TestPages : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void applyOkAndCancel();
    void refusals_data();
    void refusals();
    void refusedValueKeepsTheFrameOpen();
    void layoutAndNames();
    void propertiesVerbOpensTheFrame();

private:
    std::unique_ptr<PropertyFrame> frame();
    // Page fields carry their numeric id as object name: 201 is Level, 202 Ratio, 203 Caption, and
    // the checkbox 204 is Frozen.
    QLineEdit* edit(PropertyFrame& f, int id) {
        return f.findChild<QLineEdit*>(QString::number(id));
    }
    // Holds the registry file for the whole run.
    QTemporaryDir m_dir;
    ComPtr<IUnknown> m_control;
    QStringList m_messages;
};

void TestPages::initTestCase() {
    // The registry variable points at a file in the temporary directory before the module is
    // loaded and registered.
    qputenv("QELCOM_REGISTRY", m_dir.filePath("registry.reg").toLocal8Bit());
    const LoadedModule* m = nullptr;
    QCOMPARE(loadModule(kModule, &m), S_OK);
    QCOMPARE(m->registerServer(), S_OK);
    // Page messages go into m_messages so that tests can compare them; init clears the list before
    // each test.
    setPageMessageHandler([this](QWidget*, const QString& text) { m_messages << text; });
}

void TestPages::init() {
    m_messages.clear();
    // A fresh control per test, created by its ProgID, so values applied in one test never reach
    // the next.
    QCOMPARE(createInstance("ComTest.Control", IUnknown::kIid, m_control.outVoid()), S_OK);
    ComPtr<IPersistStreamInit> p = m_control.query<IPersistStreamInit>();
    p->InitNew();
}

// Builds a top-level frame over the one control with the control's page and shows it. Tests that
// reopen it assign over the unique_ptr, which deletes the old frame.
std::unique_ptr<PropertyFrame> TestPages::frame() {
    IUnknown* objects[] = {m_control.get()};
    const CLSID pages[] = {comtest::kControlPageClsid};
    auto f = std::make_unique<PropertyFrame>(nullptr, "Test Properties", objects, pages);
    f->show();
    return f;
}

void TestPages::applyOkAndCancel() {
    auto f = frame();
    QCOMPARE(f->status(), S_OK);
    QCOMPARE(f->windowTitle(), QString("Test Properties"));
    QCOMPARE(f->parentWidget(), nullptr);
    QCOMPARE(f->tabs()->count(), 1);
    QCOMPARE(f->tabs()->tabText(0), QString("General"));
    QLineEdit* level = edit(*f, 201);
    QVERIFY(level);
    QCOMPARE(level->text(), QString("0"));
    QCOMPARE(edit(*f, 202)->text(), QString("1"));
    QCOMPARE(edit(*f, 203)->text(), QString("Test"));
    // Freshly shown values leave the page clean, so Apply starts disabled.
    QVERIFY(!f->applyButton()->isEnabled());

    level->selectAll();
    // Typing makes the page dirty and enables Apply, but the control keeps 0 until Apply is
    // pressed.
    QTest::keyClicks(level, "12");
    QVERIFY(f->applyButton()->isEnabled());
    QCOMPARE(prop(m_control.get(), "Level"), QString("i2 0"));  // nothing before Apply
    QTest::mouseClick(f->applyButton(), Qt::LeftButton);
    QCOMPARE(prop(m_control.get(), "Level"), QString("i2 12"));
    // Apply writes the value, cleans the page and leaves the frame open.
    QVERIFY(!f->applyButton()->isEnabled());
    QVERIFY(f->isVisible());

    QLineEdit* caption = edit(*f, 203);
    caption->selectAll();
    QTest::keyClicks(caption, "dB");
    // Cancel rejects and writes nothing, so the typed Caption never reaches the control.
    QTest::mouseClick(f->cancelButton(), Qt::LeftButton);
    QCOMPARE(f->result(), int(QDialog::Rejected));
    QCOMPARE(prop(m_control.get(), "Caption"), QString("str \"Test\""));

    f = frame();
    QCOMPARE(edit(*f, 201)->text(), QString("12"));  // shown from the control again
    auto* frozen = f->findChild<QCheckBox*>("204");
    // Toggling the checkbox alone makes the page dirty.
    QTest::mouseClick(frozen, Qt::LeftButton);
    QVERIFY(f->applyButton()->isEnabled());
    // OK applies the pending Frozen change, accepts and hides the frame.
    QTest::mouseClick(f->okButton(), Qt::LeftButton);
    QCOMPARE(f->result(), int(QDialog::Accepted));
    QVERIFY(!f->isVisible());
    QCOMPARE(prop(m_control.get(), "Frozen"), QString("bool True"));
}

// Each row gives a target type, the typed text and the expected printed value, which is empty when
// the text is refused. For the 16-bit type only whole numbers from -32768 to 32767 pass, trimmed
// of blanks. The float type refuses out-of-range values, nan, inf and a comma as decimal point.
// Text is kept as typed, blanks included.
void TestPages::refusals_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("value");  // empty: refused
    QTest::newRow("16-bit abc") << int(VT_I2) << "abc"
                                << "";
    QTest::newRow("16-bit 40000") << int(VT_I2) << "40000"
                                  << "";
    QTest::newRow("16-bit 1e40") << int(VT_I2) << "1e40"
                                 << "";
    QTest::newRow("16-bit 1.5") << int(VT_I2) << "1.5"
                                << "";
    QTest::newRow("16-bit empty") << int(VT_I2) << ""
                                  << "";
    QTest::newRow("16-bit -32768") << int(VT_I2) << "-32768"
                                   << "i2 -32768";
    QTest::newRow("16-bit 32767 with blanks") << int(VT_I2) << " 32767 "
                                              << "i2 32767";
    QTest::newRow("16-bit 32768") << int(VT_I2) << "32768"
                                  << "";
    QTest::newRow("float abc") << int(VT_R4) << "abc"
                               << "";
    QTest::newRow("float 1e40") << int(VT_R4) << "1e40"
                                << "";
    QTest::newRow("float nan") << int(VT_R4) << "nan"
                               << "";
    QTest::newRow("float inf") << int(VT_R4) << "inf"
                               << "";
    QTest::newRow("float 40000") << int(VT_R4) << "40000"
                                 << "r4 40000";
    QTest::newRow("float -0.25") << int(VT_R4) << "-0.25"
                                 << "r4 -0.25";
    QTest::newRow("float 1,5 is not C") << int(VT_R4) << "1,5"
                                        << "";
    QTest::newRow("text") << int(VT_BSTR) << " any "
                          << "str \" any \"";
}

void TestPages::refusals() {
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(QString, value);
    Variant v;
    // Gives an empty reason and fills v when the text converts, and a non-empty reason otherwise.
    const QString why = BoundPage::refusal(text, VARTYPE(type), &v);
    QCOMPARE(why.isEmpty(), !value.isEmpty());
    if (!value.isEmpty()) QCOMPARE(formatVariant(v), value);
}

void TestPages::refusedValueKeepsTheFrameOpen() {
    auto f = frame();
    // The window must be active for the focus check below.
    f->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.get()));
    QLineEdit* ratio = edit(*f, 202);
    ratio->selectAll();
    // A valid Ratio is typed first, so the later check shows that one bad field blocks every
    // field.
    QTest::keyClicks(ratio, "0.5");
    QLineEdit* level = edit(*f, 201);
    level->selectAll();
    QTest::keyClicks(level, "40000");
    QTest::mouseClick(f->okButton(), Qt::LeftButton);
    // The message names the 16-bit range.
    QCOMPARE(m_messages, QStringList{"Enter an integer between -32768 and 32767."});
    QVERIFY(f->isVisible());
    // QTRY_COMPARE waits, since focus may return to the bad field only after the click has been
    // handled.
    QTRY_COMPARE(QApplication::focusWidget(), level);
    QCOMPARE(prop(m_control.get(), "Ratio"), QString("r4 1"));  // nothing applied
    // The page stays dirty after the refusal.
    QVERIFY(f->applyButton()->isEnabled());

    level->selectAll();
    QTest::keyClicks(level, "-32768");
    // With Level fixed, OK writes both fields.
    QTest::mouseClick(f->okButton(), Qt::LeftButton);
    QCOMPARE(f->result(), int(QDialog::Accepted));
    QCOMPARE(prop(m_control.get(), "Level"), QString("i2 -32768"));
    QCOMPARE(prop(m_control.get(), "Ratio"), QString("r4 0.5"));
}

// Checks label text used as accessible name, the label-buddy link and placement derived from
// dialog units.
void TestPages::layoutAndNames() {
    auto f = frame();
    QLineEdit* level = edit(*f, 201);
    QCOMPARE(level->accessibleName(), QString("Level:"));
    QCOMPARE(f->findChild<QCheckBox*>("204")->accessibleName(), QString("Frozen"));
    const QFont font = level->parentWidget()->font();
    // Level sits at 60,7 with size 40 by 14 in dialog units, converted with the page's font.
    QCOMPARE(level->geometry(), pixelsFromDialogUnits({60, 7, 40, 14}, font));
    bool buddied = false;
    for (auto* l : f->findChildren<QLabel*>()) buddied = buddied || l->buddy() == level;
    QVERIFY(buddied);
    // Dialog units follow the font's average character size.
    const QFontMetrics fm(font);
    const QRect r = pixelsFromDialogUnits({4, 8, 4, 8}, font);
    // Eight vertical dialog units equal one font line height.
    QCOMPARE(r.height(), fm.height());
    QVERIFY(r.width() > 0);
}

void TestPages::propertiesVerbOpensTheFrame() {
    QString title;
    // The zero timer runs only once an event loop spins, which here is the modal frame's loop
    // inside DoVerb. The timer records the title and rejects the frame so that DoVerb can return.
    QTimer::singleShot(0, this, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            title = w->windowTitle();
            static_cast<QDialog*>(w)->reject();
        }
    });
    auto embed = m_control.query<IControlEmbedding>();
    QCOMPARE(embed->DoVerb(OLEIVERB_PROPERTIES, nullptr), S_OK);
    QCOMPARE(title, QString("Test Control Properties"));
}

QTEST_MAIN(TestPages)
#include "tst_pages.moc"
