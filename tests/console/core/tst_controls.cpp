// Control helpers: typing limits that leave text set in code alone, and a
// leave handler that runs on every focus loss.
#include "controls.h"
#include "testsupport.h"

#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>

using namespace qel;
using qel::test::TestHome;

// Each private slot is one test case run by QTEST_MAIN; typingLimit_data supplies the rows that
// typingLimit runs once each.
class TestControls : public QObject {
    Q_OBJECT
private slots:
    void typingLimit_data();
    void typingLimit();
    void lostFocusRunsOnEveryFocusLoss();
};

void TestControls::typingLimit_data() {
    QTest::addColumn<int>("max");
    QTest::addColumn<bool>("asciiOnly");
    QTest::addColumn<QString>("setInCode");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("result");
    // setInCode goes in through setText before any key, and typed is then sent one character at a
    // time; with max 3, typing "abcde" onto empty text keeps only "abc".
    QTest::newRow("typing stops at the limit") << 3 << false << ""
                                               << "abcde"
                                               << "abc";
    QTest::newRow("code may set longer text") << 3 << false << "abcdef"
                                              << ""
                                              << "abcdef";
    QTest::newRow("no typing onto longer text") << 3 << false << "abcdef"
                                                << "x"
                                                << "abcdef";
    // With isPrintableAscii as the filter, the euro sign and the tab in "a€b\tc" are dropped and
    // the three ASCII letters remain.
    QTest::newRow("refused characters are not typed")
        << 10 << true << "" << QString::fromUtf8("a€b\tc") << "abc";
    QTest::newRow("refused characters set in code stay")
        << 10 << true << QString::fromUtf8("é") << "z" << QString::fromUtf8("éz");
    // A "\b" in typed stands for a Backspace click, so "abcdef" over a limit of 3 loses one
    // character and becomes "abcde" even though it is still too long.
    QTest::newRow("the operator may shorten longer text") << 3 << false << "abcdef"
                                                          << "\b"
                                                          << "abcde";
}

void TestControls::typingLimit() {
    QFETCH(int, max);
    QFETCH(bool, asciiOnly);
    QFETCH(QString, setInCode);
    QFETCH(QString, typed);
    QFETCH(QString, result);
    TestHome home;
    QLineEdit edit;
    // When asciiOnly is false the filter is empty, so only the length limit applies.
    setTypingLimit(&edit, max, asciiOnly ? std::function<bool(QChar)>(isPrintableAscii) : nullptr);
    edit.setText(setInCode);
    // Puts the cursor after the last character with nothing selected, so typed characters are
    // added at the end.
    edit.end(false);
    for (QChar c : typed) {  // as typed, also what no key of the test keyboard gives
        if (c == QLatin1Char('\b')) {
            QTest::keyClick(&edit, Qt::Key_Backspace);
            continue;
        }
        // The event carries key code 0 and the character only as text, so characters that no test
        // key gives, such as the euro sign, still reach the edit as typed input.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&edit, &press);
    }
    QCOMPARE(edit.text(), result);
}

void TestControls::lostFocusRunsOnEveryFocusLoss() {
    TestHome home;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    auto* other = new QLineEdit(&window);
    layout->addWidget(field);
    layout->addWidget(other);
    int left = 0;
    onLostFocus(field, [&] { ++left; });
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // Focus enters and leaves twice with no edit in between; the count of 2 shows the handler runs
    // even when the text has not changed.
    for (int i = 0; i < 2; ++i) {  // unchanged, and again
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
    }
    QCOMPARE(left, 2);

    // Another window taking the focus, or a popup opening, leaves it alone.
    for (Qt::FocusReason reason : {Qt::ActiveWindowFocusReason, Qt::PopupFocusReason}) {
        // These focus-out events are sent straight to the field, with reasons the handler ignores.
        QFocusEvent out(QEvent::FocusOut, reason);
        QApplication::sendEvent(field, &out);
    }
    QCOMPARE(left, 2);
    // A tab-reason focus loss does run the handler, raising the count from 2 to 3.
    QFocusEvent tab(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(field, &tab);
    QCOMPARE(left, 3);
}

QTEST_MAIN(TestControls)
#include "tst_controls.moc"
