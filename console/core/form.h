#pragma once
#include <QDialog>
#include <QList>
#include <QPointer>

class QPushButton;

namespace qel {

// A window of the console: one object, created and loaded on first use (which
// runs Form_Load), kept until it is unloaded. Unloading runs Form_Unload and
// hides the window; the object itself goes only once no handler waits in a
// pause or a modal box any more (deleteAfterWaits), so a handler still on the
// stack stays safe. After every Pause a handler checks
// isLoaded() before it goes on.
class Form : public QDialog {
    Q_OBJECT
public:
    explicit Form(QWidget* parent = nullptr);

    bool isLoaded() const { return m_loaded; }
    // Runs Form_Load once; the window stays hidden until shown. Does nothing
    // once the window has been unloaded: form<T>() gives a fresh one.
    void ensureLoaded();
    // Runs Form_Unload, hides the window and lets the object go. Does nothing
    // when the window is not loaded.
    void unload();
    // Shows the window modally with the given owner and returns when it
    // closes (at once for an unloaded window).
    void showModal(QWidget* owner);

    // Every loaded window, in the order of their loads.
    static QList<Form*> loadedForms();

    // The cancel or close button that Esc presses. A window without one
    // ignores Esc: its exit may store settings or send frames.
    void setEscapeButton(QPushButton* button);

signals:
    void unloaded();

protected:
    virtual void Form_Load() {}
    virtual void Form_Unload() {}
    void closeEvent(QCloseEvent* event) override;
    void reject() override;  // Esc

private:
    bool m_loaded = false;
    bool m_unloading = false;
    bool m_gone = false;  // unloaded; never loaded again
    QPointer<QPushButton> m_escapeButton;
};

// The one loaded instance of a window, created and loaded on first use.
template <class T>
QPointer<T>& formSlot() {
    static QPointer<T> instance;
    return instance;
}

template <class T>
T* form() {
    QPointer<T>& slot = formSlot<T>();
    if (!slot || !slot->isLoaded()) {
        slot = new T();
        slot->ensureLoaded();
    }
    return slot.data();
}

// Whether the window is loaded, without loading it.
template <class T>
bool formLoaded() {
    const QPointer<T>& slot = formSlot<T>();
    return slot && slot->isLoaded();
}

// Unloads the window if it is loaded.
template <class T>
void unloadForm() {
    if (formLoaded<T>()) formSlot<T>()->unload();
}

}  // namespace qel
