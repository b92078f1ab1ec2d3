#pragma once
// What the listen control's tests share beside the speak fixture: a listen
// control from the library with a log advised on its events.

#include "speakfixture.h"
#include "vocalithlisten.h"

namespace speaktest {

inline const QString kRecognizerTokens =
    QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Recognizers\\Tokens");

struct Listener {
    ComPtr<IVocalithListen> control;
    ComPtr<EventLog> log = makeObject<EventLog>(nullptr, kListenEvents);

    Listener() {
        theModule().createInstance(CLSID_VocalithListen, IVocalithListen::kIid, control.outVoid());
        if (!control) return;
        control.query<IPersistStreamInit>()->InitNew();
        ComPtr<IConnectionPoint> point;
        control.query<IConnectionPointContainer>()->FindConnectionPoint(IID__IVocalithListenEvents,
                                                                        point.out());
        uint32_t cookie = 0;
        if (point) point->Advise(log.get(), &cookie);
    }
    VocalithListen* object() const { return static_cast<VocalithListen*>(control.get()); }
    // VoiceCmdStart(LIST) before any list: selects an engine, starts nothing.
    HRESULT select(BOOL* ok = nullptr) {
        BOOL r = 0;
        const HRESULT h = control->VoiceCmdStart(VCMD_SOURCE_LIST, &r);
        if (ok) *ok = r;
        return h;
    }
};

}  // namespace speaktest
