#pragma once
// Answers every message box with OK and counts them, printing the first: a
// benchmark shows no windows, and a box there means a run went wrong.
#include "uiservices.h"

#include <cstdio>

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
