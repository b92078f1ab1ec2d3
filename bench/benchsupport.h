#pragma once
// What the benchmarks share: a private program folder, and message boxes
// that nobody has to answer.
#include "uiservices.h"

#include <QTemporaryDir>
#include <cstdio>

// A fresh program folder and per-user settings for the run, and no display
// needed. Make it before the application object.
struct BenchHome {
    QTemporaryDir dir;
    BenchHome() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QELWIRELESS_HOME", dir.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    }
    QString path() const { return dir.path(); }
};

// Answers every message box with OK and counts them, printing the first: a
// benchmark shows no windows, and a box there means a run went wrong.
struct CountingUi : qel::UiServices {
    int boxes = 0;
    int messageBox(const QString& text, int, const QString& title) override {
        if (boxes++ == 0)
            std::fprintf(stderr, "message: %s (%s)\n", qPrintable(text), qPrintable(title));
        return qel::IdOk;
    }
    QString getOpenFileName(QWidget*, const QString&, const QString&, const QString&) override {
        return {};
    }
    QString getSaveFileName(QWidget*, const QString&, const QString&, const QString&) override {
        return {};
    }
    bool openDocument(const QString&) override { return false; }
    bool openUrl(const QString&) override { return false; }
    bool startProgram(const QString&, const QStringList&) override { return false; }
    bool programAvailable(const QString&) override { return false; }
};
