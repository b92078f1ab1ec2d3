// The speak control in the test's process: engine selection over what is
// installed, its properties, persistence, speaking to devices of a device
// file with its events, stopping, and engines dropped from inside their own
// events.
// ctest: LINK qel_speech
// ctest: LINK qelsapi51
// ctest: LINK qelsapi40
// ctest: COST 70
#include "speakfixture.h"

#include "persist.h"
#include "sapi40tts.h"
#include "ttssapi5engine.h"
#include "watchdog.h"
#include "wavfile.h"

#include <QtTest>
#include <csignal>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace speaktest;

class TestVocalithSpeak : public QObject {
    Q_OBJECT
private slots:
    void selection_data();
    void selection();
    void defaultVoiceSpeaksTheUsersLanguage_data();
    void defaultVoiceSpeaksTheUsersLanguage();
    void properties_data();
    void properties();
    void deviceListAndDeviceId();
    void valueListsForBrowsers();
    void formatEx();
    void persistence_data();
    void persistence();
    void realtimeEvents();
    void fourZeroSpeakingAndReload();
    void fourZeroSpeakToFile();
    void fourZeroNewDevice();
    void fourZeroOutputThatCannotOpen();
    void fourZeroReleasedWhileSpeaking_data();
    void fourZeroReleasedWhileSpeaking();
    void gracefulStop();
    void gracefulStopDropsTheQueue_data();
    void gracefulStopDropsTheQueue();
    void synchronousSpeakOnAPausedVoice_data();
    void synchronousSpeakOnAPausedVoice();
    void statusStaysPausedUntilResume();
    void stopOverQueuedTexts();
    void unwritablePathThenSpeak();
    void speakToFileThatCannotBeWritten();
    void speakToFileHandsOutEventsAsItWrites();
    void speakToFileOfAFileBeingWritten_data();
    void speakToFileOfAFileBeingWritten();
    void outputThatCannotOpen();
    void settingsReachTheVoiceAtTheNextSpeak();
    void formatPutRightAfterSpeak_data();
    void formatPutRightAfterSpeak();
    void bookmarksOfTaggedText();
    void engineDroppedInsideItsEvent();
    void hostKeepsTheVoice();
    void keptVoiceSpeaksToTheEnd_data();
    void keptVoiceSpeaksToTheEnd();
    void sinkReleasesTheControl();
};

// What is installed × CurrEngineMode × interface version → the narration,
// Speak's result and the error description.
void TestVocalithSpeak::selection_data() {
    QTest::addColumn<bool>("v51");
    QTest::addColumn<bool>("v40");
    QTest::addColumn<bool>("noVoices");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("api");
    QTest::addColumn<QStringList>("debug");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("error");

    const int ok = S_OK, fail = E_FAIL;
    const QString guid = QStringLiteral("{5A6B2C11-0000-4000-8000-00000000C0DE}");
    QTest::newRow("neither") << false << false << false << "" << 1
                             << QStringList{"Neither Microsoft  SAPI 5.1 nor SAPI 4.0 installed."}
                             << fail << "Neither Microsoft  SAPI 5.1 nor SAPI 4.0 installed.";
    QTest::newRow("neither, API 0")
        << false << false << false << "" << 0
        << QStringList{"Neither Microsoft  SAPI 5.1 nor SAPI 4.0 installed."} << fail
        << "Neither Microsoft  SAPI 5.1 nor SAPI 4.0 installed.";
    QTest::newRow("4.0 only, default")
        << false << true << false << "" << 1
        << QStringList{"MS SAPI 5.1 not installed, use SAPI 4.0 instead.",
                       "Select the default SAPI 4.0 TTS engine(%40).",
                       "Select the SAPI 4.0 TTS engine(%40).", "Speak() text='Hi'"}
        << ok << "";
    QTest::newRow("4.0 only, default, API 0")
        << false << true << false << "" << 0
        << QStringList{"Select the default SAPI 4.0 TTS engine(%40).",
                       "Select the SAPI 4.0 TTS engine(%40).", "Speak() text='Hi'"}
        << ok << "";
    QTest::newRow("both, default, API 0")
        << true << true << false << "" << 0
        << QStringList{"Select the default SAPI 4.0 TTS engine(%40).",
                       "Select the SAPI 4.0 TTS engine(%40).", "Speak() text='Hi'"}
        << ok << "";
    QTest::newRow("5.1 only, default, API 0")
        << true << false << false << "" << 0
        << QStringList{"MS SAPI 4.0 not installed, use SAPI 5.1 instead.",
                       "Select the SAPI 5.1 TTS engine (%51).", "Speak() text='Hi'"}
        << ok << "";
    QTest::newRow("both, en-us")
        << true << true << false << kEnUs << 1
        << QStringList{"Select the SAPI 5.1 TTS engine (English (America)).", "Speak() text='Hi'"}
        << ok << "";
    QTest::newRow("not a voice, API 1")
        << true << true << false << "not-a-voice" << 1
        << QStringList{"Error, TTS Engine 'not-a-voice' is not available."} << fail
        << "Error, TTS Engine 'not-a-voice' is not available.";
    QTest::newRow("not a voice, API 0")
        << true << true << false << "not-a-voice" << 0
        << QStringList{"Invaild property CurrEngineMode (not GUID String)."} << fail
        << "Invaild property CurrEngineMode (not GUID String).";
    QTest::newRow("GUID, 4.0 missing") << true << false << false << guid << 1
                                       << QStringList{"Error, Microsoft SAPI 4.0 is not installed."}
                                       << fail << "Error, Microsoft SAPI 4.0 is not installed.";
    QTest::newRow("token, 5.1 missing")
        << false << true << false << kEnUs << 0
        << QStringList{"Error, Microsoft SAPI 5.1 is not installed."} << fail
        << "Error, Microsoft SAPI 5.1 is not installed.";
    QTest::newRow("5.1 without voices")
        << true << false << true << "" << 1 << QStringList{"Error, No engine available."} << fail
        << "Error, No engine available.";
    // Init's failure is narrated by the back-end and returned as it is, its
    // words the error's description.
    QTest::newRow("unknown GUID")
        << true << true << false << guid << 1
        << QStringList{"Error, Failed in initialize the TTS engine.(0x80045220)"}
        << int(qelspeech::TTSERR_INVALIDMODE) << "Failed in initialize the TTS engine.";
    QTest::newRow("first 4.0 mode")
        << true << true << false << "%40guid" << 1
        << QStringList{"Select the SAPI 4.0 TTS engine(%40).", "Speak() text='Hi'"} << ok << "";
    QTest::newRow("first 4.0 mode, 4.0 only")
        << false << true << false << "%40guid" << 1
        << QStringList{"Select the SAPI 4.0 TTS engine(%40).", "Speak() text='Hi'"} << ok << "";
    QTest::newRow("GUID, neither") << false << false << false << guid << 1
                                   << QStringList{"Error, Microsoft SAPI 4.0 is not installed."}
                                   << fail << "Error, Microsoft SAPI 4.0 is not installed.";
    QTest::newRow("token, neither") << false << false << false << kEnUs << 0
                                    << QStringList{"Error, Microsoft SAPI 5.1 is not installed."}
                                    << fail << "Error, Microsoft SAPI 5.1 is not installed.";
    QTest::newRow("not a voice, API 0, 4.0 only")
        << false << true << false << "not-a-voice" << 0
        << QStringList{"Invaild property CurrEngineMode (not GUID String)."} << fail
        << "Invaild property CurrEngineMode (not GUID String).";
    QTest::newRow("not a voice, API 0, 5.1 only")
        << true << false << false << "not-a-voice" << 0
        << QStringList{"Error, Microsoft SAPI 4.0 is not installed."} << fail
        << "Error, Microsoft SAPI 4.0 is not installed.";
    QTest::newRow("not a voice, API 1, 4.0 only")
        << false << true << false << "not-a-voice" << 1
        << QStringList{"Error, Microsoft SAPI 5.1 is not installed."} << fail
        << "Error, Microsoft SAPI 5.1 is not installed.";
}

