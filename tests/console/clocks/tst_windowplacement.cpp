// The record and discovery windows on a 1280 x 1024 screen: each opens whole
// inside the screen's available area wherever its stored place puts it, the
// supervision list shows all four column headers, and the lists grow with
// their window.
// ctest: RESOURCE_LOCK clock_ports
// ctest: NETNS
#include "Alarmentry.h"
#include "Supervision.h"
#include "form.h"
#include "frmCommunications.h"
#include "frmDiscoverIP.h"
#include "sharedstate.h"
#include "testsupport.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QListWidget>
#include <QScrollBar>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <memory>

using namespace qel;
using namespace qel::test;

namespace {

Form* openWindow(const QString& name) {
    if (name == QLatin1String("Alarmentry")) return form<Alarmentry>();
    if (name == QLatin1String("frmDiscoverIP")) return form<frmDiscoverIP>();
    return form<Supervision>();
}

QAbstractScrollArea* listOf(Form* w) {
    if (auto* a = qobject_cast<Alarmentry*>(w)) return a->listview1;
    if (auto* d = qobject_cast<frmDiscoverIP*>(w)) return d->List1;
    return qobject_cast<Supervision*>(w)->listview2;
}

}  // namespace

class TestWindowPlacement : public QObject {
    Q_OBJECT
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<ScriptedUi> m_ui;

private slots:
    void init() {
        m_home = std::make_unique<TestHome>();
        m_ui = std::make_unique<ScriptedUi>();
    }
    void cleanup() {
        unloadForm<Alarmentry>();
        unloadForm<frmDiscoverIP>();
        unloadForm<Supervision>();
        unloadForm<frmCommunications>();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_ui.reset();
        m_home.reset();
    }

    // Each window opens with its frame inside the available area, wherever
    // the stored place (MainLeft, MainTop in twips) would put it.
    void opensInsideTheScreen_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("left");  // twips; -1: none stored
        QTest::addColumn<int>("top");
        for (const char* window : {"Alarmentry", "frmDiscoverIP", "Supervision"}) {
            QTest::addRow("%s, stored place", window) << window << -1 << -1;
            QTest::addRow("%s, bottom right", window) << window << 18000 << 14500;
            QTest::addRow("%s, off the top left", window) << window << -3000 << -3000;
        }
    }
    void opensInsideTheScreen() {
        QFETCH(QString, window);
        QFETCH(int, left);
        QFETCH(int, top);
        if (left >= 0 || top >= 0 || left < -1) writePlacement(left, top, 9000, 6000);
        Form* w = openWindow(window);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QRect area = w->screen()->availableGeometry();
        QCOMPARE(area.size(), QSize(1280, 1024));
        QVERIFY2(area.contains(w->frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(w->frameGeometry().x())
                                .arg(w->frameGeometry().y())
                                .arg(w->frameGeometry().width())
                                .arg(w->frameGeometry().height())));
        // Not squeezed below what its controls need.
        QVERIFY(w->width() >= w->minimumSizeHint().width());
        QVERIFY(w->height() >= w->minimumSizeHint().height());
    }

    // The supervision list shows its four column headers whole, "Status"
    // too, without a scroll bar.
    void supervisionShowsEveryColumn() {
        Supervision* w = form<Supervision>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QHeaderView* header = w->listview2->header();
        const int room = w->listview2->viewport()->width();
        QCOMPARE(header->count(), 4);
        for (int i = 0; i < 4; ++i) {
            const int from = header->sectionViewportPosition(i);
            const QString text = header->model()->headerData(i, Qt::Horizontal).toString();
            QVERIFY2(from >= 0 && from + header->sectionSize(i) <= room,
                     qPrintable(QStringLiteral("%1 at %2, %3 wide, of %4")
                                    .arg(text)
                                    .arg(from)
                                    .arg(header->sectionSize(i))
                                    .arg(room)));
            QVERIFY(header->sectionSize(i) >= header->fontMetrics().horizontalAdvance(text));
        }
        QVERIFY(!w->listview2->horizontalScrollBar()->isVisible());
    }

    // Making a window larger makes its list larger, both ways.
    void listsGrowWithTheWindow_data() {
        QTest::addColumn<QString>("window");
        QTest::newRow("Alarmentry") << "Alarmentry";
        QTest::newRow("frmDiscoverIP") << "frmDiscoverIP";
        QTest::newRow("Supervision") << "Supervision";
    }
    void listsGrowWithTheWindow() {
        QFETCH(QString, window);
        Form* w = openWindow(window);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QAbstractScrollArea* list = listOf(w);
        const QSize before = list->size();
        w->resize(w->size() + QSize(120, 150));
        QTRY_VERIFY(list->width() >= before.width() + 100);
        QVERIFY2(list->height() >= before.height() + 100,
                 qPrintable(QStringLiteral("%1 -> %2").arg(before.height()).arg(list->height())));
    }
};

// The tests need a screen of the size the console must fit: 1280 x 1024.
int main(int argc, char** argv) {
    QTemporaryDir dir;
    if (!qel::test::useOffscreenScreen(dir, 1280, 1024)) return 1;
    QApplication app(argc, argv);
    TestWindowPlacement test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowplacement.moc"
