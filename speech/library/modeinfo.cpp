/*
 * Provides the mode-information objects for speech and recognition engines and the collections
 * that list them. An info object is filled either from a 4.0 mode record, copied as it is, or from
 * a 5.1 token's registry key plus per-kind Attributes values. After that it only answers property
 * reads. TTS and SR info share ModeInfoBase, and EngineModes takes a Kind struct naming its
 * interfaces, classes and cached list. Init lists one info object per readable 5.1 token, then one
 * per 4.0 record, and Item, Count, _NewEnum, Add and Remove work on that vector.
 */
#include "modeinfo.h"

#include "collection.h"
#include "creation.h"
#include "errorinfo.h"
#include "engines.h"
#include "languages.h"
#include "registry.h"

#include <algorithm>
#include <vector>

namespace vocalith {

using namespace qelspeech;

namespace {

const QString kMachineRoot = QStringLiteral("HKEY_LOCAL_MACHINE");

// Never a null string: hosts relay these texts as they are.
HRESULT giveText(const QString& text, BSTR* out) {
    // SysAllocStringLen is given the length, so an empty text becomes an allocated empty BSTR
    // rather than null, and a null result can only mean allocation failed.
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.utf16()), uint32_t(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}
template <size_t N>
HRESULT giveField(const char16_t (&field)[N], BSTR* out) {
    // The text ends at the first nul, or at N characters when the field is full with none.
    return giveText(QString::fromUtf16(field, std::find(field, field + N, u'\0') - field), out);
}
HRESULT giveNumber(uint32_t value, int32_t* out) {
    if (!out) return E_POINTER;
    *out = int32_t(value);
    return S_OK;
}

template <size_t N>
void setField(char16_t (&field)[N], const QString& text) {
    // Keeps at most N - 1 characters so the terminator fits: with N = 4, "English" is stored as
    // "Eng".
    const qsizetype n = std::min<qsizetype>(text.size(), qsizetype(N) - 1);
    std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), n, field);
    field[n] = 0;
}

// Fill rule A, shared by both records: the token's key and its
// Attributes key, or the code of the first that cannot be opened.
template <class Record>
HRESULT fillCommon(const QString& tokenId, Record& r, QString& modeGuid, QString& engineGuid,
                   SPEECH_API& api, QString* attributes) {
    api = MS_SAPI5;
    // The mode GUID of a token-filled record is the token id itself. Both it and the API are set
    // before any check, so they stay changed even when the fill fails.
    modeGuid = tokenId;
    QString path = tokenId;
    // The prefix and the single character after it are removed, then the full path is rebuilt, so
    // "HKEY_LOCAL_MACHINE\SOFTWARE\X" and "SOFTWARE\X" lead to the same key. The prefix test is
    // case-sensitive.
    if (path.startsWith(kMachineRoot)) path = path.mid(kMachineRoot.size() + 1);
    const QString key = kMachineRoot + u'\\' + path;
    // Fails with the Win32 file-not-found code as an HRESULT before any registry value is read.
    if (path.isEmpty() || !regKeyExists(key)) return hresultFromWin32(ERROR_FILE_NOT_FOUND);
    if (auto v = regQueryValue(key, QStringLiteral("CLSID")))
        engineGuid = v->toString().left(127);  // a 256-byte buffer
    // The key's default value is the mode name.
    if (auto v = regQueryValue(key)) setField(r.modeName, v->toString());
    *attributes = key + QStringLiteral("\\Attributes");
    // A missing Attributes key fails the fill after the engine GUID and mode name may already have
    // been stored.
    if (!regKeyExists(*attributes)) return hresultFromWin32(ERROR_FILE_NOT_FOUND);
    if (auto v = regQueryValue(*attributes, QStringLiteral("VENDOR")))
        setField(r.manufacturerName, v->toString());
    if (auto v = regQueryValue(*attributes, QStringLiteral("Language"))) {
        // Only the text before the first semicolon is read, as hex. "409;9" gives 0x409 and the
        // dialect "English (USA)"; text that is not hex gives 0 and "Language Neutral".
        r.language.languageId = uint16_t(v->toString().section(u';', 0, 0).toUInt(nullptr, 16));
        setField(r.language.dialect,
                 QString::fromLatin1(LanguageNameFromId(r.language.languageId)));
    }
    return S_OK;
}

