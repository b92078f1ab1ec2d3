#pragma once
// What the tests of the 5.1 stand-in's objects share: UTF-16 arguments and
// objects made through the registry.
#include "creation.h"
#include "sapi51voice.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>

namespace qelspeech::test {

inline const qelcom::OLECHAR* wide(const QString& s) {
    return reinterpret_cast<const qelcom::OLECHAR*>(s.utf16());
}

// An object of a registered class; null when it cannot be made.
template <class T>
qelcom::ComPtr<T> make(const qelcom::CLSID& clsid) {
    qelcom::ComPtr<T> p;
    const qelcom::HRESULT h = qelcom::createInstance(clsid, T::kIid, p.outVoid());
    return qelcom::SUCCEEDED(h) ? p : qelcom::ComPtr<T>();
}

// What a notification callback sees: how many came, whether any came on
// another thread than the application's, and the source's events, taken one
// at a time as the back-end does, each freed after take() has seen it.
struct Notifications {
    int count = 0;
    bool offThread = false;

    template <class Take>
    void arrived(ISpEventSource* source, Take&& take) {
        ++count;
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) offThread = true;
        SPEVENT e;
        ULONG fetched = 0;
        while (source->GetEvents(1, &e, &fetched) == qelcom::S_OK && fetched == 1) {
            take(e);
            clearEvent(&e);
        }
    }
};

}  // namespace qelspeech::test