void TestVocalithSpeak::selection() {
    QFETCH(bool, v51);
    QFETCH(bool, v40);
    QFETCH(bool, noVoices);
    QFETCH(QString, mode);
    QFETCH(int, api);
    QFETCH(QStringList, debug);
    QFETCH(int, result);
    QFETCH(QString, error);

    Installation install;
    install.devices({"Out"});
    if (v51) QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    if (v40) QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi40), S_OK);
    if (noVoices)
        regDeleteKey(
            QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Voices\\Tokens"));
    // The names of the first engine of each generation, as this machine has them.
    Sapi5Voices().fill();
    Sapi4TTSModes().fill();
    const auto voices = Sapi5Voices().entries();
    const auto modes = Sapi4TTSModes().entries();
    auto expand = [&](QString s) {
        if (!modes.empty()) {
            s.replace("%40guid", guidToString(modes.front().ModeId));
            s.replace("%40", QString::fromLatin1(modes.front().Name));
        }
        if (!voices.empty()) s.replace("%51", QString::fromLatin1(voices.front().Name));
        return s;
    };

    Speaker s;
    QVERIFY(s.control);
    // The mode's own version, where it implies one, wins.
    s.object()->SetApi(SPEECH_API(api));
    s.control->put_CurrEngineMode(Bstr(expand(mode)).get());
    SetErrorInfo(0, nullptr);
    BOOL done = 5;
    QCOMPARE(s.speak("Hi", &done), HRESULT(result));
    QCOMPARE(done, result == S_OK ? 1 : 0);
    QStringList expected;
    for (const QString& d : debug) expected << "OnDebug " + expand(d);
    QCOMPARE(s.log->with("OnDebug"), expected);
    QCOMPARE(errorDescription(), error);
    if (result == S_OK) QTRY_VERIFY(s.ended());
}

// put, then get: the put's result and the value read back.
void TestVocalithSpeak::properties_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("read");
    QTest::addColumn<QString>("debug");

    const int ok = S_OK, bad = E_INVALIDARG;
    QTest::newRow("Format 2") << "Format"
                              << "2" << bad << "3"
                              << "";
    QTest::newRow("Format 3") << "Format"
                              << "3" << ok << "3"
                              << "";
    QTest::newRow("Format 18") << "Format"
                               << "18" << ok << "18"
                               << "";
    QTest::newRow("Format 69 stays") << "Format"
                                     << "69" << int(E_FAIL) << "69"
                                     << "Invalid format index.";
    QTest::newRow("Format 70") << "Format"
                               << "70" << bad << "3"
                               << "";
    QTest::newRow("Volume 101") << "Volume"
                                << "101" << ok << "100"
                                << "";
    QTest::newRow("Volume -1") << "Volume"
                               << "-1" << ok << "100"
                               << "";
    QTest::newRow("Volume 0") << "Volume"
                              << "0" << ok << "0"
                              << "";
    QTest::newRow("Rate any") << "Rate"
                              << "-55" << ok << "-55"
                              << "";
    QTest::newRow("IsTaggedText 7") << "IsTaggedText"
                                    << "7" << ok << "1"
                                    << "";
    QTest::newRow("Device mapper") << "Device"
                                   << "[WAVE_MAPPER]" << ok << "[WAVE_MAPPER]"
                                   << "";
    QTest::newRow("Device second") << "Device"
                                   << "Second" << ok << "Second"
                                   << "";
    QTest::newRow("Device other case") << "Device"
                                       << "second" << bad << "[WAVE_MAPPER]"
                                       << "";
    QTest::newRow("Device unknown") << "Device"
                                    << "Nowhere" << bad << "[WAVE_MAPPER]"
                                    << "";
    QTest::newRow("Device empty") << "Device"
                                  << "" << bad << "[WAVE_MAPPER]"
                                  << "";
    QTest::newRow("ReserveProp1") << "ReserveProp1"
                                  << "9" << ok << "0"
                                  << "";
    QTest::newRow("ReserveProp2") << "ReserveProp2"
                                  << "x" << ok << ""
                                  << "";
    QTest::newRow("SpeakIsAsync 0") << "SpeakIsAsync"
                                    << "0" << ok << "0"
                                    << "";
    QTest::newRow("CurrEngineMode") << "CurrEngineMode"
                                    << "junk" << ok << "junk"
                                    << "";
    QTest::newRow("FormatEx by Invoke") << "FormatEx"
                                        << "1234" << bad << ""
                                        << "";
}

void TestVocalithSpeak::properties() {
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(int, result);
    QFETCH(QString, read);
    QFETCH(QString, debug);
    Installation install;
    install.devices({"First", "Second"});
    Speaker s;
    const CallResult put = putProperty(s.control.get(), name, Variant::fromString(value));
    QCOMPARE(put.scode, HRESULT(result));
    if (!read.isEmpty() || name != "FormatEx")
        QCOMPARE(getProperty(s.control.get(), name).value.toString(), read);
    QCOMPARE(s.log->with("OnDebug"),
             debug.isEmpty() ? QStringList() : QStringList{"OnDebug " + debug});
    if (!debug.isEmpty()) QCOMPARE(put.description, debug);
}

// Entry k+1 stands for output device k; a device the engine refuses is
// reported and returned.
void TestVocalithSpeak::deviceListAndDeviceId() {
    Installation install;
    install.devices({"First", "Second"}, "fast", "Mic");
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    Speaker s;
    QCOMPARE(s.object()->deviceList(), (QList<QByteArray>{"[WAVE_MAPPER]", "First", "Second"}));
    QCOMPARE(putProperty(s.control.get(), "Device", Variant::fromString("Second")).scode, S_OK);
    QCOMPARE(s.object()->deviceId(), 1);
    QCOMPARE(putProperty(s.control.get(), "Device", Variant::fromString("[WAVE_MAPPER]")).scode,
             S_OK);
    QCOMPARE(s.object()->deviceId(), -1);

    // Without an engine any number is kept; with one, the engine decides.
    QCOMPARE(s.control->put_DeviceID(7), S_OK);
    QCOMPARE(s.control->put_CurrEngineMode(Bstr(kEnUs).get()), S_OK);
    QCOMPARE(s.control->put_DeviceID(0), S_OK);
    QCOMPARE(s.speak("Hi"), S_OK);
    QTRY_VERIFY(s.ended());
    QVERIFY(QFile::exists(install.recording("First", 1)));
    const CallResult r = putProperty(s.control.get(), "DeviceID", Variant::fromI4(7));
    QCOMPARE(r.scode, E_INVALIDARG);
    QCOMPARE(r.description, QString("Failed in setting the Wave/Out ID."));
    QVERIFY(s.log->has("OnDebug Failed in setting the Wave/Out ID."));
}

// What a property browser offers: the device names, the 37 formats by
// their display names, the two interface versions; each value puts.
void TestVocalithSpeak::valueListsForBrowsers() {
    Installation install;
    install.devices({"First", "Second"});
    Speaker s;
    IDispatch* c = s.control.get();
    auto texts = [](const QList<PredefinedValue>& values) {
        QStringList out;
        for (const PredefinedValue& v : values) out << v.text;
        return out;
    };

    const QList<PredefinedValue> devices = predefinedValues(c, 6);
    QCOMPARE(texts(devices), (QStringList{"[WAVE_MAPPER]", "First", "Second"}));
    QCOMPARE(putProperty(c, "Device", devices[2].value).scode, S_OK);
    QCOMPARE(s.object()->deviceId(), 1);
    QCOMPARE(displayString(c, 6), QString());  // shown as it reads

    const QList<PredefinedValue> formats = predefinedValues(c, 8);
    QCOMPARE(formats.size(), 37);
    QCOMPARE(formats[0].text, QString("[Default]"));
    QCOMPARE(formats[1].text, QString("PCM 8kHz 8 Bit Mono"));
    QCOMPARE(formats[8].text, QString("PCM 11kHz 16 Bit Stereo"));
    QCOMPARE(formats[15].text, QString("PCM 16kHz 16 Bit Mono"));
    QCOMPARE(formats[36].text, QString("PCM 48kHz 16 Bit Stereo"));
    for (int i = 0; i < formats.size(); ++i) {
        QCOMPARE(formats[i].value.toInt(), 3 + i);
        QCOMPARE(putProperty(c, "Format", formats[i].value).scode, S_OK);
        QCOMPARE(getProperty(c, "Format").value.toInt(), 3 + i);
        QCOMPARE(displayString(c, 8), formats[i].text);
    }

    const QList<PredefinedValue> versions = predefinedValues(c, kSpeakApiBrowsingId);
    QCOMPARE(texts(versions), (QStringList{"MS SAPI 4.0", "MS SAPI 5.1"}));
    QCOMPARE(versions[0].value.toInt(), int(MS_SAPI4));
    QCOMPARE(versions[1].value.toInt(), int(MS_SAPI5));
    QCOMPARE(displayString(c, kSpeakApiBrowsingId), QString("MS SAPI 5.1"));
    QCOMPARE(s.object()->SetApi(MS_SAPI4), S_OK);
    QCOMPARE(displayString(c, kSpeakApiBrowsingId), QString("MS SAPI 4.0"));

    // Other properties offer nothing; a cookie outside a list is refused.
    QVERIFY(predefinedValues(c, 9).isEmpty());
    QVERIFY(predefinedValues(c, 13).isEmpty());
    auto browsing = s.control.query<IPerPropertyBrowsing>();
    QVERIFY(browsing);
    Variant v;
    QCOMPARE(browsing->GetPredefinedValue(8, 37, &v), E_INVALIDARG);
    QCOMPARE(browsing->GetPredefinedValue(6, 3, &v), E_INVALIDARG);
    QCOMPARE(browsing->GetPredefinedValue(kSpeakApiBrowsingId, 2, &v), E_INVALIDARG);
    QCOMPARE(browsing->GetPredefinedValue(9, 0, &v), E_NOTIMPL);
    QCOMPARE(v.vt, VARTYPE(VT_EMPTY));
}

