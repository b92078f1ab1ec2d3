// "Browse" opens a new browser window on the address box, modally over the
// discovery window, and the browser goes when it is closed.
// ctest: LABELS webengine
// ctest: TIMEOUT 120
// ctest: NETNS
#include "frmBrowser.h"
#include "frmDiscoverIP.h"
#include "testsupport.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QtTest>

using namespace qel;
using namespace qel::test;

class TestDiscoveryBrowser : public QObject {
    Q_OBJECT
private slots:
    void browseTwice() {
        TestHome home;
        ScriptedUi ui;
        frmDiscoverIP* w = form<frmDiscoverIP>();
        w->Text1->setText(QStringLiteral("127.0.0.1"));

        QList<QPointer<frmBrowser>> seen;
        int checked = 0;
        for (int use = 0; use < 2; ++use) {
            QTimer::singleShot(200, [&] {
                auto* b = qobject_cast<frmBrowser*>(QApplication::activeModalWidget());
                QVERIFY(b);
                QVERIFY(!seen.contains(b));
                seen << b;
                QCOMPARE(b->parentWidget(), w);
                QCOMPARE(b->StartingAddress, QStringLiteral("127.0.0.1"));
                ++checked;
                b->close();
            });
            w->Command3->click();  // returns when the browser closes
        }
        QCOMPARE(checked, 2);
        // Released once closed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!seen[0] && !seen[1]);
        w->unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

QTEST_MAIN(TestDiscoveryBrowser)
#include "tst_frmDiscoverIP_browser.moc"
