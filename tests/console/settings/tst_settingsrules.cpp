// The text rules of the settings fields: padding, delays, sounder duration
// and the conversion of stored texts into box values.
#include "settingsrules.h"

#include <QTest>

using namespace qel;

// Each test slot has a matching _data slot. QTest runs the slot once for each row that slot adds,
// and QFETCH reads the row's columns by the names given to addColumn.
class tst_settingsrules : public QObject {
    Q_OBJECT
private slots:
    void pad_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("padded");
        QTest::newRow("address 7") << "7" << 3 << "007";
        // Text longer than the width keeps its rightmost characters: "1234" at width 3 drops the
        // leading "1" and gives "234".
        QTest::newRow("address too long") << "1234" << 3 << "234";
        QTest::newRow("address empty") << "" << 3 << "000";
        // Blanks are stripped before the zeros are added. " 5 " becomes "005", and "   " counts as
        // empty, so it gives "000".
        QTest::newRow("address in blanks") << " 5 " << 3 << "005";
        // Only the length is handled. Letters pass through untouched and are filled on the left
        // like digits.
        QTest::newRow("letters stay") << "ab" << 3 << "0ab";
        QTest::newRow("blanks only") << "   " << 3 << "000";
        QTest::newRow("relay 12") << "12" << 1 << "2";
        QTest::newRow("relay empty") << "" << 1 << "0";
        QTest::newRow("function 5") << "5" << 2 << "05";
        QTest::newRow("pass word of eight") << "12345678" << 4 << "5678";
        QTest::newRow("pass word of two") << "27" << 4 << "0027";
    }
    void pad() {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(QString, padded);
        QCOMPARE(padFieldText(text, width), padded);
        // The second check holds for every row: however the text is cut or filled, the result has
        // exactly width characters.
        QCOMPARE(padFieldText(text, width).size(), width);
    }

    void zeroFill_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("filled");
        QTest::newRow("two digits") << "27" << 4 << "0027";
        // Cutting works as in padFieldText: "123456" at width 4 keeps the last four characters,
        // "3456".
        QTest::newRow("six digits") << "123456" << 4 << "3456";
        QTest::newRow("function 5") << "5" << 2 << "05";
        QTest::newRow("empty") << "" << 4 << "0000";
    }
    void zeroFill() {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(QString, filled);
        QCOMPARE(leftZeroFilled(text, width), filled);
    }

    void delay_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("ms");
        // Fractions round half to even: 2.5 goes down to 2 and 3.5 goes up to 4.
        QTest::newRow("half to even down") << "2.5" << 2;
        QTest::newRow("half to even up") << "3.5" << 4;
        // A leading number is read and whatever follows is ignored. Text with no leading number,
        // and empty text, give 0.
        QTest::newRow("number then letters") << "12abc" << 12;
        QTest::newRow("no number") << "abc" << 0;
        QTest::newRow("empty") << "" << 0;
        // Blanks anywhere in the text are dropped before reading, so " 1 5 0 0" reads as 1500.
        QTest::newRow("blanks inside") << " 1 5 0 0" << 1500;
        QTest::newRow("start-up form") << " 1000" << 1000;
        // Exponent notation is accepted: "1e3" gives 1000.
        QTest::newRow("exponent") << "1e3" << 1000;
        QTest::newRow("bound") << "60000" << 60000;
        // A slip of the keyboard must never make a pause endless or negative.
        QTest::newRow("minus one") << "-1" << 0;
        QTest::newRow("negative") << "-2500" << 0;
        // Results are clamped to 0..60000. Even "99999999999", which does not fit in 32 bits, ends
        // at the upper bound rather than wrapping.
        QTest::newRow("above bound") << "60001" << 60000;
        QTest::newRow("beyond 32 bits") << "99999999999" << 60000;
    }
    void delay() {
        QFETCH(QString, text);
        QFETCH(int, ms);
        QCOMPARE(delayMilliseconds(text), ms);
    }

    void sounder_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("stored");
        // Only 1 to 15 are storable. 0, 16, negatives and empty text are refused, while "3x"
        // passes on its leading 3.
        QTest::newRow("0") << "0" << false;
        QTest::newRow("16") << "16" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("1") << "1" << true;
        QTest::newRow("15") << "15" << true;
        QTest::newRow("3x") << "3x" << true;
        QTest::newRow("negative") << "-3" << false;
    }
    void sounder() {
        QFETCH(QString, text);
        QFETCH(bool, stored);
        QCOMPARE(sounderDurationStorable(text), stored);
    }

    void boxValue_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");  // -1: the box keeps what it holds
        QTest::newRow("0") << "0" << 0;
        QTest::newRow("1") << "1" << 1;
        QTest::newRow("2 greys") << "2" << 2;
        QTest::newRow("blanks around") << " 1 " << 1;
        // Accepted values are 0, 1 and 2, and a fraction is rounded first, so "1.4" counts as 1.
        QTest::newRow("rounds") << "1.4" << 1;
        // The words True and False are not understood, so the box keeps its state.
        QTest::newRow("word True") << "True" << -1;
        QTest::newRow("word False") << "False" << -1;
        QTest::newRow("3") << "3" << -1;
        QTest::newRow("negative") << "-1" << -1;
        QTest::newRow("letter") << "x" << -1;
        QTest::newRow("empty") << "" << -1;
        // Unlike the delay rule, trailing letters are refused here: "1x" yields no value at all.
        QTest::newRow("number then letter") << "1x" << -1;
    }
    void boxValue() {
        QFETCH(QString, text);
        QFETCH(int, value);
        const auto v = checkValueFromText(text);
        // An empty optional is mapped to the column's -1, so rows that expect the box to be left
        // alone compare equal.
        QCOMPARE(v.value_or(-1), value);
    }
};

// QTEST_MAIN supplies main(). The moc include is needed because the Q_OBJECT class is declared in
// this source file.
QTEST_MAIN(tst_settingsrules)
#include "tst_settingsrules.moc"