// FormatEx takes plain PCM by address only.
void TestVocalithSpeak::formatEx() {
    Installation install;
    Speaker s;
    qel::speech::WaveFormat f = qel::speech::pcmFormat(16000, 16, 1);
    QCOMPARE(s.control->put_FormatEx(intptr_t(&f)), S_OK);
    QCOMPARE(s.object()->formatBuffer(), f);
    WAVEFORMATEX bad = qel::speech::pcmFormat(16000, 16, 1);
    bad.blockAlign = 3;
    QCOMPARE(s.control->put_FormatEx(intptr_t(&bad)), E_INVALIDARG);
    bad = f;
    bad.formatTag = 2;
    QCOMPARE(s.control->put_FormatEx(intptr_t(&bad)), E_INVALIDARG);
    QCOMPARE(s.control->put_FormatEx(0), E_INVALIDARG);
    QCOMPARE(s.object()->formatBuffer(), f);

    // A header in memory that cannot be read, whole or in part, is refused
    // without a crash; one that ends just before such memory is taken.
    const long page = sysconf(_SC_PAGESIZE);
    auto* pages = static_cast<char*>(mmap(nullptr, size_t(2 * page), PROT_READ | PROT_WRITE,
                                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    QVERIFY(pages != MAP_FAILED);
    QCOMPARE(mprotect(pages + page, size_t(page), PROT_NONE), 0);
    const WAVEFORMATEX f8 = qel::speech::pcmFormat(8000, 8, 1);
    std::memcpy(pages + page - sizeof f8, &f8, sizeof f8);
    QCOMPARE(s.control->put_FormatEx(intptr_t(pages + page)), E_INVALIDARG);
    QCOMPARE(s.control->put_FormatEx(intptr_t(pages + page - 10)), E_INVALIDARG);
    QCOMPARE(s.control->put_FormatEx(intptr_t(16)), E_INVALIDARG);
    QCOMPARE(s.object()->formatBuffer(), f);
    QCOMPARE(s.control->put_FormatEx(intptr_t(pages + page - sizeof f8)), S_OK);
    QCOMPARE(s.object()->formatBuffer(), f8);
    munmap(pages, size_t(2 * page));
    WAVE_FORMAT_INDEX index{};
    s.control->get_Format(&index);
    QCOMPARE(int(index), 3);
}

// Saved in the order of the list; loaded into a new control, also on a
// machine that lacks the saved device.
void TestVocalithSpeak::persistence_data() {
    QTest::addColumn<bool>("bag");
    QTest::addColumn<bool>("deviceLost");
    QTest::newRow("bag") << true << false;
    QTest::newRow("stream") << false << false;
    QTest::newRow("bag, device lost") << true << true;
    QTest::newRow("stream, device lost") << false << true;
}

void TestVocalithSpeak::persistence() {
    QFETCH(bool, bag);
    QFETCH(bool, deviceLost);
    Installation install;
    install.devices({"First", "Second"});
    const QString guid = QStringLiteral("{5A6B2C11-0000-4000-8000-00000000C0DE}");
    Speaker s;
    IDispatch* c = s.control.get();
    putProperty(c, "Device", Variant::fromString("Second"));
    putProperty(c, "Format", Variant::fromI4(18));
    putProperty(c, "SpeakIsAsync", Variant::fromI4(0));
    putProperty(c, "CurrEngineMode", Variant::fromString(guid));  // API 0
    putProperty(c, "Volume", Variant::fromI4(40));
    putProperty(c, "Rate", Variant::fromI4(-3));

    auto textBag = makeObject<PropertyBag>(nullptr, true);
    ComPtr<IStream> stream = newMemoryStream();
    if (bag) {
        QCOMPARE(s.control.query<IPersistPropertyBag>()->Save(textBag.get(), 1, 1), S_OK);
        QStringList names;
        for (const auto& [name, value] : textBag->entries()) names << name;
        QCOMPARE(names,
                 (QStringList{"_cx", "_cy", "Device", "Format", "CurrEngineMode", "Volume", "Rate",
                              "ReserveProp1", "ReserveProp2", "ReserveProp3", "SpeakIsAsync"}));
    } else {
        QCOMPARE(s.control.query<IPersistStreamInit>()->Save(stream.get(), 1), S_OK);
        stream->Seek(0, STREAM_SEEK_SET, nullptr);
    }
    if (deviceLost) install.devices({"First"});

    Speaker t;
    if (bag)
        QCOMPARE(t.control.query<IPersistPropertyBag>()->Load(textBag.get(), nullptr), S_OK);
    else
        QCOMPARE(t.control.query<IPersistStreamInit>()->Load(stream.get()), S_OK);
    auto get = [&](const char* n) { return getProperty(t.control.get(), n).value.toString(); };
    QCOMPARE(get("Device"), deviceLost ? QString("[WAVE_MAPPER]") : QString("Second"));
    QCOMPARE(t.object()->deviceId(), deviceLost ? -1 : 1);
    QCOMPARE(get("Format"), QString("18"));
    QCOMPARE(get("CurrEngineMode"), guid);
    QCOMPARE(get("Volume"), QString("40"));
    QCOMPARE(get("Rate"), QString("-3"));
    // Loaded after the 4.0 mode, and still false.
    QCOMPARE(get("SpeakIsAsync"), QString("0"));
    QCOMPARE(t.object()->formatBuffer(), *qel::speech::formatFromIndex(18));
}

// Under the 4.0 interfaces: tagged text with its bookmark, byte offsets of
// words, visemes; a control saved with the mode speaks with it again.
void TestVocalithSpeak::fourZeroSpeakingAndReload() {
    Installation install;
    install.devices({"Out"}, "realtime");
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi40), S_OK);
    Sapi4TTSModes().fill();
    const EngineEntry first = Sapi4TTSModes().entries().front();
    const QString guid = guidToString(first.ModeId);

    auto bag = makeObject<PropertyBag>(nullptr, true);
    {
        Speaker s;
        IDispatch* c = s.control.get();
        putProperty(c, "CurrEngineMode", Variant::fromString(guid));
        putProperty(c, "IsTaggedText", Variant::fromI4(1));
        QCOMPARE(s.control->put_SpeakIsAsync(0), E_NOTIMPL);
        QCOMPARE(s.speak(QString::fromLatin1("Caf\xe9 \\Mrk=42\\two.")), S_OK);
        QTRY_VERIFY_WITH_TIMEOUT(s.ended(), 10000);
        QCOMPARE(s.log->lines.filter(QRegularExpression("^(OnStream|OnWordBound|OnBookMark)")),
                 (QStringList{"OnStreamStart", "OnWordBound 0 0", "OnBookMark 42",
                              "OnWordBound 13 0", "OnStreamEnd"}));
        QVERIFY(s.log->has("OnDebug OnBookMark ('42')"));
        const QStringList visemes = s.log->with("OnViseme");
        QVERIFY(visemes.size() > 4);
        QVERIFY(visemes.contains("OnViseme 20 0 0 0"));  // the k of "Café"
        QVERIFY(visemes.contains("OnViseme 0 0 0 0"));   // the pause at the end
        SPEECH_STATE st{};
        s.control->get_Status(&st);
        QCOMPARE(int(st), 0);
        QVERIFY(qel::speech::readWavFile(install.recording("Out", 1)));
        QCOMPARE(s.control.query<IPersistPropertyBag>()->Save(bag.get(), 1, 1), S_OK);
    }
    Speaker t;
    QCOMPARE(t.control.query<IPersistPropertyBag>()->Load(bag.get(), nullptr), S_OK);
    QCOMPARE(t.speak("Again"), S_OK);
    QCOMPARE(t.log->with("OnDebug Select"), QStringList{"OnDebug Select the SAPI 4.0 TTS engine(" +
                                                        QString::fromLatin1(first.Name) + ")."});
    QTRY_VERIFY_WITH_TIMEOUT(t.ended(), 10000);
    SPEECH_API api = MS_SAPI5;
    t.object()->GetApi(&api);
    QCOMPARE(int(api), 0);
}

