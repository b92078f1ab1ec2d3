// ctest: LINK qel_automation
#include "regexp.h"

#include <QRandomGenerator>
#include <QRegularExpression>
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
    void lazyRunsSpanLongTexts_data();
    void lazyRunsSpanLongTexts();
    void loopFreeFormOnlyWhereNothingFollows_data();
    void loopFreeFormOnlyWhereNothingFollows();
    void loopFreeFormMatchesAsWritten_data();
    void loopFreeFormMatchesAsWritten();
};

void TestRegExp::replaces_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("ignoreCase");
    QTest::addColumn<bool>("global");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("result");
    // One or more characters, newlines included, taken lazily between a less-than and the first
    // greater-than after it.
    const QString tags = QStringLiteral(R"(<(.|\n)+?>)");
    // Without global, only the first match is replaced.
    QTest::newRow("first only") << tags << true << false << QStringLiteral("<p>a</p>") << QString()
                                << QStringLiteral("a</p>");
    QTest::newRow("global") << tags << true << true << QStringLiteral("<p>a</p>") << QString()
                            << QStringLiteral("a");
    // The \n alternative lets one tag run across the line break.
    QTest::newRow("across line ends")
        << tags << true << true << QStringLiteral("a<b\nc>d") << QString() << QStringLiteral("ad");
    // With case respected, the lower-case pattern leaves the upper-case DOCTYPE alone.
    QTest::newRow("case matters") << QStringLiteral("<!doctype[^>]*>") << false << true
                                  << QStringLiteral("<!DOCTYPE x><a/>") << QString()
                                  << QStringLiteral("<!DOCTYPE x><a/>");
    QTest::newRow("case ignored") << QStringLiteral("<!doctype[^>]*>") << true << true
                                  << QStringLiteral("<!DOCTYPE x><a/>") << QString()
                                  << QStringLiteral("<a/>");
    // $1 and $2 insert the groups, $$ gives one dollar, $& gives the whole match, and $3, a group
    // the pattern lacks, stays as written. For "a@b" that yields "b.a $ [a@b] $3", and the same
    // for "c@d".
    QTest::newRow("groups and dollars")
        << QStringLiteral("(\\w+)@(\\w+)") << false << true << QStringLiteral("a@b c@d")
        << QStringLiteral("$2.$1 $$ [$&] $3") << QStringLiteral("b.a $ [a@b] $3 d.c $ [c@d] $3");
    // x* matches the empty string at positions 0, 1 and 2, so "ab" becomes "-a-b-".
    QTest::newRow("empty matches") << QStringLiteral("x*") << false << true << QStringLiteral("ab")
                                   << QStringLiteral("-") << QStringLiteral("-a-b-");
    // The tab, the euro sign and the emoji fall outside 0x20 to 0xFF and are removed, the emoji's
    // two UTF-16 units as one. é, at 0xE9, stays.
    QTest::newRow("outside latin-1") << QStringLiteral(R"([^\x20-\xFF])") << true << true
                                     << QStringLiteral("a\tb\u20acc\U0001F600d\u00e9") << QString()
                                     << QStringLiteral("abcd\u00e9");
    // An unpaired surrogate is matched by the class and removed, not rejected.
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
    // The unclosed group is reported when replace compiles the pattern, as kErrSyntax.
    re.setPattern(QStringLiteral("(unclosed"));
    try {
        re.replace(QStringLiteral("x"), QString());
        QFAIL("accepted");
    } catch (const Error& e) {
        QCOMPARE(e.number, RegExp::kErrSyntax);
    }
}

void TestRegExp::engineGivingUpIsAnError() {
    // Nested repeats that cannot match: the backtracking grows without
    // bound until the engine's match limit stops it.
    RegExp re;
    // On 64 letters a followed by b, the end anchor never matches. The ways to split the run into
    // a and aa grow like the Fibonacci numbers, and global retries this from every start position.
    re.setPattern(QStringLiteral("(a|aa)+$"));
    re.setGlobal(true);
    try {
        re.replace(QString(64, u'a') + u'b', QString());
        QFAIL("the engine did not give up");
    } catch (const Error& e) {
        QCOMPARE(e.number, RegExp::kErrOutOfStack);
    }
}

namespace {
const QString kTags = QStringLiteral(R"(<(.|\n)+?>)");
// Either a DOCTYPE declaration, matched lazily like a tag, or any single character outside 0x20 to
// 0xFF.
const QString kDeclarations = QStringLiteral(R"(<!DOCTYPE(.|\n)+?>|[^\x20-\xFF])");
}  // namespace