// The parts both records share: the 4.0 record, the GUID texts, the API and
// the properties of the fields both layouts have.
template <class I, class Record>
class ModeInfoBase : public Dispatch<I> {
public:
    HRESULT get_EngineGUID(BSTR* v) override { return giveText(m_engineGuid, v); }
    HRESULT get_ProductName(BSTR* v) override { return giveField(m_record.productName, v); }
    HRESULT get_ManufacturerName(BSTR* v) override {
        return giveField(m_record.manufacturerName, v);
    }
    HRESULT get_ModeGUID(BSTR* v) override { return giveText(m_modeGuid, v); }
    HRESULT get_ModeName(BSTR* v) override { return giveField(m_record.modeName, v); }
    HRESULT get_Language(BSTR* v) override { return giveField(m_record.language.dialect, v); }
    HRESULT get_Features(int32_t* v) override { return giveNumber(m_record.features, v); }
    HRESULT get_Interfaces(int32_t* v) override { return giveNumber(m_record.interfaces, v); }
    HRESULT get_EngineFeatures(int32_t* v) override {
        return giveNumber(m_record.engineFeatures, v);
    }
    HRESULT get_LanguageID(int32_t* v) override {
        return giveNumber(m_record.language.languageId, v);
    }
    // Name repeats ModeName; the collections' Item matches names through it.
    HRESULT get_Name(BSTR* v) override { return giveField(m_record.modeName, v); }
    HRESULT get_API_Type(SPEECH_API* v) override {
        if (!v) return E_POINTER;
        *v = m_api;
        return S_OK;
    }

protected:
    // Value-initialized, so fields no fill writes stay zero or empty.
    Record m_record{};
    QString m_modeGuid;
    QString m_engineGuid;
    // Stays 4.0 unless a token fill sets 5.1.
    SPEECH_API m_api = MS_SAPI4;

    // Fill rule B.
    HRESULT setRecord(const Record& r) {
        // The whole record is replaced, and both GUID texts are rebuilt from its identifiers.
        m_record = r;
        m_modeGuid = guidToString(r.modeId);
        m_engineGuid = guidToString(r.engineId);
        m_api = MS_SAPI4;
        return S_OK;
    }
    // Fill rule A up to the Attributes key.
    HRESULT fillFromKey(const QString& tokenId, QString* attributes) {
        return fillCommon(tokenId, m_record, m_modeGuid, m_engineGuid, m_api, attributes);
    }
};

class TTSModeInfo final
    : public Object<ModeInfoBase<ITTSEngineModeInfo, TTSModeRecord>, IModeFill, SupportsErrorInfo> {
public:
    explicit TTSModeInfo(Module* m) : Object(m) {}
    HRESULT fillFromRecord(const TTSModeRecord& r) override { return setRecord(r); }
    // A record of the other kind is refused, and the object is left as it was.
    HRESULT fillFromRecord(const SRModeRecord&) override { return E_INVALIDARG; }

    HRESULT get_Speaker(BSTR* v) override { return giveField(m_record.speaker, v); }
    HRESULT get_Style(BSTR* v) override { return giveField(m_record.style, v); }
    HRESULT get_Gender(int32_t* v) override { return giveNumber(m_record.gender, v); }
    HRESULT get_Age(int32_t* v) override { return giveNumber(m_record.age, v); }

    HRESULT fillFromToken(const QString& tokenId) override {
        QString attributes;
        const HRESULT h = fillFromKey(tokenId, &attributes);
        if (FAILED(h)) return h;
        static constexpr std::pair<const char*, uint16_t> kAges[] = {
            {"BABY", 1}, {"TODDLER", 3}, {"ADOLESCENT", 14}, {"ADULT", 30}, {"ELDERLY", 70}};
        const QString age = regQueryText(attributes, QStringLiteral("AGE")).toUpper();
        // The upper-cased AGE text must equal one of the names: "Adult" gives 30, and any other
        // text leaves age as it was.
        for (const auto& [name, years] : kAges)
            if (age == QLatin1String(name)) m_record.age = years;
        const QString gender = regQueryText(attributes, QStringLiteral("GENDER")).toUpper();
        // Only FEMALE and MALE change gender; other texts leave it as it was.
        if (gender == u"FEMALE") m_record.gender = kGenderFemale;
        if (gender == u"MALE") m_record.gender = kGenderMale;
        return S_OK;
    }
};