// A 4.0 file is whole when its end is told; the next SpeakToFile, which
// lets go of the previous file engine at once, does not cut the first file.
void TestVocalithSpeak::fourZeroSpeakToFile() {
    Installation install;
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi40), S_OK);
    Speaker s;
    s.object()->SetApi(MS_SAPI4);
    putProperty(s.control.get(), "Format", Variant::fromI4(8));  // 11 kHz 8-bit mono
    const QString one = install.path("one.wav");
    const QString two = install.path("two.wav");
    std::optional<qel::speech::WavData> atEnd;
    s.log->onEvent = [&](const QString& line) {
        if (line == "OnStreamEnd" && !atEnd) atEnd = qel::speech::readWavFile(one);
    };
    BOOL ok = 0;
    QCOMPARE(s.control->SpeakToFile(Bstr("A first file.").get(), Bstr(one).get(), &ok), S_OK);
    QCOMPARE(ok, 1);
    QTRY_VERIFY_WITH_TIMEOUT(atEnd.has_value(), 10000);
    QCOMPARE(atEnd->format, *qel::speech::formatFromIndex(8));
    QCOMPARE(QFileInfo(one).size(), 44 + atEnd->samples.size() + atEnd->samples.size() % 2);

    const QString longText =
        "One two three four five six seven eight nine ten eleven twelve thirteen fourteen.";
    QCOMPARE(s.control->SpeakToFile(Bstr(longText).get(), Bstr(one).get(), &ok), S_OK);
    QCOMPARE(s.control->SpeakToFile(Bstr("Second.").get(), Bstr(two).get(), &ok), S_OK);
    const auto first = qel::speech::readWavFile(one);
    QVERIFY(first);
    QCOMPARE(QFileInfo(one).size(), 44 + first->samples.size() + first->samples.size() % 2);
    QVERIFY(qel::speech::durationMs(first->format, first->samples.size()) > 3500);
    QTRY_VERIFY_WITH_TIMEOUT(qel::speech::readWavFile(two).has_value(), 10000);
}

// A 4.0 engine speaks on the device it was made on: another device ends
// it, and the next speak makes one there; the same device keeps it.
void TestVocalithSpeak::fourZeroNewDevice() {
    Installation install;
    install.devices({"First", "Second"});
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi40), S_OK);
    Sapi4TTSModes().fill();
    Speaker s;
    s.control->put_CurrEngineMode(
        Bstr(guidToString(Sapi4TTSModes().entries().front().ModeId)).get());
    QCOMPARE(s.speak("One"), S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(s.ended(), 10000);
    QVERIFY(QFile::exists(install.recording("First", 1)));  // the mapper
    TTSEngine* made = s.object()->engine();
    QVERIFY(made);
    QCOMPARE(putProperty(s.control.get(), "Device", Variant::fromString("[WAVE_MAPPER]")).scode,
             S_OK);
    QCOMPARE(s.object()->engine(), made);

    const CallResult put = putProperty(s.control.get(), "Device", Variant::fromString("Second"));
    QCOMPARE(put.scode, S_OK);
    QCOMPARE(getProperty(s.control.get(), "Device").value.toString(), QString("Second"));
    QVERIFY(!s.object()->engine());
    QVERIFY(s.log->with("OnDebug Failed").isEmpty());
    QCOMPARE(s.speak("Two"), S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(s.ended(2), 10000);
    QVERIFY(QFile::exists(install.recording("Second", 1)));
    QVERIFY(!QFile::exists(install.recording("First", 2)));
    QCOMPARE(s.control->put_DeviceID(0), S_OK);
    QVERIFY(!s.object()->engine());
}

// A 4.0 mode selected onto an output that cannot open fails there, and so
// does the speak; another device then speaks.
void TestVocalithSpeak::fourZeroOutputThatCannotOpen() {
    Installation install;
    install.devices({"missing/Gone", "Here"});
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi40), S_OK);
    Sapi4TTSModes().fill();
    Speaker s;
    s.control->put_CurrEngineMode(
        Bstr(guidToString(Sapi4TTSModes().entries().front().ModeId)).get());
    BOOL ok = 5;
    QCOMPARE(s.speak("Hello", &ok), qelspeech::TTSERR_AUDIOFAILED);
    QCOMPARE(ok, 0);
    QVERIFY(s.log->has("OnDebug Error, Failed in initialize the TTS engine.(0x80045224)"));
    QVERIFY(!s.object()->engine());
    // A script is told why in the engine's words: the same number is a
    // recognizer's code with another meaning.
    const CallResult r = call(s.control.get(), "Speak", {Variant::fromString("Hello")});
    QCOMPARE(r.scode, qelspeech::TTSERR_AUDIOFAILED);
    QCOMPARE(r.description, QString("Failed in initialize the TTS engine."));
    QTest::qWait(200);
    QVERIFY(s.log->with("OnStream").isEmpty());

    QCOMPARE(putProperty(s.control.get(), "Device", Variant::fromString("Here")).scode, S_OK);
    QCOMPARE(s.speak("Hello", &ok), S_OK);
    QCOMPARE(ok, 1);
    QTRY_VERIFY_WITH_TIMEOUT(s.ended(), 10000);
    QVERIFY(QFile::exists(install.recording("Here", 1)));
}

// A 4.0 control let go of (or given another mode) a few milliseconds into
// a long text on an unpaced device, many times over in one process.
void TestVocalithSpeak::fourZeroReleasedWhileSpeaking_data() {
    QTest::addColumn<bool>("changeMode");
    QTest::newRow("released") << false;
    QTest::newRow("mode changed, then released") << true;
}

void TestVocalithSpeak::fourZeroReleasedWhileSpeaking() {
    QFETCH(bool, changeMode);
    Installation install;
    install.devices({"Out"}, "fast");
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi40), S_OK);
    Sapi4TTSModes().fill();
    const auto modes = Sapi4TTSModes().entries();
    QVERIFY(modes.size() > 1);
    const Bstr first(guidToString(modes.front().ModeId));
    const Bstr second(guidToString(modes.back().ModeId));
    QStringList words;
    for (int i = 0; i < 200; ++i) words << QStringLiteral("word%1").arg(i % 10);
    const Bstr text(words.join(u' '));
    QDeadlineTimer limit(std::chrono::minutes(4));
    for (int round = 0; round < 300; ++round) {
        {
            Speaker s;
            s.control->put_CurrEngineMode(first.get());
            BOOL ok = 0;
            QCOMPARE(s.control->Speak(text.get(), &ok), S_OK);
            QTest::qWait(round % 5);
            if (changeMode) {
                s.control->put_CurrEngineMode(second.get());
                QCOMPARE(s.control->Speak(text.get(), &ok), S_OK);
                QThread::msleep(round % 3);
            }
        }
        QVERIFY2(!limit.hasExpired(), qPrintable(QStringLiteral("round %1").arg(round)));
    }
    QTest::qWait(100);  // what was posted before the releases arrives to nothing
}

