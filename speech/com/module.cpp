// VocalithSpeech.so: the speech library's entry points. The engine lists
// are static objects of the library: they release their tokens when the
// module goes away.
#include "classtable.h"

QELCOM_CLASS_ENTRY_POINTS(vocalith::theModule())

extern "C" __attribute__((visibility("default"))) qelcom::HRESULT DllRegisterServer() {
    return vocalith::registerLibrary(vocalith::theModule().path());
}
extern "C" __attribute__((visibility("default"))) qelcom::HRESULT DllUnregisterServer() {
    return vocalith::unregisterLibrary();
}
