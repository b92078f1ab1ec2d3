// The console's file dialogs: file-name patterns match whatever the case of
// the names, as the console's filters ("Activity*.txt") expect.

#include "testsupport.h"
#include "uiservices.h"

#include <QFileDialog>
#include <QListView>
#include <QtTest>

using namespace qel;

class TestUiServices : public QObject {
    Q_OBJECT
private slots:
    void filterIgnoresCase();
};

void TestUiServices::filterIgnoresCase() {
    test::TestHome home;
    // Of the three Activity files, two match Activity*.txt only when case is ignored. data.ini
    // must stay out of the list.
    for (const char* name :
         {"activity_ 3_ 2025.txt", "ACTIVITY_ 1_ 2026.TXT", "Activity_12_2025.txt", "data.ini"})
        home.write(name, "[Activity Log]\r\n");

    QFileDialog dialog(nullptr, "Open", home.path(), "Data Log Files (Activity*.txt)");
    dialog.setOptions(QFileDialog::Options(fileDialogOptions()));
    dialog.show();
    // The list view is found by its object name, which exists only among Qt's own dialog widgets.
    auto* view = dialog.findChild<QListView*>("listView");
    QVERIFY(view);
    auto listed = [&] {
        QStringList names;
        const QModelIndex root = view->rootIndex();
        for (int i = 0; i < view->model()->rowCount(root); ++i)
            names << view->model()->index(i, 0, root).data().toString();
        names.sort();
        return names;
    };
    // QTRY_COMPARE retries because the dialog's model fills in the background. The names are
    // sorted first, so the model's order does not matter.
    QTRY_COMPARE(listed(), (QStringList{"ACTIVITY_ 1_ 2026.TXT", "Activity_12_2025.txt",
                                        "activity_ 3_ 2025.txt"}));
}

QTEST_MAIN(TestUiServices)
#include "tst_uiservices.moc"