class SRModeInfo final
    : public Object<ModeInfoBase<ISREngineModeInfo, SRModeRecord>, IModeFill, SupportsErrorInfo> {
public:
    explicit SRModeInfo(Module* m) : Object(m) {}
    HRESULT fillFromRecord(const SRModeRecord& r) override { return setRecord(r); }
    HRESULT fillFromRecord(const TTSModeRecord&) override { return E_INVALIDARG; }

    HRESULT get_Sequencing(int32_t* v) override { return giveNumber(m_record.sequencing, v); }
    HRESULT get_MaxWordsVocab(int32_t* v) override { return giveNumber(m_record.maxWordsVocab, v); }
    HRESULT get_MaxWordsState(int32_t* v) override { return giveNumber(m_record.maxWordsState, v); }
    HRESULT get_Grammars(int32_t* v) override { return giveNumber(m_record.grammars, v); }

    HRESULT fillFromToken(const QString& tokenId) override {
        QString attributes;
        const HRESULT h = fillFromKey(tokenId, &attributes);
        if (FAILED(h)) return h;
        // A case-sensitive substring test, so a SpeakingStyle of "Discrete;Continuous" also
        // counts.
        if (regQueryText(attributes, QStringLiteral("SpeakingStyle")).contains(u"Continuous"))
            m_record.sequencing = kSequencingContinuous;
        // Presence alone counts. Dictation sets grammars to 1, replacing any earlier value, and
        // DictationInCFG adds bit 2, so both together give 3.
        if (regQueryValue(attributes, QStringLiteral("Dictation"))) m_record.grammars = 1;
        if (regQueryValue(attributes, QStringLiteral("DictationInCFG"))) m_record.grammars |= 2;
        return S_OK;
    }
};

// What tells the two collections apart.
struct TTSKind {
    using Interface = IEnumTTSEngineModes;
    using Info = ITTSEngineModeInfo;
    using Enum = ITTSEnumW;
    using Record = TTSModeRecord;
    static EngineList& tokens() { return Sapi5Voices(); }
    static constexpr const CLSID& infoClass = CLSID_TTSEngineModeInfo;
    static constexpr const CLSID& enumClass = CLSID_TTSEnumerator;
};
struct SRKind {
    using Interface = IEnumSREngineModes;
    using Info = ISREngineModeInfo;
    using Enum = ISREnumW;
    using Record = SRModeRecord;
    static EngineList& tokens() { return Sapi5Recognizers(); }
    static constexpr const CLSID& infoClass = CLSID_SREngineModeInfo;
    static constexpr const CLSID& enumClass = CLSID_SREnumerator;
};

template <class Kind>
class EngineModes final : public Object<Dispatch<typename Kind::Interface>, SupportsErrorInfo> {
    using Info = typename Kind::Info;

public:
    explicit EngineModes(Module* m)
        : Object<Dispatch<typename Kind::Interface>, SupportsErrorInfo>(m) {}

