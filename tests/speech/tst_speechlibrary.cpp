// The speech library's type tables as hosts see them (DISPIDs, vtable order
// with its gaps, defaults, BOOL as a 32-bit value, enumeration names and
// display names), the message texts, the language names and ReportError.
// ctest: LINK qel_speech
#include "errorinfo.h"
#include "languages.h"
#include "messages.h"
#include "typelibrary.h"

#include <QtTest>
#include <cstring>

using namespace qelcom;
using namespace vocalith;

namespace {

// The vtable slot a virtual member function pointer names (Itanium C++ ABI:
// one more than its byte offset in the vtable).
template <class F>
int slotOf(F member) {
    // Layout of a member function pointer under that ABI: a pointer word followed by a
    // this-adjustment. The static_assert stops the copy if the type has another size.
    struct {
        uintptr_t ptr;
        ptrdiff_t adj;
    } raw;
    static_assert(sizeof raw == sizeof member);
    std::memcpy(&raw, &member, sizeof raw);
    // For a virtual member, ptr holds the byte offset plus one. For example, slot 7 on a 64-bit
    // build is offset 56, stored as 57, and (57 - 1) / 8 gives 7.
    return int((raw.ptr - 1) / sizeof(void*));
}

// Rows of an interface table as "id kind name", in table order.
QStringList rowsOf(const InterfaceDesc& desc) {
    // Rows print as id, kind and name, for example "6 put Device", so a table's DISPIDs, accessors
    // and order are compared as one list.
    QStringList out;
    for (const MemberDesc& m : desc.members)
        out << QStringLiteral("%1 %2 %3")
                   .arg(m.id)
                   .arg(m.kind == MemberKind::Get   ? "get"
                        : m.kind == MemberKind::Put ? "put"
                                                    : "call")
                   .arg(QLatin1String(m.name));
    return out;
}

// Position of the row with this name and kind, or -1 when there is none. 7 + -1 falls among the
// IDispatch slots, which no member slot matches.
int rowOf(const InterfaceDesc& desc, const char* name, MemberKind kind) {
    for (size_t i = 0; i < desc.members.size(); ++i)
        if (!std::strcmp(desc.members[i].name, name) && desc.members[i].kind == kind) return int(i);
    return -1;
}

// Looks up an enumeration by its type-library name and returns nullptr when the library has none.
const EnumDesc* enumNamed(const char* name) {
    for (const EnumDesc& e : kTypeLib.enums)
        if (!std::strcmp(e.name, name)) return &e;
    return nullptr;
}

// Name of the first member with this value; empty text when no member has it.
QString memberNamed(const EnumDesc& e, int32_t value) {
    for (const EnumMember& m : e.members)
        if (m.value == value) return QString::fromLatin1(m.name);
    return QString();
}

// Enough of a speak control to see what dispatch passes.
class FakeSpeak : public Object<Dispatch<IVocalithSpeak>> {
public:
    // gracefully starts at -99, a value the tests never pass, so a check can tell that Stop ran
    // and what dispatch passed for its optional argument.
    explicit FakeSpeak(Module* m) : Object(m) {}
    int32_t gracefully = -99;
    QString caption;
    // Records the flag and answers 1, which dispatch must return to the caller as a VT_I4 result.
    HRESULT Stop(BOOL g, BOOL* r) override {
        gracefully = g;
        *r = 1;
        return S_OK;
    }
    // Keeps the caption as text so the default that dispatch supplies can be compared.
    HRESULT ShowConfigureDialog(BSTR c) override {
        caption = qstringFromBstr(c);
        return S_OK;
    }
    // Always reports 1, so reading the property shows BOOL travelling as VT_I4.
    HRESULT get_IsTaggedText(BOOL* v) override {
        *v = 1;
        return S_OK;
    }
    // The rest is not called here.
    HRESULT Speak(BSTR, BOOL*) override { return E_NOTIMPL; }
    HRESULT Pause(BOOL*) override { return E_NOTIMPL; }
    HRESULT Resume(BOOL*) override { return E_NOTIMPL; }
    HRESULT put_DeviceID(int32_t) override { return E_NOTIMPL; }
    HRESULT get_Device(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Device(BSTR) override { return E_NOTIMPL; }
    HRESULT SpeakToFile(BSTR, BSTR, BOOL*) override { return E_NOTIMPL; }
    HRESULT get_Format(WAVE_FORMAT_INDEX*) override { return E_NOTIMPL; }
    HRESULT put_Format(WAVE_FORMAT_INDEX) override { return E_NOTIMPL; }
    HRESULT get_Status(SPEECH_STATE*) override { return E_NOTIMPL; }
    HRESULT get_CurrEngineMode(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_CurrEngineMode(BSTR) override { return E_NOTIMPL; }
    HRESULT get_EngineModes(IEnumTTSEngineModes**) override { return E_NOTIMPL; }
    HRESULT get_Rate(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_Rate(int32_t) override { return E_NOTIMPL; }
    HRESULT get_Volume(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_Volume(int32_t) override { return E_NOTIMPL; }
    HRESULT put_IsTaggedText(BOOL) override { return E_NOTIMPL; }
    HRESULT get_InternalTTSInterface(IUnknown**) override { return E_NOTIMPL; }
    HRESULT get_ReserveProp1(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_ReserveProp1(int32_t) override { return E_NOTIMPL; }
    HRESULT get_ReserveProp2(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_ReserveProp2(BSTR) override { return E_NOTIMPL; }
    HRESULT get_ReserveProp3(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_ReserveProp3(BSTR) override { return E_NOTIMPL; }
    HRESULT get_SpeakIsAsync(BOOL*) override { return E_NOTIMPL; }
    HRESULT put_SpeakIsAsync(BOOL) override { return E_NOTIMPL; }
    HRESULT put_Destination(IUnknown*) override { return E_NOTIMPL; }
    HRESULT put_FormatEx(intptr_t) override { return E_NOTIMPL; }
};

}  // namespace

class TestSpeechLibrary : public QObject {
    Q_OBJECT
private slots:
    void tablesBindEveryMember();
    void dispidsInVtableOrder_data();
    void dispidsInVtableOrder();
    void vtableSlotsFollowTheRows();
    void defaultsAndBool();
    void boolThroughInvoke();
    void enumerations();
    void waveFormatNames_data();
    void waveFormatNames();
    void languageNames_data();
    void languageNames();
    void messageTexts();
    void reportError_data();
    void reportError();
};

// The table check must report nothing. The library's name and help string are fixed, and so are
// its eight coclasses and eight interfaces.
void TestSpeechLibrary::tablesBindEveryMember() {
    QCOMPARE(checkTypeLib(kTypeLib), QStringList());
    QCOMPARE(QString(kTypeLib.name), QString("VOCALITHSPEECHLib"));
    QCOMPARE(QString(kTypeLib.helpString), QString("VocalithSpeech 2.0 Type Library"));
    QCOMPARE(kTypeLib.coclasses.size(), size_t(8));
    QCOMPARE(kTypeLib.interfaces.size(), size_t(8));
}

void TestSpeechLibrary::dispidsInVtableOrder_data() {
    QTest::addColumn<QString>("iface");
    QTest::addColumn<QStringList>("rows");
    // A property's get and put share one DISPID. The numbers jump from 13 to 17, yet the rows stay
    // in vtable order.
    QTest::newRow("IVocalithSpeak")
        << "IVocalithSpeak"
        << QStringList{
               "1 call Speak",          "2 call Pause",        "3 call Resume",
               "4 call Stop",           "5 put DeviceID",      "6 get Device",
               "6 put Device",          "7 call SpeakToFile",  "8 get Format",
               "8 put Format",          "9 get Status",        "10 get CurrEngineMode",
               "10 put CurrEngineMode", "11 get EngineModes",  "12 get Rate",
               "12 put Rate",           "13 get Volume",       "13 put Volume",
               "17 get IsTaggedText",   "17 put IsTaggedText", "18 get InternalTTSInterface",
               "19 get ReserveProp1",   "19 put ReserveProp1", "20 get ReserveProp2",
               "20 put ReserveProp2",   "21 get ReserveProp3", "21 put ReserveProp3",
               "22 get SpeakIsAsync",   "22 put SpeakIsAsync", "23 call ShowConfigureDialog",
               "24 put Destination",    "25 put FormatEx"};
    // The Listen rows jump the same way: from 10 to 15 and from 16 to 20.
    QTest::newRow("IVocalithListen") << "IVocalithListen"
                                     << QStringList{"1 call DictationStart",
                                                    "2 call DictationStop",
                                                    "3 call VoiceCmdStart",
                                                    "4 call VoiceCmdStop",
                                                    "5 put VoiceCmdFile",
                                                    "6 put VoiceCmdList",
                                                    "7 call ListenStop",
                                                    "8 call DisplayUI",
                                                    "9 call IsUISupported",
                                                    "10 get InternalSRInterface",
                                                    "15 put DeviceID",
                                                    "16 get Device",
                                                    "16 put Device",
                                                    "20 get CurrEngineMode",
                                                    "20 put CurrEngineMode",
                                                    "21 get EngineModes",
                                                    "22 call ShowConfigureDialog",
                                                    "23 get ReserveProp1",
                                                    "23 put ReserveProp1",
                                                    "24 get ReserveProp2",
                                                    "24 put ReserveProp2",
                                                    "25 get ReserveProp3",
                                                    "25 put ReserveProp3",
                                                    "26 put Source"};
    // Item is the default member (DISPID 0) and _NewEnum takes -4, the standard enumerator DISPID.
    // Init comes last even though its DISPID is 1.
    QTest::newRow("IEnumTTSEngineModes")
        << "IEnumTTSEngineModes"
        << QStringList{"0 call Item", "2 get Count", "-4 get _NewEnum", "1 call Init"};
    QTest::newRow("ITTSEngineModeInfo")
        << "ITTSEngineModeInfo"
        << QStringList{"1 get EngineGUID",  "2 get ProductName", "3 get ManufacturerName",
                       "4 get ModeGUID",    "5 get ModeName",    "6 get Language",
                       "7 get Speaker",     "8 get Style",       "9 get Gender",
                       "10 get Features",   "11 get Interfaces", "12 get EngineFeatures",
                       "13 get LanguageID", "14 get Age",        "15 get Name",
                       "16 get API_Type"};
    QTest::newRow("ISREngineModeInfo")
        << "ISREngineModeInfo"
        << QStringList{"1 get EngineGUID",  "2 get ProductName",   "3 get ManufacturerName",
                       "4 get ModeGUID",    "5 get ModeName",      "6 get Language",
                       "7 get Sequencing",  "8 get MaxWordsVocab", "9 get MaxWordsState",
                       "10 get Features",   "11 get Interfaces",   "12 get EngineFeatures",
                       "13 get LanguageID", "14 get Grammars",     "15 get Name",
                       "16 get API_Type"};
    QTest::newRow("_IVocalithListenEvents")
        << "_IVocalithListenEvents"
        << QStringList{
               "1 call OnDebug",        "2 call OnAudioLevel",   "3 call OnFalseRecognition",
               "4 call OnHypothesis",   "5 call OnInterference", "6 call OnRecognitionFinalResult",
               "7 call OnSoundStart",   "8 call OnSoundEnd",     "9 call OnBookMark",
               "10 call OnStreamStart", "11 call OnStreamEnd"};
}

void TestSpeechLibrary::dispidsInVtableOrder() {
    QFETCH(QString, iface);
    QFETCH(QStringList, rows);
    // The last interface whose name matches wins. desc stays null when none matches, and QVERIFY
    // then stops the row.
    const InterfaceDesc* desc = nullptr;
    for (const InterfaceDesc* i : kTypeLib.interfaces)
        if (iface == QLatin1String(i->name)) desc = i;
    QVERIFY(desc);
    QCOMPARE(rowsOf(*desc), rows);
}

void TestSpeechLibrary::vtableSlotsFollowTheRows() {
    // Seven IDispatch slots come first; the DISPID gaps leave none empty.
    const InterfaceDesc& s = IVocalithSpeak::typeDesc();
    // Each slot is 7 plus the row's position; for example, Speak in row 0 sits at slot 7. Members
    // after a gap in DISPIDs are checked the same way.
    QCOMPARE(slotOf(&IVocalithSpeak::Speak), 7 + rowOf(s, "Speak", MemberKind::Method));
    QCOMPARE(slotOf(&IVocalithSpeak::put_Volume), 7 + rowOf(s, "Volume", MemberKind::Put));
    QCOMPARE(slotOf(&IVocalithSpeak::get_IsTaggedText),
             7 + rowOf(s, "IsTaggedText", MemberKind::Get));
    QCOMPARE(slotOf(&IVocalithSpeak::put_FormatEx), 7 + rowOf(s, "FormatEx", MemberKind::Put));
    const InterfaceDesc& l = IVocalithListen::typeDesc();
    QCOMPARE(slotOf(&IVocalithListen::get_InternalSRInterface),
             7 + rowOf(l, "InternalSRInterface", MemberKind::Get));
    QCOMPARE(slotOf(&IVocalithListen::put_DeviceID), 7 + rowOf(l, "DeviceID", MemberKind::Put));
    QCOMPARE(slotOf(&IVocalithListen::put_Device), 7 + rowOf(l, "Device", MemberKind::Put));
    QCOMPARE(slotOf(&IVocalithListen::get_CurrEngineMode),
             7 + rowOf(l, "CurrEngineMode", MemberKind::Get));
    QCOMPARE(slotOf(&IVocalithListen::put_Source), 7 + rowOf(l, "Source", MemberKind::Put));
    // Add and Remove follow Init in the vtable only.
    QCOMPARE(slotOf(&IEnumTTSEngineModes::Init), 7 + 3);
    QCOMPARE(slotOf(&IEnumTTSEngineModes::Add), 7 + 4);
    QCOMPARE(slotOf(&IEnumSREngineModes::Remove), 7 + 5);
    // Four rows (Item, Count, _NewEnum, Init) put Init at slot 10. Add at 11 and Remove at 12 have
    // no row in the table.
    QCOMPARE(IEnumTTSEngineModes::typeDesc().members.size(), size_t(4));
    // API_Type is the sixteenth row, position 15, so it sits at slot 22.
    QCOMPARE(slotOf(&ISREngineModeInfo::get_API_Type), 7 + 15);
}

void TestSpeechLibrary::defaultsAndBool() {
    // Both controls' ShowConfigureDialog take an optional caption whose default is the text
    // exactly as the table stores it.
    for (const InterfaceDesc* desc : {&IVocalithSpeak::typeDesc(), &IVocalithListen::typeDesc()}) {
        const MemberDesc* m = findMember(*desc, QStringLiteral("ShowConfigureDialog"));
        QVERIFY(m);
        QCOMPARE(m->params[0].flags, unsigned(ParamOptional));
        QCOMPARE(QString(m->params[0].def.s), QString("Propery Page"));
    }
    // Stop's flag defaults to 0. BOOL parameters and results are VT_I4 in the table, yet typeName
    // still gives them the name BOOL.
    const MemberDesc* stop = findMember(IVocalithSpeak::typeDesc(), QStringLiteral("Stop"));
    QCOMPARE(stop->params[0].def.kind, DefaultValue::Int);
    QCOMPARE(stop->params[0].def.i, 0);
    QCOMPARE(stop->params[0].type.vt, VT_I4);
    QCOMPARE(typeName(stop->params[0].type), QString("BOOL"));
    QCOMPARE(stop->params[1].type.vt, VT_I4);
    for (const char* name : {"VoiceCmdStart", "VoiceCmdStop"}) {
        const MemberDesc* m = findMember(IVocalithListen::typeDesc(), QString(name));
        // Both voice-command calls default their source to 3, typed as VOICECMD_SOURCE.
        QCOMPARE(m->params[0].def.i, 3);
        QCOMPARE(typeName(m->params[0].type), QString("VOICECMD_SOURCE"));
    }
    const MemberDesc* listenStop =
        findMember(IVocalithListen::typeDesc(), QStringLiteral("ListenStop"));
    QCOMPARE(listenStop->params[0].def.i, 0);
    QCOMPARE(listenStop->params[0].type.vt, VT_I4);
    const MemberDesc* ui = findMember(IVocalithListen::typeDesc(), QStringLiteral("DisplayUI"));
    QCOMPARE(ui->params[0].type.vt, VT_I4);
    QCOMPARE(ui->params[3].type.vt, VT_I4);  // the BOOL result
    const MemberDesc* tagged = findMember(IVocalithSpeak::typeDesc(), 17, MemberKind::Put);
    QCOMPARE(tagged->params[0].type.vt, VT_I4);
}

// Dispatch must fill Stop's missing argument with its table default 0 and return the BOOL result
// as VT_I4 1. An explicit 1 reaches the object unchanged. ShowConfigureDialog called without an
// argument receives the default caption.
void TestSpeechLibrary::boolThroughInvoke() {
    auto fake = makeObject<FakeSpeak>(nullptr);
    CallResult r = call(fake.get(), QStringLiteral("Stop"));
    QCOMPARE(r.hr, S_OK);
    QCOMPARE(fake->gracefully, 0);
    QCOMPARE(r.value.vt, VT_I4);
    QCOMPARE(r.value.lVal, 1);
    r = call(fake.get(), QStringLiteral("Stop"), {Variant::fromI4(1)});
    QCOMPARE(fake->gracefully, 1);
    r = getProperty(fake.get(), QStringLiteral("IsTaggedText"));
    QCOMPARE(r.value.vt, VT_I4);
    QCOMPARE(r.value.lVal, 1);
    QCOMPARE(call(fake.get(), QStringLiteral("ShowConfigureDialog")).hr, S_OK);
    QCOMPARE(fake->caption, QString("Propery Page"));
}

// Member names are compared exactly as the table spells them. WAVE_FORMAT_INDEX holds 37 members,
// the same count as the values 3 to 39 that waveFormatNames accepts.
void TestSpeechLibrary::enumerations() {
    const EnumDesc* interference = enumNamed("SPEECH_INTERFERENCE");
    QVERIFY(interference);
    QCOMPARE(memberNamed(*interference, 2), QString("SI_NoSI_gnal"));
    QCOMPARE(memberNamed(*interference, 6), QString("SI_TooSlow"));
    const EnumDesc* visemes = enumNamed("SPEECH_VISEMETYPE");
    QCOMPARE(visemes->members.size(), size_t(22));
    QCOMPARE(memberNamed(*visemes, 21), QString("SVT_21"));
    const EnumDesc* formats = enumNamed("WAVE_FORMAT_INDEX");
    QCOMPARE(formats->members.size(), size_t(37));
    QCOMPARE(memberNamed(*formats, 3), QString("WF_Default"));
    QCOMPARE(memberNamed(*formats, 11), QString("WF_11kHz16BitStereo"));
    QCOMPARE(memberNamed(*formats, 24), QString("WF_24kHz8BitMono"));
    QCOMPARE(memberNamed(*formats, 39), QString("WF_48kHz16BitStereo"));
    QCOMPARE(memberNamed(*enumNamed("SR_UI_DIALOG"), 6), QString("SR_UI_EngineProperties"));
    QCOMPARE(memberNamed(*enumNamed("SPEECH_API"), 1), QString("MS_SAPI5"));
    // speechApiName turns the two SPEECH_API values into display text.
    QCOMPARE(QString(speechApiName(0)), QString("MS SAPI 4.0"));
    QCOMPARE(QString(speechApiName(1)), QString("MS SAPI 5.1"));
}

void TestSpeechLibrary::waveFormatNames_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("name");
    QTest::newRow("default") << 3 << "[Default]";
    QTest::newRow("first") << 4 << "PCM 8kHz 8 Bit Mono";
    QTest::newRow("11 stereo") << 11 << "PCM 11kHz 16 Bit Stereo";
    QTest::newRow("22 mono 16") << 22 << "PCM 22kHz 16 Bit Mono";
    QTest::newRow("last") << 39 << "PCM 48kHz 16 Bit Stereo";
    // Values outside 3 to 39 have no display name and come back as empty text.
    QTest::newRow("below") << 2 << QString();
    QTest::newRow("above") << 40 << QString();
}

void TestSpeechLibrary::waveFormatNames() {
    QFETCH(int, value);
    QFETCH(QString, name);
    QCOMPARE(QString::fromLatin1(waveFormatDisplayName(value)), name);
}

void TestSpeechLibrary::languageNames_data() {
    QTest::addColumn<uint>("id");
    QTest::addColumn<QString>("name");
    QTest::newRow("neutral") << 0u << "Language Neutral";
    QTest::newRow("US") << 0x409u << "English (USA)";
    // Only the low 16 bits count: 0x50409 reads as 0x409.
    QTest::newRow("high bits ignored") << 0x50409u << "English (USA)";
    // A primary language alone, 0x9, has its own name without a region.
    QTest::newRow("plain English") << 0x9u << "English";
    QTest::newRow("Italian twice") << 0x410u << "Italian";
    QTest::newRow("Portuguese") << 0x416u << "Portuguese (Portuguese)";
    QTest::newRow("Caribbean spelling") << 0x2409u << "English (Carribean)";
    QTest::newRow("last row") << 0x22u << "Ukrainian";
    QTest::newRow("Bolivia") << 0x400Au << "Spanish (Bolivia)";
    // An id with no entry gives Language Neutral, the same text as id 0.
    QTest::newRow("unknown") << 0x0437u << "Language Neutral";
}

void TestSpeechLibrary::languageNames() {
    QFETCH(uint, id);
    QFETCH(QString, name);
    QCOMPARE(QString::fromLatin1(LanguageNameFromId(id)), name);
}

// Texts are looked up by resource id and compared exactly as stored, spelling and the double space
// included.
void TestSpeechLibrary::messageTexts() {
    QCOMPARE(QString(LoadStringText(100)), QString("VocalithSpeech"));
    QCOMPARE(QString(LoadStringText(109)), QString("TTS Configure Propery Page"));
    QCOMPARE(QString(LoadStringText(251)),
             QString("Invaild property CurrEngineMode (not GUID String)."));
    QCOMPARE(QString(LoadStringText(256)),
             QString("Neither Microsoft  SAPI 5.1 nor SAPI 4.0 installed."));
    // An id without a text gives nullptr, not an empty string.
    QCOMPARE(LoadStringText(101), nullptr);
}

void TestSpeechLibrary::reportError_data() {
    QTest::addColumn<uint>("code");
    QTest::addColumn<QByteArray>("description");  // "-" for none
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("text");
    // A text that is passed in wins over the system's, even when it is empty. The narrow byte 0xE9
    // comes back as é. Without a text, a Win32-facility code (0x8007....) takes the system
    // message, and a Win32 code the system has no message for installs no error object.
    QTest::newRow("own text") << 0x80004005u << QByteArray("Error, No engine available.") << true
                              << "Error, No engine available.";
    QTest::newRow("empty text wins") << 0x80070005u << QByteArray("") << true << "";
    QTest::newRow("narrow text widened")
        << 0x80004005u << QByteArray("caf\xe9") << true << QString::fromUtf8("café");
    QTest::newRow("system text") << 0x80070005u << QByteArray("-") << true << "Access is denied.";
    QTest::newRow("no system text") << 0x8007FFF0u << QByteArray("-") << false << "";
    // 0x80040154 is outside the Win32 facility: the error object is installed but its description
    // is empty.
    QTest::newRow("not win32") << 0x80040154u << QByteArray("-") << true << "";
}

void TestSpeechLibrary::reportError() {
    QFETCH(uint, code);
    QFETCH(QByteArray, description);
    QFETCH(bool, installed);
    QFETCH(QString, text);
    // Clears any error object left by an earlier row, so S_FALSE below shows that this call
    // installed nothing.
    SetErrorInfo(0, nullptr);
    // "-" in the data stands for a null description, which leaves the text to the system's message
    // for the code.
    const char* d = description == "-" ? nullptr : description.constData();
    // The code passed in comes back, also when the system has no text for it.
    QCOMPARE(
        ReportError(HRESULT(code), CLSID_VocalithSpeak, "VocalithSpeech.Speak", d, 7, "help.chm"),
        HRESULT(code));
    ComPtr<IErrorInfo> info;
    QCOMPARE(GetErrorInfo(0, info.out()), installed ? S_OK : S_FALSE);
    if (!installed) return;
    Bstr got, source, file;
    info->GetDescription(got.out());
    QCOMPARE(got.toQString(), text);
    info->GetSource(source.out());
    QCOMPARE(source.toQString(), QString("VocalithSpeech.Speak"));
    info->GetHelpFile(file.out());
    QCOMPARE(file.toQString(), QString("help.chm"));
    // The remaining fields come back as they were passed: source, help file, class id and help
    // context 7.
    GUID guid;
    info->GetGUID(&guid);
    QVERIFY(guid == CLSID_VocalithSpeak);
    uint32_t context = 0;
    info->GetHelpContext(&context);
    QCOMPARE(context, 7u);
}

QTEST_GUILESS_MAIN(TestSpeechLibrary)
#include "tst_speechlibrary.moc"
