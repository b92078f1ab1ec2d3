/*
 * Lists the library's eight classes with their creators and registry names, and beside them, index
 * for index, what each class writes beyond the ordinary keys. registerLibrary walks both tables
 * together inside one regEdit and stops at the first class whose write fails; it registers the
 * type library only when regEdit did not report failure. unregisterLibrary removes each class's
 * keys the same way before the type library. theModule builds one Module over the class table and
 * the type library on first use.
 */
#include "classtable.h"

#include "creation.h"
#include "modeinfo.h"
#include "registry.h"
#include "srconfigure.h"
#include "ttsconfigure.h"
#include "typelibrary.h"
#include "vocalithlisten.h"
#include "vocalithspeak.h"

namespace vocalith {

namespace {

// kExtras is read by the same index, so a class added or moved here needs its row there in the
// same place; the static_assert checks only that the counts agree.
constexpr ClassEntry kClasses[] = {
    {CLSID_VocalithSpeak, &classCreator<VocalithSpeak>, "VocalithSpeak Class",
     "VocalithSpeech.Speak.1", "VocalithSpeech.Speak", "Apartment"},
    {CLSID_VocalithListen, &classCreator<VocalithListen>, "VocalithListen Class",
     "VocalithSpeech.Listen.1", "VocalithSpeech.Listen", "Apartment"},
    {CLSID_EnumTTSEngineModes, &createTTSModes, "EnumTTSEngineModes Class",
     "VocalithSpeech.EnumTTSEngineModes.1", "VocalithSpeech.EnumTTSEngineModes"},
    {CLSID_TTSEngineModeInfo, &createTTSModeInfo, "TTSEngineModeInfo Class",
     "Dialux.TTSEngineModeInfo.1", "Dialux.TTSEngineModeInfo", "both", false},
    {CLSID_EnumSREngineModes, &createSRModes, "EnumSREngineModes Class",
     "VocalithSpeech.EnumSREngineModes.1", "VocalithSpeech.EnumSREngineModes"},
    {CLSID_SREngineModeInfo, &createSRModeInfo, "SREngineModeInfo Class",
     "VocalithSpeech.SREngineModeInfo.1", "VocalithSpeech.SREngineModeInfo"},
    {CLSID_TTSConfigure, &classCreator<TTSConfigure>, "TTSConfigure Class",
     "VocalithSpeech.TTSConfigure.1", "VocalithSpeech.TTSConfigure", "Apartment"},
    {CLSID_SRConfigure, &classCreator<SRConfigure>, "SRConfigure Class",
     "VocalithSpeech.SRConfigure.1", "VocalithSpeech.SRConfigure", "Apartment"},
};

// What each class registers beside the ordinary keys.
enum Extras : unsigned {
    // Bit flags, combined with | in kExtras and tested with & in writeClass.
    Programmable = 1,
    TypeLib = 2,
    ControlKeys = 4,     // Control, Insertable, ToolboxBitmap32, MiscStatus, Version
    NoProgIdValues = 8,  // ProgID keys, but none named under the class key
};
struct ClassExtras {
    unsigned extras;
    // Resource number written after the module path under ToolboxBitmap32; read only when
    // ControlKeys is set, so other rows leave it 0.
    int toolboxBitmap = 0;
};
// Row i belongs to kClasses[i]: the two controls get control keys with pictures 101 and 103, the
// TTSEngineModeInfo row writes nothing extra, and the two configuration classes lose their ProgID
// values.
constexpr ClassExtras kExtras[] = {
    {Programmable | TypeLib | ControlKeys, 101},
    {Programmable | TypeLib | ControlKeys, 103},
    {Programmable | TypeLib},
    {0},
    {Programmable | TypeLib},
    {Programmable | TypeLib},
    {Programmable | NoProgIdValues},
    {Programmable | NoProgIdValues},
};
static_assert(std::size(kExtras) == std::size(kClasses));

// Misc status of the two controls.
constexpr int kMiscStatus = 131473;

// An empty value name addresses the key's default value.
void setDefault(RegKey* key, const QString& text) {
    key->setValue(QString(), RegValue::fromText(text));
}

// writeClassKeys writes the ordinary keys and hands back the class key the extras go under; a null
// key is reported as E_INVALIDARG. The ProgID children are removed only after writeClassKeys has
// made them.
HRESULT writeClass(RegTree& tree, const ClassEntry& entry, const ClassExtras& x,
                   const QString& path) {
    RegKey* key = writeClassKeys(tree, entry, path);
    if (!key) return E_INVALIDARG;
    if (x.extras & NoProgIdValues) {
        key->removeChild(QStringLiteral("ProgID"));
        key->removeChild(QStringLiteral("VersionIndependentProgID"));
    }
    if (x.extras & Programmable) key->ensureChild(QStringLiteral("Programmable"));
    if (x.extras & ControlKeys) {
        key->ensureChild(QStringLiteral("Control"));
        key->ensureChild(QStringLiteral("Insertable"));
        // For module path /x/VocalithSpeech.so and picture 101 the default value reads
        // "/x/VocalithSpeech.so, 101".
        setDefault(key->ensureChild(QStringLiteral("ToolboxBitmap32")),
                   QStringLiteral("%1, %2").arg(path).arg(x.toolboxBitmap));
        // MiscStatus gets default "0" and a subkey "1" holding kMiscStatus as decimal text.
        RegKey* misc = key->ensureChild(QStringLiteral("MiscStatus"));
        setDefault(misc, QStringLiteral("0"));
        setDefault(misc->ensureChild(QStringLiteral("1")), QString::number(kMiscStatus));
    }
    if (x.extras & TypeLib)
        setDefault(key->ensureChild(QStringLiteral("TypeLib")), guidToString(kLibId));
    if (x.extras & ControlKeys)
        setDefault(key->ensureChild(QStringLiteral("Version")), QStringLiteral("1.0"));
    return S_OK;
}

}  // namespace

// Function-local static: built on the first call and shared by every later caller.
Module& theModule() {
    static Module module(kClasses, &kTypeLib);
    return module;
}

HRESULT registerLibrary(const QString& modulePath) {
    // The lambda returns the first failing class's code at once, so later classes are not written.
    const HRESULT h = regEdit([&](RegTree& tree) {
        for (size_t i = 0; i < std::size(kClasses); ++i)
            if (const HRESULT w = writeClass(tree, kClasses[i], kExtras[i], modulePath); FAILED(w))
                return w;
        return S_OK;
    });
    // If regEdit reports failure, the type library is not touched.
    if (FAILED(h)) return h;
    return registerTypeLib(kTypeLib, modulePath);
}

HRESULT unregisterLibrary() {
    const HRESULT h = regEdit([&](RegTree& tree) {
        // removeClassKeys results are not checked, and the lambda returns S_OK whatever happened.
        for (const ClassEntry& e : kClasses) removeClassKeys(tree, e);
        return S_OK;
    });
    if (FAILED(h)) return h;
    return unregisterTypeLib(kTypeLib);
}

}  // namespace vocalith
