// Enter in a text box runs that box's own handler and nothing else: a window
// with a text box or an editable combo has no button that Enter could press,
// neither a default button nor one that becomes the default by itself.
#include "Alarmentry.h"
#include "RestoreDefaults.h"
#include "Supervision.h"
#include "frmAbout.h"
#include "frmCommands.h"
#include "frmCommunications.h"
#include "frmConfigRestore.h"
#include "frmConfigSave.h"
#include "frmDiscoverIP.h"
#include "testsupport.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>

using namespace qel;

namespace {

using Factory = std::function<std::unique_ptr<QWidget>()>;

template <typename T>
Factory make() {
    return [] { return std::make_unique<T>(); };
}

// Whether Enter in one of the window's controls is text entry.
bool hasTextField(const QWidget& window) {
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w)) return true;
        if (auto* c = qobject_cast<QComboBox*>(w); c && c->isEditable()) return true;
    }
    return false;
}

}  // namespace

Q_DECLARE_METATYPE(Factory)

class TestDefaultButtons : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TestHome> m_home;

private slots:
    void init() { m_home = std::make_unique<test::TestHome>(); }
    void cleanup() { m_home.reset(); }

    void noButtonTakesEnter_data() {
        QTest::addColumn<Factory>("factory");
        QTest::addColumn<bool>("textFields");
        QTest::newRow("alarm editor") << make<Alarmentry>() << true;
        QTest::newRow("supervision") << make<Supervision>() << true;
        QTest::newRow("clock service") << make<frmCommands>() << true;
        QTest::newRow("communications") << make<frmCommunications>() << true;
        QTest::newRow("discovery") << make<frmDiscoverIP>() << true;
        // Windows without a text box may keep their default button.
        QTest::newRow("about") << make<frmAbout>() << false;
        QTest::newRow("restore defaults") << make<RestoreDefaults>() << false;
        QTest::newRow("restore configuration") << make<frmConfigRestore>() << false;
        QTest::newRow("save configuration") << make<frmConfigSave>() << false;
    }
    void noButtonTakesEnter() {
        QFETCH(Factory, factory);
        QFETCH(bool, textFields);
        const std::unique_ptr<QWidget> window = factory();
        QCOMPARE(hasTextField(*window), textFields);
        if (!textFields) return;
        // Showing a dialog makes its first automatic default button the default.
        window->show();
        for (QPushButton* b : window->findChildren<QPushButton*>()) {
            const QString name = b->accessibleName();
            QVERIFY2(!b->autoDefault(), qPrintable(name));
            QVERIFY2(!b->isDefault(), qPrintable(name));
        }
    }
};

QTEST_MAIN(TestDefaultButtons)
#include "tst_defaultbuttons.moc"