void TestRegExp::lazyRunsSpanLongTexts_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("result");
    // One tag holding a data URL of 200 000 characters.
    const QString image = QStringLiteral("<img src=\"data:image/png;base64,") +
                          QString(200'000, u'Q') + QStringLiteral("\">");
    QTest::newRow("long tag") << kTags
                              << QStringLiteral("a<") + QString(16'500, u'x') + QStringLiteral(">b")
                              << QStringLiteral("ab");
    QTest::newRow("inline image") << kTags
                                  << QStringLiteral("<p>See ") + image + QStringLiteral(" here</p>")
                                  << QStringLiteral("See  here");
    // 32 MiB of characters inside one tag, with a newline first, so the run has to cross a line
    // end.
    QTest::newRow("tag across 32 MiB")
        << kTags << QStringLiteral("a<\n") + QString(32 * 1024 * 1024, u'x') + QStringLiteral(">b")
        << QStringLiteral("ab");
    // The declaration never closes, and every character lies inside 0x20 to 0xFF, so nothing
    // matches and the text comes back unchanged.
    const QString unterminated = QStringLiteral("<!DOCTYPE ") + QString(32 * 1024 * 1024, u'x');
    QTest::newRow("declaration never ended") << kDeclarations << unterminated << unterminated;
    // The long declaration is removed, and the newline after it (0x0A) falls outside the class, so
    // only "<rss/>" is left.
    QTest::newRow("long declaration") << kDeclarations
                                      << QStringLiteral("<!DOCTYPE rss SYSTEM \"") +
                                             QString(100'000, u'd') + QStringLiteral("\">\n<rss/>")
                                      << QStringLiteral("<rss/>");
    // A million less-than signs with no greater-than: no match, and the text is unchanged.
    QTest::newRow("no end for any tag")
        << kTags << QString(1'000'000, u'<') << QString(1'000'000, u'<');
}

void TestRegExp::lazyRunsSpanLongTexts() {
    QFETCH(QString, pattern);
    QFETCH(QString, source);
    QFETCH(QString, result);
    RegExp re;
    re.setPattern(pattern);
    re.setIgnoreCase(true);
    re.setGlobal(true);
    QCOMPARE(re.replace(source, QString()), result);
}

// rewritten says whether enginePattern should return something other than the pattern it was
// given.
void TestRegExp::loopFreeFormOnlyWhereNothingFollows_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("rewritten");
    QTest::newRow("tags") << kTags << true;
    QTest::newRow("declarations") << kDeclarations << true;
    // A branch separator after the greater-than still leaves nothing following the lazy run inside
    // its branch.
    QTest::newRow("before an alternative") << QStringLiteral(R"(x|<(.|\n)+?>|y)") << true;
    QTest::newRow("more follows") << QStringLiteral(R"(<(.|\n)+?>x)") << false;
    QTest::newRow("inside a group") << QStringLiteral(R"((<(.|\n)+?>))") << false;
    // The backslash escapes the parenthesis, so there is no group to rewrite.
    QTest::newRow("escaped group") << QStringLiteral(R"(\(.|\n)+?>)") << false;
    QTest::newRow("inside a class") << QStringLiteral(R"([(.|\n)+?>])") << false;
    // The run is ended by a dot, which matches any character, and not by a literal character.
    QTest::newRow("metacharacter ends it") << QStringLiteral(R"(<(.|\n)+?.)") << false;
    QTest::newRow("extended mode") << QStringLiteral(R"((?x)<(.|\n)+?>)") << false;
    QTest::newRow("greedy") << QStringLiteral(R"(<(.|\n)+>)") << false;
}

void TestRegExp::loopFreeFormOnlyWhereNothingFollows() {
    QFETCH(QString, pattern);
    QFETCH(bool, rewritten);
    // Any difference between the two strings counts as a rewrite.
    QCOMPARE(RegExp::enginePattern(pattern) != pattern, rewritten);
}

void TestRegExp::loopFreeFormMatchesAsWritten_data() {
    QTest::addColumn<QString>("pattern");
    QTest::newRow("tags") << kTags;
    QTest::newRow("declarations") << kDeclarations;
    // The run ends at a letter, and the other branch matches a newline.
    QTest::newRow("letter ends it") << QStringLiteral(R"(a(.|\n)+?B|\n)");
}

// On short texts the pattern as written still matches, so the loop-free
// form must give the same result, group included, in both cases.
void TestRegExp::loopFreeFormMatchesAsWritten() {
    QFETCH(QString, pattern);
    // Every row must be rewritten; otherwise the loop would only compare the pattern with itself.
    QVERIFY(RegExp::enginePattern(pattern) != pattern);
    // The pieces mix both cases of DOCTYPE, a surrogate pair, and U+0178, whose lower-case form ÿ
    // is 0xFF, inside the class range, so matching with case ignored is exercised on it.
    const QStringList pieces = {
        QStringLiteral("<!DOCTYPE"), QStringLiteral("<!doctype"), QStringLiteral("<"),
        QStringLiteral(">"),         QStringLiteral("\n"),        QStringLiteral("a"),
        QStringLiteral("B"),         QStringLiteral("b"),         QStringLiteral(" "),
        QStringLiteral("\u0178"),    QStringLiteral("\U0001F600")};
    // The fixed seed makes the random texts the same on every run.
    QRandomGenerator random(23);
    for (bool ignoreCase : {false, true}) {
        // The reference is the pattern exactly as written, run through QRegularExpression with the
        // same case option.
        const QRegularExpression written(pattern, ignoreCase
                                                      ? QRegularExpression::CaseInsensitiveOption
                                                      : QRegularExpression::NoPatternOption);
        RegExp re;
        re.setPattern(pattern);
        re.setIgnoreCase(ignoreCase);
        re.setGlobal(true);
        // For each case setting, 3000 random texts of 0 to 15 pieces each.
        for (int n = 0; n < 3000; ++n) {
            QString text;
            const int length = random.bounded(16);
            for (int i = 0; i < length; ++i) text += pieces[random.bounded(pieces.size())];
            QString expected;
            qsizetype copied = 0;
            // Builds the expected result by hand: the text between matches is copied, and each
            // match becomes group 1 in brackets.
            for (auto it = written.globalMatch(text); it.hasNext();) {
                const auto m = it.next();
                expected += QStringView(text).mid(copied, m.capturedStart() - copied);
                // A group that took no part stays "$1" in the replacement.
                expected += m.lastCapturedIndex() >= 1 ? u'[' + m.captured(1) + u']'
                                                       : QStringLiteral("[$1]");
                copied = m.capturedEnd();
            }
            expected += QStringView(text).mid(copied);
            // The object's replace must agree with that result for every text.
            QCOMPARE(re.replace(text, QStringLiteral("[$1]")), expected);
        }
    }
}

QTEST_GUILESS_MAIN(TestRegExp)
#include "tst_regexp.moc"
