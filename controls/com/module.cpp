// Tonalis.so: the class table, the module object, the entry points and
// self-registration of the three controls and their pages.
#include "controlclasses.h"
#include "creation.h"
#include "registry.h"
#include "typelibrary.h"

namespace tonalis {

namespace {

using qel::controls::kClassTable;

// Row for row as kClassTable. The controls register no
// version-independent ProgID and pages no ProgID at all.
constexpr ClassEntry kClasses[] = {
    {kLevelSliderClsid, &classCreator<CLevelSliderCtrl>, kClassTable[0].typeName,
     kClassTable[0].progId, nullptr, "Apartment", false},
    {kKnobClsid, &classCreator<CKnobCtrl>, kClassTable[1].typeName, kClassTable[1].progId, nullptr,
     "Apartment", false},
    {kCurveEditClsid, &classCreator<CCurveEditCtrl>, kClassTable[2].typeName, kClassTable[2].progId,
     nullptr, "Apartment", false},
    {kLevelSliderPageClsid, &classCreator<CLevelSliderPropPage>, kClassTable[3].typeName},
    {kKnobPageClsid, &classCreator<CKnobPropPage>, kClassTable[4].typeName},
    {kCurveEditPageClsid, &classCreator<CCurveEditPropPage>, kClassTable[5].typeName},
};
static_assert(std::size(kClasses) == std::size(kClassTable));

Module g_module(kClasses, &kTypeLib);

// The control's own keys beside the ordinary ones: toolbox picture, misc
// status, type library and version, and the control marker. A control is
// not marked insertable.
void writeControlKeys(RegKey* key, const qel::controls::ClassEntry& row, const QString& path) {
    auto setDefault = [](RegKey* k, const QString& text) {
        k->setValue(QString(), RegValue::fromText(text));
    };
    setDefault(key->ensureChild(QStringLiteral("ToolboxBitmap32")),
               QStringLiteral("%1, %2").arg(path).arg(row.toolboxBitmap));
    RegKey* misc = key->ensureChild(QStringLiteral("MiscStatus"));
    setDefault(misc, QStringLiteral("0"));
    setDefault(misc->ensureChild(QStringLiteral("1")), QString::number(qel::controls::kMiscStatus));
    setDefault(key->ensureChild(QStringLiteral("TypeLib")), guidToString(kLibId));
    setDefault(key->ensureChild(QStringLiteral("Version")),
               QStringLiteral("%1.%2")
                   .arg(qel::controls::kTypeLibrary.major)
                   .arg(qel::controls::kTypeLibrary.minor));
    key->ensureChild(QStringLiteral("Control"));
}

}  // namespace

HRESULT registerServer() {
    const QString path = g_module.path();
    if (FAILED(registerTypeLib(kTypeLib, path))) return hr(qel::controls::kSelfRegTypeLibFailed);
    const HRESULT h = regEdit([&](RegTree& tree) {
        for (size_t i = 0; i < std::size(kClasses); ++i) {
            RegKey* key = writeClassKeys(tree, kClasses[i], path);
            if (!key) return E_FAIL;
            if (!kClassTable[i].pageOf) writeControlKeys(key, kClassTable[i], path);
        }
        return S_OK;
    });
    return FAILED(h) ? hr(qel::controls::kSelfRegClassFailed) : S_OK;
}

namespace {

// A step of unregistration that failed: a registry file that could not be
// written says why in the platform's words (a full disk), as a registration
// elsewhere does; anything else is the step's own code.
HRESULT unregistrationFailure(HRESULT h, unsigned stepCode) {
    return facilityOf(h) == FACILITY_WIN32 ? h : hr(stepCode);
}

}  // namespace

HRESULT unregisterServer() {
    if (const HRESULT h = unregisterTypeLib(kTypeLib); FAILED(h))
        return unregistrationFailure(h, qel::controls::kSelfRegTypeLibFailed);
    const HRESULT h = regEdit([&](RegTree& tree) {
        for (const ClassEntry& e : kClasses) removeClassKeys(tree, e);
        return S_OK;
    });
    return FAILED(h) ? unregistrationFailure(h, qel::controls::kSelfRegClassFailed) : S_OK;
}

}  // namespace tonalis

QELCOM_CLASS_ENTRY_POINTS(tonalis::g_module)

extern "C" __attribute__((visibility("default"))) qelcom::HRESULT DllRegisterServer() {
    return tonalis::registerServer();
}
extern "C" __attribute__((visibility("default"))) qelcom::HRESULT DllUnregisterServer() {
    return tonalis::unregisterServer();
}
