// ctest: LINK qel_automation
#include "regexp.h"

#include <QTest>

using qel::automation::Error;
using qel::automation::RegExp;

class TestRegExp : public QObject {
    Q_OBJECT
private slots:
    void replaces_data();
    void replaces();
    void badPatternIsAnError();
    void engineGivingUpIsAnError();
};

void TestRegExp::replaces_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("ignoreCase");
    QTest::addColumn<bool>("global");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("result");
    const QString tags = QStringLiteral(R"(<(.|\n)+?>)");
    QTest::newRow("first only") << tags << true << false << QStringLiteral("<p>a</p>") << QString()
                                << QStringLiteral("a</p>");
    QTest::newRow("global") << tags << true << true << QStringLiteral("<p>a</p>") << QString()
                            << QStringLiteral("a");
    QTest::newRow("across line ends")
        << tags << true << true << QStringLiteral("a<b\nc>d") << QString() << QStringLiteral("ad");
    QTest::newRow("case matters") << QStringLiteral("<!doctype[^>]*>") << false << true
                                  << QStringLiteral("<!DOCTYPE x><a/>") << QString()
                                  << QStringLiteral("<!DOCTYPE x><a/>");
    QTest::newRow("case ignored") << QStringLiteral("<!doctype[^>]*>") << true << true
                                  << QStringLiteral("<!DOCTYPE x><a/>") << QString()
                                  << QStringLiteral("<a/>");
    QTest::newRow("groups and dollars")
        << QStringLiteral("(\\w+)@(\\w+)") << false << true << QStringLiteral("a@b c@d")
        << QStringLiteral("$2.$1 $$ [$&] $3") << QStringLiteral("b.a $ [a@b] $3 d.c $ [c@d] $3");
    QTest::newRow("empty matches") << QStringLiteral("x*") << false << true << QStringLiteral("ab")
                                   << QStringLiteral("-") << QStringLiteral("-a-b-");
    QTest::newRow("outside latin-1") << QStringLiteral(R"([^\x20-\xFF])") << true << true
                                     << QStringLiteral("a\tb\u20acc\U0001F600d\u00e9") << QString()
                                     << QStringLiteral("abcd\u00e9");
    QTest::newRow("lone surrogate") << QStringLiteral(R"([^\x20-\xFF])") << true << true
                                    << QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b")
                                    << QString() << QStringLiteral("ab");
}

void TestRegExp::replaces() {
    QFETCH(QString, pattern);
    QFETCH(bool, ignoreCase);
    QFETCH(bool, global);
    QFETCH(QString, source);
    QFETCH(QString, replacement);
    QFETCH(QString, result);
    RegExp re;
    re.setPattern(pattern);
    re.setIgnoreCase(ignoreCase);
    re.setGlobal(global);
    QCOMPARE(re.replace(source, replacement), result);
}

void TestRegExp::badPatternIsAnError() {
    RegExp re;
    re.setPattern(QStringLiteral("(unclosed"));
    try {
        re.replace(QStringLiteral("x"), QString());
        QFAIL("accepted");
    } catch (const Error& e) {
        QCOMPARE(e.number, RegExp::kErrSyntax);
    }
}

void TestRegExp::engineGivingUpIsAnError() {
    // A declaration that never ends, in a long text: the lazy alternation
    // runs into the engine's match limit.
    RegExp re;
    re.setPattern(QStringLiteral(R"(<!DOCTYPE(.|\n)+?>|[^\x20-\xFF])"));
    re.setIgnoreCase(true);
    re.setGlobal(true);
    const QString text = QStringLiteral("<!DOCTYPE ") + QString(4'000'000, u'x');
    try {
        re.replace(text, QString());
        QFAIL("the engine did not give up: make the text longer");
    } catch (const Error& e) {
        QCOMPARE(e.number, RegExp::kErrOutOfStack);
    }
}

QTEST_GUILESS_MAIN(TestRegExp)
#include "tst_regexp.moc"