// A device that plays in real time: start, words at their positions with
// their lengths, end; Status along the way.
void TestVocalithSpeak::realtimeEvents() {
    Installation install;
    install.devices({"Out"}, "realtime");
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    Speaker s;
    s.control->put_CurrEngineMode(Bstr(kEnUs).get());
    QList<int> statusAtWord;
    s.log->onEvent = [&](const QString& line) {
        if (!line.startsWith("OnWordBound")) return;
        SPEECH_STATE st{};
        s.control->get_Status(&st);
        statusAtWord << st;
    };
    const QString text = QStringLiteral("one two three, and a longer text here to make it thirty");
    QCOMPARE(s.speak("one two three"), S_OK);
    SPEECH_STATE st{};
    s.control->get_Status(&st);
    QCOMPARE(int(st), 0);  // until the stream starts
    QTRY_VERIFY_WITH_TIMEOUT(s.ended(), 10000);
    QStringList relayed = s.log->lines.filter(QRegularExpression("^(OnStream|OnWordBound)"));
    QCOMPARE(relayed, (QStringList{"OnStreamStart", "OnWordBound 0 3", "OnWordBound 4 3",
                                   "OnWordBound 8 5", "OnStreamEnd"}));
    QCOMPARE(statusAtWord, (QList<int>{1, 1, 1}));
    s.control->get_Status(&st);
    QCOMPARE(int(st), 0);
    QVERIFY(s.log->has("OnDebug Speak() text='one two three'"));
    QVERIFY(s.log->has("OnDebug OnStreamStart()"));
    QVERIFY(s.log->has("OnDebug OnStreamEnd()"));
    // Viseme, duration, next viseme, feature.
    const QStringList visemes = s.log->with("OnViseme");
    QVERIFY(!visemes.isEmpty());
    int longest = 0;
    for (const QString& v : visemes) {
        const QStringList f = v.split(u' ');
        QCOMPARE(f.size(), 5);
        QVERIFY2(f[1].toInt() >= 0 && f[1].toInt() <= 21, qPrintable(v));
        QVERIFY2(f[3].toInt() >= 0 && f[3].toInt() <= 21, qPrintable(v));
        QVERIFY2(f[4].toInt() >= 0 && f[4].toInt() <= 2, qPrintable(v));
        longest = qMax(longest, f[2].toInt());
    }
    QVERIFY(longest > 21);  // durations in ms, not viseme numbers
    QVERIFY(!s.log->with("OnAudioLevel").isEmpty());
    QVERIFY(QFile::exists(install.recording("Out", 1)));

    // 31 characters are shown as 30 and "...".
    QCOMPARE(s.speak(text.left(31)), S_OK);
    QVERIFY(s.log->has("OnDebug Speak() text='" + text.left(30) + "...'"));
    BOOL ok = 0;
    QCOMPARE(s.control->Pause(&ok), S_OK);
    QCOMPARE(ok, 1);
    s.control->get_Status(&st);
    QCOMPARE(int(st), 2);
    QCOMPARE(s.control->Resume(&ok), S_OK);
    s.control->get_Status(&st);
    QCOMPARE(int(st), 1);
    QTRY_VERIFY_WITH_TIMEOUT(s.ended(2), 10000);
}

