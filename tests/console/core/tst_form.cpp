// The window lifecycle: one instance loaded on first use, unload, and an
// object that outlives a handler of its own still waiting on the stack.
#include "form.h"
#include "pause.h"
#include "testsupport.h"

#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

using namespace qel;
using qel::test::TestHome;

namespace {

class frmCounted : public Form {
public:
    static inline int loads = 0;
    static inline int unloads = 0;
    static inline bool sameDuringLoad = false;

protected:
    void Form_Load() override {
        ++loads;
        sameDuringLoad = form<frmCounted>() == this;
    }
    void Form_Unload() override { ++unloads; }
};

// Its handler waits; someone else unloads it meanwhile.
class frmWaiter : public Form {
public:
    struct AfterWait {
        bool alive = false;
        bool loaded = true;
        int member = 0;
    };
    int member = 42;

    void cmdSend_Click(const std::function<void()>& wait, AfterWait& after) {
        QPointer<frmWaiter> self(this);
        wait();
        after.alive = !self.isNull();
        if (!after.alive) return;
        after.loaded = isLoaded();
        after.member = member;
    }
};

class frmBox : public Form {};

// Pauses while it unloads.
class frmSlowUnload : public Form {
public:
    static inline int unloads = 0;

protected:
    void Form_Unload() override {
        ++unloads;
        Pause(60);
    }
};

}  // namespace

class TestForm : public QObject {
    Q_OBJECT
private slots:
    void loadsOnceAndAFreshOneAfterUnload();
    void closeBoxAndEscUnload_data();
    void closeBoxAndEscUnload();
    void notDeletedUnderAWaitingHandler_data();
    void notDeletedUnderAWaitingHandler();
    void unloadDuringUnloadRunsItOnce();
};

void TestForm::loadsOnceAndAFreshOneAfterUnload() {
    TestHome home;
    frmCounted::loads = frmCounted::unloads = 0;
    QVERIFY(!formLoaded<frmCounted>());

    QPointer<frmCounted> first = form<frmCounted>();
    QCOMPARE(form<frmCounted>(), first.data());
    QCOMPARE(frmCounted::loads, 1);
    QVERIFY(frmCounted::sameDuringLoad);
    QVERIFY(first->isLoaded());
    QVERIFY(!first->isVisible());  // loaded hidden

    unloadForm<frmCounted>();
    QCOMPARE(frmCounted::unloads, 1);
    QVERIFY(!formLoaded<frmCounted>());
    QVERIFY(!first->isLoaded());
    first->unload();  // nothing more to do
    QCOMPARE(frmCounted::unloads, 1);
    first->ensureLoaded();  // an unloaded object is not loaded again
    QVERIFY(!first->isLoaded());
    QCOMPARE(frmCounted::loads, 1);

    frmCounted* second = form<frmCounted>();
    QVERIFY(second != first.data());
    QCOMPARE(frmCounted::loads, 2);
    QVERIFY(second->isLoaded());
    QTRY_VERIFY(first.isNull());  // the old object goes once events run
    unloadForm<frmCounted>();
}

void TestForm::closeBoxAndEscUnload_data() {
    QTest::addColumn<QString>("how");  // "close box", "Esc", "Esc with a cancel button"
    QTest::addColumn<bool>("unloads");
    QTest::newRow("close box") << "close box" << true;
    QTest::newRow("Esc, no cancel button") << "Esc" << false;
    QTest::newRow("Esc presses the cancel button") << "Esc with a cancel button" << true;
}

void TestForm::closeBoxAndEscUnload() {
    QFETCH(QString, how);
    QFETCH(bool, unloads);
    TestHome home;
    frmCounted::unloads = 0;
    frmCounted* f = form<frmCounted>();
    int cancelled = 0;
    if (how == "Esc with a cancel button") {
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), f);
        QObject::connect(cancel, &QPushButton::clicked, f, [f, &cancelled] {
            ++cancelled;
            f->unload();
        });
        f->setEscapeButton(cancel);
    }
    f->show();
    QVERIFY(QTest::qWaitForWindowExposed(f));
    if (how == "close box")
        f->close();
    else
        QTest::keyClick(f, Qt::Key_Escape);
    QCOMPARE(frmCounted::unloads, unloads ? 1 : 0);
    QCOMPARE(cancelled, how == "Esc with a cancel button" ? 1 : 0);
    QCOMPARE(formLoaded<frmCounted>(), !unloads);
    QCOMPARE(f->isVisible(), !unloads);
    unloadForm<frmCounted>();
}

void TestForm::notDeletedUnderAWaitingHandler_data() {
    QTest::addColumn<bool>("modal");  // else a pause
    QTest::newRow("in a pause") << false;
    QTest::newRow("in a modal window") << true;
}

void TestForm::notDeletedUnderAWaitingHandler() {
    QFETCH(bool, modal);
    TestHome home;
    QPointer<frmWaiter> waiter = form<frmWaiter>();
    const std::function<void()> wait = [modal] {
        if (modal)
            form<frmBox>()->showModal(nullptr);
        else
            Pause(150);
    };
    bool done = false;
    frmWaiter::AfterWait after;
    // The handler runs from the event loop, as a click would.
    QTimer::singleShot(0, waiter, [&] {
        waiter->cmdSend_Click(wait, after);
        done = true;
    });
    QTimer::singleShot(40, this, [&] {
        unloadForm<frmWaiter>();
        // Whatever deletion is due now happens now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        unloadForm<frmBox>();
    });
    QTRY_VERIFY(done);
    QVERIFY(after.alive);
    QVERIFY(!after.loaded);  // what the handler checks before going on
    QCOMPARE(after.member, 42);
    QTRY_VERIFY(waiter.isNull());  // gone once the handler has returned
}

void TestForm::unloadDuringUnloadRunsItOnce() {
    TestHome home;
    frmSlowUnload::unloads = 0;
    form<frmSlowUnload>();
    QTimer::singleShot(10, this, [] { unloadForm<frmSlowUnload>(); });
    unloadForm<frmSlowUnload>();
    QCOMPARE(frmSlowUnload::unloads, 1);
    QVERIFY(!formLoaded<frmSlowUnload>());
}

QTEST_MAIN(TestForm)
#include "tst_form.moc"