    HRESULT Item(VARIANT index, Info** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        Variant i;
        // VariantCopyInd copies through a by-reference VARIANT, so a VT_BYREF argument is read as
        // its value. A copy that fails counts as an invalid argument.
        if (FAILED(VariantCopyInd(&i, &index))) return E_INVALIDARG;
        if (i.vt == VT_BSTR) {
            // A string index is a name, compared without case; the first mode whose name matches
            // wins, and no match gives E_INVALIDARG.
            const QString name = qstringFromBstr(i.bstrVal);
            for (const ComPtr<Info>& mode : m_modes) {
                Bstr modeName;
                if (SUCCEEDED(mode->get_Name(modeName.out())) &&
                    modeName.toQString().compare(name, Qt::CaseInsensitive) == 0) {
                    *out = ComPtr<Info>(mode).detach();
                    return S_OK;
                }
            }
            return E_INVALIDARG;
        }
        // Each integer type is widened to 64 bits, so a large VT_UI4 stays positive and is caught
        // by the range test instead of wrapping. Any other type, such as a double, is refused.
        int64_t at = 0;
        switch (i.vt) {
            case VT_I1:
                at = i.cVal;
                break;
            case VT_UI1:
                at = i.bVal;
                break;
            case VT_I2:
                at = i.iVal;
                break;
            case VT_UI2:
                at = i.uiVal;
                break;
            case VT_I4:
                at = i.lVal;
                break;
            case VT_UI4:
                at = i.ulVal;
                break;
            case VT_INT:
                at = i.intVal;
                break;
            case VT_UINT:
                at = i.uintVal;
                break;
            default:
                return E_INVALIDARG;
        }
        // Indexes count from 0: with three modes, 3 is out of range.
        if (at < 0 || at >= int64_t(m_modes.size())) return E_INVALIDARG;
        *out = ComPtr<Info>(m_modes[size_t(at)]).detach();
        return S_OK;
    }
    HRESULT get_Count(int32_t* value) override {
        if (!value) return E_POINTER;
        *value = int32_t(m_modes.size());
        return S_OK;
    }
    HRESULT get__NewEnum(IUnknown** out) override {
        if (!out) return E_POINTER;
        // Each enumerator walks its own copy, so enumerations may nest.
        std::vector<Variant> items;
        for (const ComPtr<Info>& mode : m_modes) items.push_back(Variant::fromDispatch(mode.get()));
        *out = newEnumVariant(this->module(), std::move(items)).detach();
        return S_OK;
    }
    HRESULT Init() override {
        Module* module = this->module();
        // Without a module no info objects can be created, so the collection stays empty yet
        // succeeds.
        if (!module) return S_OK;
        // When fill fails, any partial entries it kept are not listed here; the 4.0 part still
        // runs.
        if (SUCCEEDED(Kind::tokens().fill())) {
            for (const EngineEntry& e : Kind::tokens().entries()) {
                ComPtr<IModeFill> mode;
                if (FAILED(
                        module->createInstance(Kind::infoClass, IModeFill::kIid, mode.outVoid())))
                    continue;
                // A token that cannot be read is not listed.
                const QString tokenId = Bstr::attach(bstrFromCp1252(e.TokenId)).toQString();
                if (FAILED(mode->fillFromToken(tokenId))) continue;
                if (auto info = mode.template query<Info>()) m_modes.push_back(info);
            }
        }
        ComPtr<typename Kind::Enum> modes;
        // 4.0 modes are appended after all 5.1 tokens, so indexes put the 5.1 entries first.
        if (SUCCEEDED(qelcom::createInstance(Kind::enumClass, Kind::Enum::kIid, modes.outVoid()))) {
            typename Kind::Record record;
            ULONG fetched = 0;
            while (modes->Next(1, &record, &fetched) == S_OK && fetched == 1) {
                ComPtr<IModeFill> mode;
                if (FAILED(
                        module->createInstance(Kind::infoClass, IModeFill::kIid, mode.outVoid())))
                    break;
                if (FAILED(mode->fillFromRecord(record))) continue;
                if (auto info = mode.template query<Info>()) m_modes.push_back(info);
            }
        }
        // Succeeds even when neither source gave a mode.
        return S_OK;
    }
    HRESULT Add(Info* mode) override {
        if (!mode) return E_POINTER;
        // Appended at the end, without a duplicate check.
        m_modes.emplace_back(mode);
        return S_OK;
    }
    HRESULT Remove(int32_t index) override {
        if (index < 0 || index >= int32_t(m_modes.size())) return E_INVALIDARG;
        // Later modes move down one place: after removing 0 of three, the former 1 is at 0.
        m_modes.erase(m_modes.begin() + index);
        return S_OK;
    }

private:
    std::vector<ComPtr<Info>> m_modes;
};

}  // namespace

HRESULT createTTSModeInfo(Module& module, REFIID iid, void** out) {
    return createObject<TTSModeInfo>(&module, iid, out);
}
HRESULT createSRModeInfo(Module& module, REFIID iid, void** out) {
    return createObject<SRModeInfo>(&module, iid, out);
}
HRESULT createTTSModes(Module& module, REFIID iid, void** out) {
    return createObject<EngineModes<TTSKind>>(&module, iid, out);
}
HRESULT createSRModes(Module& module, REFIID iid, void** out) {
    return createObject<EngineModes<SRKind>>(&module, iid, out);
}

ComPtr<ITTSEngineModeInfo> newTTSModeInfo(Module* module, const TTSModeRecord& record) {
    auto info = makeObject<TTSModeInfo>(module);
    // The result is not checked, since setRecord accepts any record of the matching kind.
    info->fillFromRecord(record);
    return ComPtr<ITTSEngineModeInfo>(info.get());
}
ComPtr<ISREngineModeInfo> newSRModeInfo(Module* module, const SRModeRecord& record) {
    auto info = makeObject<SRModeInfo>(module);
    info->fillFromRecord(record);
    return ComPtr<ISREngineModeInfo>(info.get());
}

}  // namespace vocalith
