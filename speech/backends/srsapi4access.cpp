/*
 * Wraps the 4.0 recognizer objects that the 4.0 back-end keeps. SRModeAccess first gets a wave-in
 * source and then selects a recognizer mode on it, keeping the mode's central interface and, when
 * the mode offers it, its dialogs interface. Its forwarders return E_NOINTERFACE until a mode has
 * been selected. GrammarAccess runs a grammar compiler over text or a file and loads the result
 * into a selected central. CommandListGrammarText builds the text that GrammarAccess::FromMemory
 * compiles for a command list.
 */
#include "srsapi4access.h"

#include "creation.h"
#include "commandlist.h"

#include <string_view>

namespace vocalith {

using namespace qelcom;
using namespace qelspeech;

// Numbering starts at 1. If SplitCommandList yields "open file" and "close", the result is
// "[Grammar]\ntype=cfg\n[(Commands)]\n1=open file\n2=close\n". A null list gives an empty string.
QString CommandListGrammarText(const OLECHAR* list) {
    if (!list) return {};
    // Items come with their words joined by single spaces, so a line break
    // inside an item never starts another grammar line.
    const QStringList items = SplitCommandList(QString::fromUtf16(list));
    // An empty string tells the caller that there is no grammar to build, rather than a header
    // with no lines.
    if (items.isEmpty()) return {};
    QString out = QStringLiteral("[Grammar]\ntype=cfg\n[(Commands)]\n");
    for (qsizetype i = 0; i < items.size(); ++i)
        out += QStringLiteral("%1=%2\n").arg(i + 1).arg(items[i]);
    return out;
}

// Audio is set only after DeviceNumSet succeeds, so a failed call leaves it null and the call can
// be tried again. A second call while a source exists returns E_FAIL and keeps the first source.
HRESULT SRModeAccess::CreateAudio(int32_t device) {
    if (Audio) return E_FAIL;
    ComPtr<IAudioMultiMediaDevice> audio;
    HRESULT h = createInstance(CLSID_MMAudioSource, IAudioMultiMediaDevice::kIid, audio.outVoid());
    if (FAILED(h)) return h;
    if (FAILED(h = audio->DeviceNumSet(device < 0 ? kAudioMapper : DWORD(device)))) return h;
    Audio = std::move(audio);
    return S_OK;
}

HRESULT SRModeAccess::Select(const GUID& modeId) {
    if (Central) return E_FAIL;
    HRESULT h = S_OK;
    // Without an earlier CreateAudio, the mapper source is made here. Select then fails if that
    // step fails.
    if (!Audio && FAILED(h = CreateAudio(-1))) return h;
    ComPtr<ISRFindW> find;
    if (FAILED(h = createInstance(CLSID_SREnumerator, ISRFindW::kIid, find.outVoid()))) return h;
    ComPtr<ISRCentralW> central;
    if (FAILED(h = find->Select(modeId, central.out(), Audio.get()))) return h;
    // The enumerator is needed only to select the mode, so it is released before Central is kept.
    find.reset();
    Central = std::move(central);
    // This may stay null when the mode lacks the dialogs interface; the four dialog calls then
    // return E_NOINTERFACE.
    Dialogs = Central.query<ISRDialogsW>();
    return S_OK;
}

// Results reach the sink through the grammar-notify interface ID, so sink must implement
// ISRGramNotifySinkW.
HRESULT SRModeAccess::GrammarLoad(DWORD format, const void* data, DWORD size, IUnknown* sink,
                                  IUnknown** grammar) {
    if (!Central) return E_NOINTERFACE;
    return Central->GrammarLoad(format, data, size, sink, ISRGramNotifySinkW::kIid, grammar);
}

HRESULT SRModeAccess::Register(IUnknown* sink, DWORD* key) {
    if (!Central) return E_NOINTERFACE;
    return Central->Register(sink, ISRNotifySinkW::kIid, key);
}

HRESULT SRModeAccess::UnRegister(DWORD key) {
    if (!Central) return E_NOINTERFACE;
    return Central->UnRegister(key);
}

HRESULT SRModeAccess::GeneralDlg(WindowId owner, const OLECHAR* title) {
    return Dialogs ? Dialogs->GeneralDlg(owner, title) : E_NOINTERFACE;
}
HRESULT SRModeAccess::LexiconDlg(WindowId owner, const OLECHAR* title) {
    return Dialogs ? Dialogs->LexiconDlg(owner, title) : E_NOINTERFACE;
}
HRESULT SRModeAccess::TrainGeneralDlg(WindowId owner, const OLECHAR* title) {
    return Dialogs ? Dialogs->TrainGeneralDlg(owner, title) : E_NOINTERFACE;
}
HRESULT SRModeAccess::TrainMicDlg(WindowId owner, const OLECHAR* title) {
    return Dialogs ? Dialogs->TrainMicDlg(owner, title) : E_NOINTERFACE;
}

namespace {

using DialogCall = HRESULT (SRModeAccess::*)(WindowId, const OLECHAR*);
struct NamedDialog {
    const char16_t* name;
    DialogCall show;
};
// ShowDialog and HasDialog both search this table, so a name added here is reported as supported
// and is also shown.
constexpr NamedDialog kDialogs[] = {
    {u"MicTraining", &SRModeAccess::TrainMicDlg},
    {u"EngineProperties", &SRModeAccess::GeneralDlg},
    {u"AddRemoveWord", &SRModeAccess::LexiconDlg},
    {u"UserTraining", &SRModeAccess::TrainGeneralDlg},
};

// Matches the whole name exactly and case-sensitively; kind must be null-terminated. A null kind
// matches nothing.
const NamedDialog* findDialog(const OLECHAR* kind) {
    if (!kind) return nullptr;
    for (const NamedDialog& d : kDialogs)
        if (std::u16string_view(d.name) == std::u16string_view(kind)) return &d;
    return nullptr;
}

}  // namespace

HRESULT SRModeAccess::ShowDialog(WindowId owner, const OLECHAR* title, const OLECHAR* kind) {
    const NamedDialog* d = findDialog(kind);
    return d ? (this->*(d->show))(owner, title) : E_FAIL;
}

// Looks only at the name, not at whether a mode or its dialogs interface exists; the caller checks
// the mode separately.
bool SRModeAccess::HasDialog(const OLECHAR* kind) {
    return findDialog(kind) != nullptr;
}

// Holds the steps shared by FromMemory and FromFile; give puts the source into the compiler. The
// sink is checked before central, so with both null the code is E_FAIL. On any failure the
// half-built object is freed by its unique_ptr and null is returned.
template <class Give>
std::unique_ptr<GrammarAccess> GrammarAccess::make(ISRCentralW* central, ISRGramNotifySinkW* sink,
                                                   Give give, HRESULT* result) {
    auto fail = [result](HRESULT h) {
        if (result) *result = h;
        return nullptr;
    };
    if (!sink) return fail(E_FAIL);
    if (!central) return fail(E_NOINTERFACE);
    auto g = std::make_unique<GrammarAccess>();
    g->Central = central;
    g->Sink = sink;
    HRESULT h = createInstance(CLSID_STGramComp, ISTGramComp::kIid, g->Compiler.outVoid());
    // If the compiler cannot be created, give is never called and createInstance's code is
    // returned.
    if (FAILED(h) || FAILED(h = give(g->Compiler.get()))) return fail(h);
    BOOL compiled = 0;
    if (FAILED(h = g->Compiler->IsCompiled(&compiled))) return fail(h);
    // Compile runs only when the source is not already compiled.
    if (!compiled && FAILED(h = g->Compiler->Compile(nullptr))) return fail(h);
    ComPtr<IUnknown> loaded;
    if (FAILED(h = g->Compiler->GrammarLoad(central, sink, ISRGramNotifySinkW::kIid, loaded.out())))
        return fail(h);
    // A load that succeeds but yields no common interface still fails, with E_NOINTERFACE, because
    // Activate and Deactivate need that interface.
    g->Common = loaded.query<ISRGramCommonW>();
    if (!g->Common) return fail(E_NOINTERFACE);
    if (result) *result = S_OK;
    return g;
}

std::unique_ptr<GrammarAccess> GrammarAccess::FromMemory(ISRCentralW* central,
                                                         ISRGramNotifySinkW* sink, const void* text,
                                                         DWORD size, HRESULT* result) {
    // The lambda captures by reference, and make calls it before it returns.
    return make(
        central, sink, [&](ISTGramComp* c) { return c->FromMemory(text, size); }, result);
}

std::unique_ptr<GrammarAccess> GrammarAccess::FromFile(ISRCentralW* central,
                                                       ISRGramNotifySinkW* sink,
                                                       const OLECHAR* path, HRESULT* result) {
    return make(
        central, sink, [&](ISTGramComp* c) { return c->FromFile(path); }, result);
}

// This gives E_NOINTERFACE only for an object whose Common is empty; make never returns such an
// object.
HRESULT GrammarAccess::Activate() {
    return Common ? Common->Activate(0, 0, nullptr) : E_NOINTERFACE;
}

HRESULT GrammarAccess::Deactivate() {
    return Common ? Common->Deactivate(nullptr) : E_NOINTERFACE;
}

}  // namespace vocalith