// A graceful stop ends on the next word boundary; a second one before it
// fails.
void TestVocalithSpeak::gracefulStop() {
    Installation install;
    install.devices({"Out"}, "realtime");
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    Speaker s;
    BOOL before = 5;
    QCOMPARE(s.control->Stop(1, &before), S_OK);
    QCOMPARE(before, 0);  // no engine yet
    s.control->put_CurrEngineMode(Bstr(kEnUs).get());
    HRESULT first = S_FALSE, second = S_FALSE;
    QString secondText;
    s.log->onEvent = [&](const QString& line) {
        if (line != "OnWordBound 0 3") return;
        BOOL ok = 0;
        first = s.control->Stop(1, &ok);
        SetErrorInfo(0, nullptr);
        second = s.control->Stop(1, &ok);
        secondText = errorDescription();
    };
    QCOMPARE(s.speak("one two three four five six seven"), S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(s.ended(), 10000);
    QCOMPARE(first, S_OK);
    QCOMPARE(second, E_FAIL);
    QCOMPARE(secondText, QString("SpeakStop() failed, error code:0x80004005."));
    // Stopped on the boundary after the one it was asked at.
    QVERIFY(s.log->with("OnWordBound").size() <= 2);
    QCOMPARE(s.log->lines.count("OnStreamEnd"), 1);
}

// A graceful stop while the first of two texts plays: nothing more is heard,
// whether the word it stops after is the last of its text or not, and a
// later Speak speaks only its own text.
void TestVocalithSpeak::gracefulStopDropsTheQueue_data() {
    QTest::addColumn<QString>("first");
    QTest::newRow("last word of its text") << "one";
    QTest::newRow("more words follow") << "one two";
}

void TestVocalithSpeak::gracefulStopDropsTheQueue() {
    QFETCH(QString, first);
    Installation install;
    install.devices({"Out"}, "realtime");
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    Speaker s;
    s.control->put_CurrEngineMode(Bstr(kEnUs).get());
    s.control->put_Rate(-5);  // "one" lasts long enough to be stopped in
    // Asked while "one" plays, once its word event is over.
    HRESULT stop = S_FALSE;
    s.log->onEvent = [&](const QString& line) {
        if (line != "OnWordBound 0 3") return;
        QTimer::singleShot(0, [&] {
            BOOL ok = 0;
            stop = s.control->Stop(1, &ok);
        });
    };
    QCOMPARE(s.speak(first), S_OK);
    QCOMPARE(s.speak("three four five six seven eight"), S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(s.ended(), 10000);
    QTest::qWait(800);  // time for the next text to start, were it to
    QCOMPARE(stop, S_OK);
    QCOMPARE(s.log->lines.count("OnStreamStart"), 1);
    SPEECH_STATE st{};
    s.control->get_Status(&st);
    QCOMPARE(int(st), 0);

    s.log->lines.clear();
    QCOMPARE(s.speak("nine"), S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(s.ended(), 10000);
    QTest::qWait(300);
    QCOMPARE(s.log->lines.filter(QRegularExpression("^(OnStream|OnWordBound)")),
             (QStringList{"OnStreamStart", "OnWordBound 0 4", "OnStreamEnd"}));
}

// A synchronous Speak on a voice that a graceful stop or Pause has paused
// comes back: after the stop (done, or still waiting for its word) it
// speaks only its own text; after Pause it ends the pause, and the paused
// texts go on before it.
void TestVocalithSpeak::synchronousSpeakOnAPausedVoice_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("graceful stop done") << "stopped";
    QTest::newRow("graceful stop pending") << "stopping";
    QTest::newRow("Pause") << "paused";
}

void TestVocalithSpeak::synchronousSpeakOnAPausedVoice() {
    QFETCH(QString, how);
    Installation install;
    install.devices({"Out"}, "realtime");
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    Speaker s;
    s.control->put_CurrEngineMode(Bstr(kEnUs).get());
    s.control->put_Rate(-5);  // "one" lasts long enough to act in
    QCOMPARE(s.speak("one"), S_OK);
    QCOMPARE(s.speak("three four five six seven eight"), S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(s.log->has("OnWordBound 0 3"), 10000);
    BOOL ok = 0;
    if (how == "paused") {
        QCOMPARE(s.control->Pause(&ok), S_OK);
    } else {
        QCOMPARE(s.control->Stop(1, &ok), S_OK);
        if (how == "stopped") QTRY_VERIFY_WITH_TIMEOUT(s.ended(), 10000);
    }
    QCOMPARE(s.control->put_SpeakIsAsync(0), S_OK);

    BOOL done = 0;
    HRESULT h = E_FAIL;
    {
        const qel::test::Watchdog limit("the synchronous Speak on a paused voice", 30);
        h = s.speak("nine", &done);
    }
    QCOMPARE(h, S_OK);
    QCOMPARE(done, 1);
    SPEECH_STATE st{};
    s.control->get_Status(&st);
    QCOMPARE(int(st), 0);
    const bool paused = how == "paused";
    QTRY_VERIFY_WITH_TIMEOUT(s.ended(paused ? 3 : 2), 10000);
    QTest::qWait(200);
    QCOMPARE(s.log->lines.count("OnStreamEnd"), paused ? 3 : 2);
    QVERIFY(s.log->has("OnWordBound 0 4"));
    QCOMPARE(s.log->has("OnWordBound 0 5"), paused);  // "three", queued before
    s.control->get_Status(&st);
    QCOMPARE(int(st), 0);
}

// The voice still reports the word it holds at after Pause; Status stays 2
// until Resume, also over a text queued meanwhile.
void TestVocalithSpeak::statusStaysPausedUntilResume() {
    Installation install;
    install.devices({"Out"}, "realtime");
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    Speaker s;
    s.control->put_CurrEngineMode(Bstr(kEnUs).get());
    bool paused = false;
    QList<int> statusAfterPause;
    s.log->onEvent = [&](const QString& line) {
        if (!line.startsWith("OnWordBound") && !line.startsWith("OnStream")) return;
        if (paused) {
            SPEECH_STATE st{};
            s.control->get_Status(&st);
            statusAfterPause << st;
        } else if (line == "OnWordBound 0 3") {
            BOOL ok = 0;
            paused = s.control->Pause(&ok) == S_OK && ok;
        }
    };
    QCOMPARE(s.speak("one two three four"), S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(s.log->has("OnWordBound 4 3"), 10000);  // held at "two"
    QCOMPARE(s.speak("five"), S_OK);
    QTest::qWait(500);
    SPEECH_STATE st{};
    s.control->get_Status(&st);
    QCOMPARE(int(st), 2);
    QVERIFY(!statusAfterPause.isEmpty());
    QCOMPARE(statusAfterPause, QList<int>(statusAfterPause.size(), 2));
    QVERIFY(!s.log->has("OnWordBound 14 4"));  // held at "two", or "three" at the latest

    BOOL ok = 0;
    QCOMPARE(s.control->Resume(&ok), S_OK);
    s.control->get_Status(&st);
    QCOMPARE(int(st), 1);
    QTRY_VERIFY_WITH_TIMEOUT(s.ended(2), 10000);
    s.control->get_Status(&st);
    QCOMPARE(int(st), 0);
}

// Stop(false) over three queued texts: one end, the device let go.
void TestVocalithSpeak::stopOverQueuedTexts() {
    Installation install;
    install.devices({"Out"}, "realtime");
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    Speaker s;
    s.control->put_CurrEngineMode(Bstr(kEnUs).get());
    for (const char* t : {"one two three four", "five six seven", "eight nine ten"})
        QCOMPARE(s.speak(t), S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(!s.log->with("OnWordBound").isEmpty(), 10000);
    BOOL ok = 0;
    QCOMPARE(s.control->Stop(0, &ok), S_OK);
    QCOMPARE(ok, 1);
    QTRY_VERIFY_WITH_TIMEOUT(s.ended(), 5000);
    QTest::qWait(300);
    QCOMPARE(s.log->lines.count("OnStreamEnd"), 1);
    QCOMPARE(s.log->lines.count("OnStreamStart"), 1);
    auto* engine = static_cast<TTSSapi5Engine*>(s.object()->engine());
    QCOMPARE(engine->pendingSpeaks(), 0);
    QVERIFY(!s.log->has("OnWordBound 0 4"));  // "five" of the second text never came
    QVERIFY(QFile::exists(install.recording("Out", 1)));
    QVERIFY(!QFile::exists(install.recording("Out", 2)));
}

// A path that cannot be written is reported; the device still speaks.
void TestVocalithSpeak::unwritablePathThenSpeak() {
    Installation install;
    install.devices({"Out"});
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    Speaker s;
    s.control->put_CurrEngineMode(Bstr(kEnUs).get());
    BOOL ok = 5;
    const HRESULT h = s.control->SpeakToFile(Bstr("Hello").get(),
                                             Bstr(install.path("missing/dir/x.wav")).get(), &ok);
    // The platform's own reason, not "access denied".
    QCOMPARE(h, hresultFromWin32(ERROR_PATH_NOT_FOUND));
    QCOMPARE(errorMessage(h), QStringLiteral("The system cannot find the path specified."));
    QCOMPARE(ok, 0);
    QCOMPARE(s.log->with("OnDebug Error, SPBindToFile() failed.(0x80070003)").size(), 1);
    QVERIFY(!s.object()->fileEngine());
    QCOMPARE(s.speak("Still here"), S_OK);
    QTRY_VERIFY(s.ended());
    QVERIFY(QFile::exists(install.recording("Out", 1)));
    // Empty text or name.
    QCOMPARE(s.control->SpeakToFile(Bstr("").get(), Bstr("x.wav").get(), &ok), E_INVALIDARG);
    QCOMPARE(s.control->SpeakToFile(Bstr("Hi").get(), nullptr, &ok), E_INVALIDARG);
    QCOMPARE(s.control->SpeakToFile(Bstr("Hi").get(), Bstr("x.wav").get(), nullptr), E_POINTER);
}

// A file cut short by the file-size limit fails SpeakToFile with the
// write's error, told once; the next file is written whole.
void TestVocalithSpeak::speakToFileThatCannotBeWritten() {
    Installation install;
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    Speaker s;
    s.control->put_CurrEngineMode(Bstr(kEnUs).get());
    const QString text = "A text long enough to pass the limit of a few kilobytes set on files.";

    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 4096;
    const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    BOOL ok = 5;
    const HRESULT h =
        s.control->SpeakToFile(Bstr(text).get(), Bstr(install.path("cut.wav")).get(), &ok);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);

    QCOMPARE(h, hresultFromWin32(223));  // the file too large
    QCOMPARE(ok, 0);
    QCOMPARE(s.log->with("OnDebug Error"),
             QStringList{"OnDebug Error, Speak() failed.(0x800700df)"});
    QVERIFY(!s.object()->fileEngine());
    // The header counts only the sound that reached the file.
    QFile cut(install.path("cut.wav"));
    QVERIFY(cut.open(QIODevice::ReadOnly));
    const QByteArray bytes = cut.readAll();
    QVERIFY(bytes.size() > 44);
    QVERIFY(qFromLittleEndian<quint32>(bytes.constData() + 40) <= quint32(bytes.size() - 44));
    QVERIFY(qFromLittleEndian<quint32>(bytes.constData() + 40) > 0);

    QCOMPARE(s.control->SpeakToFile(Bstr(text).get(), Bstr(install.path("whole.wav")).get(), &ok),
             S_OK);
    QCOMPARE(ok, 1);
    const auto wav = qel::speech::readWavFile(install.path("whole.wav"));
    QVERIFY(wav);
    QVERIFY(wav->samples.size() > 4096);
}

// The events of a file reach the host while the file is written, not all
// at its end: a receiver of the first word finds the file still growing,
// and every word arrives, in order, before SpeakToFile returns.
void TestVocalithSpeak::speakToFileHandsOutEventsAsItWrites() {
    Installation install;
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    Speaker s;
    s.control->put_CurrEngineMode(Bstr(kEnUs).get());
    QString text;
    for (int i = 0; i < 200; ++i) text += QStringLiteral("The bell rings in the tower. ");
    const QString path = install.path("long.wav");
    qint64 sizeAtFirstWord = -1;
    s.log->onEvent = [&](const QString& line) {
        if (sizeAtFirstWord < 0 && line.startsWith("OnWordBound"))
            sizeAtFirstWord = QFileInfo(path).size();
    };
    BOOL ok = 0;
    QCOMPARE(s.control->SpeakToFile(Bstr(text).get(), Bstr(path).get(), &ok), S_OK);
    QCOMPARE(ok, 1);
    QVERIFY2(sizeAtFirstWord < QFileInfo(path).size(),
             qPrintable(QStringLiteral("%1 bytes at the first word").arg(sizeAtFirstWord)));
    const QStringList words = s.log->with("OnWordBound");
    QCOMPARE(words.size(), 200 * 5);  // espeak-ng says "in the" as one word
    int last = -1;
    for (const QString& w : words) {
        const int position = w.section(u' ', 1, 1).toInt();
        QVERIFY2(position > last, qPrintable(w));
        last = position;
    }
    QCOMPARE(s.log->lines.last(), QStringLiteral("OnStreamEnd"));
}

void TestVocalithSpeak::speakToFileOfAFileBeingWritten_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("the same name") << "file.wav";
    QTest::newRow("a link to it") << "link.wav";
}

// A receiver of a file's events that speaks to the same file (by any name)
// is refused with the sharing violation, and the file being written stays
// whole: as long as the text alone makes it, and no silence torn into it.
void TestVocalithSpeak::speakToFileOfAFileBeingWritten() {
    QFETCH(QString, name);
    Installation install;
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    Speaker s;
    s.control->put_CurrEngineMode(Bstr(kEnUs).get());
    QString text;
    for (int i = 0; i < 200; ++i) text += QStringLiteral("The bell rings in the tower. ");
    const QString path = install.path("file.wav");
    BOOL ok = 0;
    QCOMPARE(s.control->SpeakToFile(Bstr(text).get(), Bstr(install.path("alone.wav")).get(), &ok),
             S_OK);
    QVERIFY(QFile::link(path, install.path("link.wav")));
    bool called = false;
    HRESULT inner = S_OK;
    BOOL innerOk = 5;
    s.log->onEvent = [&](const QString& line) {
        if (called || !line.startsWith("OnWordBound")) return;
        called = true;
        inner = s.control->SpeakToFile(Bstr("Another text").get(), Bstr(install.path(name)).get(),
                                       &innerOk);
    };
    QCOMPARE(s.control->SpeakToFile(Bstr(text).get(), Bstr(path).get(), &ok), S_OK);
    QCOMPARE(ok, 1);
    QVERIFY(called);
    QCOMPARE(inner, hresultFromWin32(32));
    QCOMPARE(innerOk, 0);
    QCOMPARE(s.log->with("OnDebug Error"),
             QStringList{"OnDebug Error, SPBindToFile() failed.(0x80070020)"});
    const auto alone = qel::speech::readWavFile(install.path("alone.wav"));
    const auto written = qel::speech::readWavFile(path);
    QVERIFY(alone && written);
    QCOMPARE(written->format, alone->format);
    // As long as alone (the synthesis varies by a few ms), and no silence
    // where another writer emptied it.
    const qint64 ms = qel::speech::durationMs(written->format, written->samples.size());
    const qint64 aloneMs = qel::speech::durationMs(alone->format, alone->samples.size());
    QVERIFY2(qAbs(ms - aloneMs) * 100 <= aloneMs,
             qPrintable(QStringLiteral("%1 ms against %2 ms").arg(ms).arg(aloneMs)));
    QCOMPARE(written->format.bitsPerSample, uint16_t(16));
    const auto* samples = reinterpret_cast<const qint16*>(written->samples.constData());
    qsizetype zeros = 0, longest = 0;
    for (qsizetype i = 0; i < written->samples.size() / 2; ++i) {
        zeros = samples[i] == 0 ? zeros + 1 : 0;
        longest = std::max(longest, zeros);
    }
    QVERIFY2(longest < qsizetype(written->format.samplesPerSec),
             qPrintable(QStringLiteral("%1 silent samples in a row").arg(longest)));
}

// An output device that cannot open fails the Speak where it is bound, with
// the binding's report; nothing starts. Chosen later over an engine, it is
// refused whole: Device and the engine stay on the device before.
void TestVocalithSpeak::outputThatCannotOpen() {
    Installation install;
    install.devices({"Good", "missing/Bad"});
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    Speaker s;
    s.control->put_CurrEngineMode(Bstr(kEnUs).get());
    IDispatch* c = s.control.get();
    QCOMPARE(putProperty(c, "Device", Variant::fromString("missing/Bad")).scode, S_OK);
    BOOL ok = 5;
    QCOMPARE(s.speak("Hi", &ok), qelspeech::SPERR_AUDIO_FAILED);
    QCOMPARE(ok, 0);
    QCOMPARE(s.log->with("OnDebug Error"),
             QStringList{"OnDebug Error, failed in SetOutput()(0x80045210)"});
    QVERIFY(!s.object()->engine());

    QCOMPARE(putProperty(c, "Device", Variant::fromString("Good")).scode, S_OK);
    QCOMPARE(s.speak("Hi", &ok), S_OK);
    QTRY_VERIFY(s.ended());
    QVERIFY(QFile::exists(install.recording("Good", 1)));
    const CallResult put = putProperty(c, "Device", Variant::fromString("missing/Bad"));
    QCOMPARE(put.scode, E_INVALIDARG);
    QCOMPARE(put.description, QString("Failed in setting the Wave/Out ID."));
    QCOMPARE(getProperty(c, "Device").value.toString(), QString("Good"));
    QCOMPARE(s.object()->deviceId(), 0);
    // The engine is back on Good as well: a format put now is taken, and
    // the next text is heard there in it.
    QCOMPARE(putProperty(c, "Format", Variant::fromI4(18)).scode, S_OK);
    QCOMPARE(s.speak("Again", &ok), S_OK);
    QCOMPARE(ok, 1);
    QTRY_VERIFY(s.ended(2));
    QVERIFY(QFile::exists(install.recording("Good", 2)));
    const auto again = qel::speech::readWavFile(install.recording("Good", 2));
    QVERIFY(again);
    QCOMPARE(again->format, *qel::speech::formatFromIndex(18));
    QVERIFY(!QFileInfo::exists(install.path("missing")));
}

// Rate and volume go to the voice at the next Speak; a file spoken in
// another voice leaves the speaking engine to be chosen again.
void TestVocalithSpeak::settingsReachTheVoiceAtTheNextSpeak() {
    Installation install;
    install.devices({"Out"});
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    Speaker s;
    QCOMPARE(s.speak("one"), S_OK);  // the first voice
    QTRY_VERIFY(s.ended());
    ComPtr<IUnknown> unknown;
    QCOMPARE(s.control->get_InternalTTSInterface(unknown.out()), S_OK);
    auto voice = unknown.query<qelspeech::ISpVoice>();
    s.control->put_Rate(5);
    s.control->put_Volume(20);
    LONG rate = 0;
    uint16_t volume = 0;
    voice->GetRate(&rate);
    QCOMPARE(rate, 0);
    QCOMPARE(s.speak("two"), S_OK);
    voice->GetRate(&rate);
    voice->GetVolume(&volume);
    QCOMPARE(rate, 5);
    QCOMPARE(volume, uint16_t(20));
    QTRY_VERIFY(s.ended(2));

    s.control->put_CurrEngineMode(Bstr(kEnUs).get());
    BOOL ok = 0;
    QCOMPARE(s.control->SpeakToFile(Bstr("file").get(), Bstr(install.path("f.wav")).get(), &ok),
             S_OK);
    s.log->lines.clear();
    QCOMPARE(s.speak("three"), S_OK);
    QCOMPARE(s.log->with("OnDebug Select").size(), 1);
    QVERIFY(s.log->has("OnDebug Select the SAPI 5.1 TTS engine (English (America))."));
    QTRY_VERIFY(s.ended());
}

void TestVocalithSpeak::formatPutRightAfterSpeak_data() {
    QTest::addColumn<bool>("onStart");
    QTest::newRow("at once") << false;
    QTest::newRow("as the text starts") << true;
}

// A Format put after a Speak, at once or by a receiver of the text's start,
// is for the texts that follow: the text queued is spoken, and its
// recording opened, in the format it was queued with, so the header tells
// the length of what is in the file.
void TestVocalithSpeak::formatPutRightAfterSpeak() {
    QFETCH(bool, onStart);
    Installation install;
    install.devices({"Out", "Busy"});
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    Speaker s;
    s.control->put_CurrEngineMode(Bstr(kEnUs).get());
    // Another control keeps the synthesizer busy, so that a text's first
    // audio comes some time after its start.
    Speaker busy;
    busy.control->put_CurrEngineMode(Bstr(kEnUs).get());
    QCOMPARE(busy.control->put_Device(Bstr("Busy").get()), S_OK);
    QString chatter;
    for (int i = 0; i < 2000; ++i) chatter += QStringLiteral("The bell rings in the tower. ");
    const QString text = QStringLiteral("one two three four five");
    const auto format22 = *qel::speech::formatFromIndex(22);
    QCOMPARE(s.control->put_Format(WAVE_FORMAT_INDEX(22)), S_OK);
    BOOL ok = 0;
    QCOMPARE(s.control->SpeakToFile(Bstr(text).get(), Bstr(install.path("ref.wav")).get(), &ok),
             S_OK);
    const auto reference = qel::speech::readWavFile(install.path("ref.wav"));
    QVERIFY(reference);
    const qint64 referenceMs = qel::speech::durationMs(format22, reference->samples.size());
    QVERIFY(referenceMs > 500);
    s.log->lines.clear();
    QCOMPARE(busy.speak(chatter), S_OK);
    if (onStart)
        s.log->onEvent = [&](const QString& line) {
            if (line == "OnStreamStart") s.control->put_Format(WAVE_FORMAT_INDEX(39));
        };
    // Every try first, so that a header over data of another format shows
    // whichever way the race went.
    QStringList formats;
    for (int i = 1; i <= 10; ++i) {
        QCOMPARE(s.control->put_Format(WAVE_FORMAT_INDEX(22)), S_OK);
        QCOMPARE(s.speak(text), S_OK);
        if (!onStart) QCOMPARE(s.control->put_Format(WAVE_FORMAT_INDEX(39)), S_OK);
        QTRY_VERIFY_WITH_TIMEOUT(s.ended(i), 10000);
        const auto wav = qel::speech::readWavFile(install.recording("Out", i));
        QVERIFY2(wav, qPrintable(QStringLiteral("try %1").arg(i)));
        const qint64 ms = qel::speech::durationMs(wav->format, wav->samples.size());
        QVERIFY2(qAbs(ms - referenceMs) * 20 <= referenceMs,
                 qPrintable(QStringLiteral("try %1: %2 ms of %3 Hz, %4 channels, against %5 ms")
                                .arg(i)
                                .arg(ms)
                                .arg(wav->format.samplesPerSec)
                                .arg(wav->format.channels)
                                .arg(referenceMs)));
        formats << QString::number(qel::speech::indexFromFormat(wav->format));
    }
    // The format of the Speak, not the one put after it.
    QCOMPARE(formats.join(u' '), QStringList(10, QStringLiteral("22")).join(u' '));
    BOOL stopped = 0;
    QCOMPARE(busy.control->Stop(0, &stopped), S_OK);
    QVERIFY(!QFile::exists(install.recording("Out", 11)));
}

// Markup only when IsTaggedText says so; bookmarks are relayed and told.
void TestVocalithSpeak::bookmarksOfTaggedText() {
    Installation install;
    install.devices({"Out"});
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    Speaker s;
    s.control->put_CurrEngineMode(Bstr(kEnUs).get());
    s.control->put_IsTaggedText(1);
    QCOMPARE(s.speak("one <bookmark mark='m1'/> two"), S_OK);
    QTRY_VERIFY(s.ended());
    QVERIFY(s.log->has("OnBookMark m1"));
    QVERIFY(s.log->has("OnDebug OnBookMark ('m1')"));
    QCOMPARE(s.log->with("OnWordBound"), (QStringList{"OnWordBound 0 3", "OnWordBound 26 3"}));
}

// A sink that picks another voice and speaks from inside a word event drops
// the engine that is handing the event out.
void TestVocalithSpeak::engineDroppedInsideItsEvent() {
    Installation install;
    install.devices({"Out"}, "realtime");
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    Speaker s;
    s.control->put_CurrEngineMode(Bstr(kEnUs).get());
    Sapi5Voices().fill();
    const auto voices = Sapi5Voices().entries();
    QVERIFY(voices.size() > 1);
    const QString other =
        QString::fromLatin1(voices.front().TokenId == kEnUs.toLatin1() ? voices.back().TokenId
                                                                       : voices.front().TokenId);
    bool switched = false;
    s.log->onEvent = [&](const QString& line) {
        if (switched || !line.startsWith("OnWordBound")) return;
        switched = true;
        s.control->put_CurrEngineMode(Bstr(other).get());
        QCOMPARE(s.speak("two"), S_OK);
    };
    QCOMPARE(s.speak("one two three"), S_OK);
    // Both texts' ends: the dropped text's end alone is told before "two"
    // starts, whose start would then reach the file handler below.
    QTRY_VERIFY_WITH_TIMEOUT(s.ended(2), 10000);
    QVERIFY(switched);
    // And once more, dropping it from inside a file's events as the file is
    // written: that file is still written whole.
    QString outer;
    for (int i = 0; i < 100; ++i) outer += QStringLiteral("The bell rings in the tower. ");
    BOOL ok = 0;
    QCOMPARE(s.control->SpeakToFile(Bstr(outer).get(), Bstr(install.path("alone.wav")).get(), &ok),
             S_OK);
    bool again = false;
    s.log->onEvent = [&](const QString& line) {
        if (again || line != "OnStreamStart") return;
        again = true;
        BOOL ok = 0;
        s.control->SpeakToFile(Bstr("nested").get(), Bstr(install.path("b.wav")).get(), &ok);
    };
    QCOMPARE(s.control->SpeakToFile(Bstr(outer).get(), Bstr(install.path("a.wav")).get(), &ok),
             S_OK);
    QVERIFY(again);
    QVERIFY(qel::speech::readWavFile(install.path("b.wav")));
    const auto alone = qel::speech::readWavFile(install.path("alone.wav"));
    const auto whole = qel::speech::readWavFile(install.path("a.wav"));
    QVERIFY(alone && whole);
    QVERIFY2(qAbs(whole->samples.size() - alone->samples.size()) * 100 <= alone->samples.size(),
             qPrintable(QStringLiteral("%1 bytes against %2")
                            .arg(whole->samples.size())
                            .arg(alone->samples.size())));
    QTest::qWait(200);
}

// A host may keep the voice after the control and its engine are gone.
void TestVocalithSpeak::hostKeepsTheVoice() {
    Installation install;
    install.devices({"Out"}, "realtime");
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    ComPtr<IUnknown> voice;
    {
        Speaker s;
        s.control->put_CurrEngineMode(Bstr(kEnUs).get());
        QCOMPARE(s.control->get_InternalTTSInterface(nullptr), E_INVALIDARG);
        QCOMPARE(s.control->get_InternalTTSInterface(voice.out()), S_OK);
        QVERIFY(voice.query<qelspeech::ISpVoice>());
        QCOMPARE(s.speak("one two three"), S_OK);
        QTRY_VERIFY_WITH_TIMEOUT(!s.log->with("OnWordBound").isEmpty(), 10000);
    }
    // The voice goes on; nothing reaches the engine that is gone.
    QTest::qWait(1500);
    voice.reset();
}

void TestVocalithSpeak::keptVoiceSpeaksToTheEnd_data() {
    QTest::addColumn<bool>("fourZero");
    QTest::newRow("control moved to another 5.1 voice") << false;
    QTest::newRow("control moved to a 4.0 mode") << true;
}

// A voice the host keeps speaks a long text to its end after the control
// let its engine go, though it makes more events meanwhile than a voice
// keeps for an owner: they are for no one.
void TestVocalithSpeak::keptVoiceSpeaksToTheEnd() {
    QFETCH(bool, fourZero);
    Installation install;
    install.devices({"Out"});
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi40), S_OK);
    QString next;
    if (fourZero) {
        Sapi4TTSModes().fill();
        QVERIFY(!Sapi4TTSModes().entries().empty());
        next = guidToString(Sapi4TTSModes().entries().front().ModeId);
    } else {
        Sapi5Voices().fill();
        for (const EngineEntry& e : Sapi5Voices().entries())
            if (QString::fromLatin1(e.TokenId) != kEnUs) next = QString::fromLatin1(e.TokenId);
        QVERIFY(!next.isEmpty());
    }
    Speaker s;
    s.control->put_CurrEngineMode(Bstr(kEnUs).get());
    QString text;
    for (int i = 0; i < 1500; ++i) text += QStringLiteral("The bell rings in the tower. ");
    QCOMPARE(s.speak(text), S_OK);
    ComPtr<IUnknown> unknown;
    QCOMPARE(s.control->get_InternalTTSInterface(unknown.out()), S_OK);
    auto voice = unknown.query<qelspeech::ISpVoice>();
    unknown.reset();
    s.control->put_CurrEngineMode(Bstr(next).get());
    QCOMPARE(s.speak("x"), S_OK);
    // Polled: an owner waiting on the voice would let it on whatever it
    // holds. Started first: a text still queued counts as done.
    const auto status = [&] {
        qelspeech::SPVOICESTATUS st{};
        voice->GetStatus(&st, nullptr);
        return st;
    };
    QTRY_VERIFY_WITH_TIMEOUT(status().ulCurrentStream == 1, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(status().dwRunningState == qelspeech::SPRS_DONE, 60000);
    voice.reset();  // its device closes
    // The kept voice's recording is the long one: the voices share the
    // synthesizer, and either text may open the device first.
    qint64 longest = 0;
    for (int n : {1, 2})
        if (const auto heard = qel::speech::readWavFile(install.recording("Out", n)))
            longest = qMax(longest, qel::speech::durationMs(heard->format, heard->samples.size()));
    // About 2,270 s of speech; held up, it stopped at two thirds.
    QVERIFY2(longest > 2000 * 1000, qPrintable(QString::number(longest)));
}

// A sink that lets go of the control in an event.
void TestVocalithSpeak::sinkReleasesTheControl() {
    Installation install;
    install.devices({"Out"}, "realtime");
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    auto* s = new Speaker;
    ComPtr<EventLog> log = s->log;
    s->control->put_CurrEngineMode(Bstr(kEnUs).get());
    log->onEvent = [&](const QString& line) {
        if (s && line.startsWith("OnWordBound")) {
            Speaker* gone = s;
            s = nullptr;
            delete gone;
        }
    };
    QCOMPARE(s->speak("one two three"), S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(!s, 10000);
    QTest::qWait(1000);
}

void TestVocalithSpeak::defaultVoiceSpeaksTheUsersLanguage_data() {
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QString>("voice");
    QTest::newRow("C") << QByteArray("C") << "English (America)";
    QTest::newRow("German") << QByteArray("de_DE.UTF-8") << "German";
    QTest::newRow("Australian") << QByteArray("en_AU.UTF-8") << "English (Great Britain)";
    QTest::newRow("Welsh") << QByteArray("cy_GB.UTF-8") << "Welsh";
}

// A new user's first Speak, with no engine chosen, is read in their language.
void TestVocalithSpeak::defaultVoiceSpeaksTheUsersLanguage() {
    QFETCH(QByteArray, locale);
    QFETCH(QString, voice);
    Installation install;
    install.devices({"Out"});
    qputenv("LC_ALL", locale);
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    Speaker s;
    QCOMPARE(s.speak("Hello"), S_OK);
    QCOMPARE(s.log->with("OnDebug Select"),
             QStringList{"OnDebug Select the SAPI 5.1 TTS engine (" + voice + ")."});
}

QTEST_MAIN(TestVocalithSpeak)
#include "tst_vocalithspeak.moc"
