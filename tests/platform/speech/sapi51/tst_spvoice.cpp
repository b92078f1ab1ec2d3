// The stand-in's voice, wave-out and file-stream objects as the speech
// back-end drives them: made from the registered module, speaking to files
// and to the devices of a device file, with events through the callback.
// ctest: LINK qelcom
// ctest: LINK qelsapi51
// ctest: LINK qel_speechplatform
// ctest: LINK qel_speechaudio
#include "creation.h"
#include "standinobjects.h"
#include "sapi51classes.h"
#include "sapi51voice.h"
#include "specialfiles.h"
#include "wavedevicefile.h"
#include "watchdog.h"
#include "wavfile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace qelcom;
using namespace qelspeech;
using qelspeech::test::make;
using qelspeech::test::wide;

namespace {

// Exercises the registered speech module's voice, wave-out and file-stream objects through their
// COM interfaces, in the order the speech back-end calls them. EventLog registers a notify
// callback on a voice, drains the queued events through the shared Notifications helper and
// records one text entry per event, so the tests can compare whole entry lists against expected
// sequences. initTestCase has to run first: it points the registry at a temporary file and
// registers the module's server, so make<> can create the objects by class id. Tests that hold a
// Devices object read what a device played back from its recording files.
constexpr ULONGLONG kInterest =
    speechEventBit(SPEI_START_INPUT_STREAM) | speechEventBit(SPEI_END_INPUT_STREAM) |
    speechEventBit(SPEI_TTS_BOOKMARK) | speechEventBit(SPEI_WORD_BOUNDARY) | kInterestCheckBits;

// Takes the voice's events one at a time as the back-end does, freeing each
// event's parameter after it.
struct EventLog {
    // Set by attach and handed to the Notifications helper on every callback; the log never
    // releases it.
    ISpVoice* voice = nullptr;
    // Each entry is "start", "end", "word <position> <length>", "mark <name> <wParam>" or "other
    // <event id>". For example, "One" at the start of a text gives "word 0 3".
    QStringList entries;
    std::function<void(const SPEVENT&)> onEvent;  // after the entry is made
    // The tests read its count of deliveries and its offThread flag, which records whether a
    // delivery came on a thread other than the one that created the voice.
    qelspeech::test::Notifications notified;

    // The LPARAM is the log's own address, passed in by attach, so the log must outlive any
    // notification the voice can still send. The WPARAM is the 0 that attach registers.
    static void callback(WPARAM, LPARAM self) {
        auto* log = reinterpret_cast<EventLog*>(self);
        log->notified.arrived(
            log->voice, [log](const SPEVENT& e) {
                switch (e.eEventId) {
                    case SPEI_START_INPUT_STREAM:
                        log->entries << QStringLiteral("start");
                        break;
                    case SPEI_END_INPUT_STREAM:
                        log->entries << QStringLiteral("end");
                        break;
                    case SPEI_WORD_BOUNDARY:
                        log->entries << QStringLiteral("word %1 %2").arg(e.lParam).arg(e.wParam);
                        break;
                    // For <bookmark mark="42"/> the name string "42" comes from lParam and 42 from
                    // wParam, which gives "mark 42 42".
                    case SPEI_TTS_BOOKMARK:
                        log->entries
                            << QStringLiteral("mark %1 %2")
                                   .arg(QString::fromUtf16(reinterpret_cast<char16_t*>(e.lParam)))
                                   .arg(e.wParam);
                        // Any bookmark whose parameter is not typed as a string adds a "?" entry,
                        // so a comparison against the expected list fails.
                        if (e.elParamType != SPET_LPARAM_IS_STRING)
                            log->entries << QStringLiteral("?");
                        break;
                    default:
                        log->entries << QStringLiteral("other %1").arg(e.eEventId);
                        break;
                }
                // Runs after the entry is appended, so a handler that reads entries.size() counts
                // the current event.
                if (log->onEvent) log->onEvent(e);
            });
    }
    // Calling it again on the same log sets the interest again and replaces the callback
    // registration.
    void attach(ISpVoice* v) {
        voice = v;
        // The same mask goes to both the event interest and the queued interest, so every kind of
        // event the voice raises is also queued for the callback.
        QCOMPARE(v->SetInterest(kInterest, kInterest), S_OK);
        QCOMPARE(v->SetNotifyCallbackFunction(&EventLog::callback, 0, LPARAM(this)), S_OK);
    }
};

using Devices = WaveDeviceFile;

}  // namespace

// Each slot builds its own objects. Only the registry and output files in m_dir are shared between
// them.
class TestSpVoice : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void speakToFileAsTheBackEndDoes();
    void eventsReachTheCreatingThread();
    void fileAheadOfItsOwner_data();
    void fileAheadOfItsOwner();
    void nothingAfterClearingOrRelease();
    void gracefulStopAtTheNextWord();
    void rebindingWhileSpeakingChangesNothing();
    void deviceThatCannotOpenEndsWithStatus();
    void chosenDeviceThatCannotOpenIsRefused();
    void audioOutSettings();
    void fileThatCannotBeMade_data();
    void fileThatCannotBeMade();
    void voiceSettings();

private:
    // Holds the registry file and the WAV files for the whole run. It is removed when the test
    // object is destroyed.
    QTemporaryDir m_dir;
};

void TestSpVoice::initTestCase() {
    // Must be set before the module is loaded, so the registration below goes into the temporary
    // file.
    qputenv("QELCOM_REGISTRY", m_dir.filePath(QStringLiteral("registry.reg")).toLocal8Bit());
    const LoadedModule* m = nullptr;
    QCOMPARE(loadModule(QStringLiteral(QEL_TARGET_FILE_qelsapi51), &m), S_OK);
    QCOMPARE(m->registerServer(), S_OK);
}

// Output to a 16 kHz device; SpeakToFile writes a file in the format of the
// voice's current output and puts the output back.
void TestSpVoice::speakToFileAsTheBackEndDoes() {
    auto voice = make<ISpVoice>(CLSID_SpVoice);
    auto audio = make<ISpMMSysAudio>(CLSID_SpMMAudioOut);
    QVERIFY(voice && audio);
    // The existing comment above this test gives this index as the 16 kHz format.
    const WAVEFORMATEX f16 = *qel::speech::formatFromIndex(18);
    // The format is set before the object becomes the voice's output, so the output stream the
    // voice reports carries it.
    QCOMPARE(audio->SetFormat(SPDFID_WaveFormatEx, &f16), S_OK);
    QCOMPARE(voice->SetOutput(audio.get(), 0), S_OK);

    ComPtr<ISpStreamFormat> current;
    QCOMPARE(voice->GetOutputStream(current.out()), S_OK);
    GUID id{};
    WAVEFORMATEX* format = nullptr;
    // The format is allocated by the callee. It is reused for the file bind and freed only after
    // the output is restored.
    QCOMPARE(current->GetFormat(&id, &format), S_OK);
    QVERIFY(id == SPDFID_WaveFormatEx);
    QCOMPARE(*format, f16);

    const QString path = m_dir.filePath(QStringLiteral("spoken.wav"));
    {
        auto stream = make<ISpStream>(CLSID_SpStream);
        QCOMPARE(stream->BindToFile(wide(path), SPFM_CREATE_ALWAYS, &id, format, 0), S_OK);
        // A stream that is already bound refuses a second bind, even to the same path and format.
        QCOMPARE(stream->BindToFile(wide(path), SPFM_CREATE_ALWAYS, &id, format, 0),
                 SPERR_ALREADY_INITIALIZED);
        QCOMPARE(voice->SetOutput(stream.get(), 1), S_OK);
        ULONG number = 0;
        QCOMPARE(voice->Speak(u"Hello <bookmark mark='a'/>file.", SPF_ASYNC | SPF_IS_XML, &number),
                 S_OK);
        // Each Speak is numbered; this is the first text this voice has been given.
        QCOMPARE(number, 1u);
        QCOMPARE(voice->Resume(), S_OK);
        QCOMPARE(voice->WaitUntilDone(kInfinite), S_OK);
    }  // releasing the stream closes the file
    // Hands back the very object obtained before, which the identity check at the end depends on.
    QCOMPARE(voice->SetOutput(current.get(), 0), S_OK);
    CoTaskMemFree(format);

    const auto wav = qel::speech::readWavFile(path);
    QVERIFY(wav);
    QCOMPARE(wav->format, f16);
    // The length is worked out from the sample count and the format, so a file holding only a
    // header or a few samples fails.
    QVERIFY(qel::speech::durationMs(f16, wav->samples.size()) > 500);
    ComPtr<ISpStreamFormat> back;
    QCOMPARE(voice->GetOutputStream(back.out()), S_OK);
    // Comparing through IUnknown pointers checks that it is the same object, not an equal one.
    QCOMPARE(static_cast<IUnknown*>(back.get()), static_cast<IUnknown*>(current.get()));
}

void TestSpVoice::eventsReachTheCreatingThread() {
    Devices devices;
    auto voice = make<ISpVoice>(CLSID_SpVoice);
    EventLog log;
    log.attach(voice.get());
    const QString text = QStringLiteral("One <bookmark mark=\"42\"/>two.");
    QCOMPARE(voice->Speak(wide(text), SPF_ASYNC | SPF_IS_XML, nullptr), S_OK);
    // QTRY spins this thread's event loop, which is where the callback deliveries run.
    QTRY_VERIFY_WITH_TIMEOUT(log.entries.contains(QLatin1String("end")), 10000);
    QCOMPARE(log.entries,
             (QStringList{"start", "word 0 3", "mark 42 42",
                          QStringLiteral("word %1 3").arg(text.indexOf(u't')), "end"}));
    QVERIFY(!log.notified.offThread);
    SPVOICESTATUS status;
    OLECHAR* bookmark = nullptr;
    // The bookmark string is the name of the last bookmark reached. It is allocated for the
    // caller, who frees it.
    QCOMPARE(voice->GetStatus(&status, &bookmark), S_OK);
    QCOMPARE(QString::fromUtf16(bookmark), QStringLiteral("42"));
    CoTaskMemFree(bookmark);
    QCOMPARE(status.dwRunningState, uint32_t(SPRS_DONE));
    QCOMPARE(status.hrLastResult, S_OK);
    QCOMPARE(status.ulLastStreamQueued, 1u);
    // Without an explicit output, the voice played into the device file's first recording.
    QVERIFY(qel::speech::readWavFile(devices.recording(1)));

    // Interest decides what is kept: only the ends of streams now.
    log.entries.clear();
    const ULONGLONG ends = speechEventBit(SPEI_END_INPUT_STREAM) | kInterestCheckBits;
    // A queued interest that holds a bit (visemes) absent from the event interest is refused.
    QCOMPARE(voice->SetInterest(ends, ends | speechEventBit(SPEI_VISEME)), E_INVALIDARG);
    QCOMPARE(voice->SetInterest(ends, ends), S_OK);
    QCOMPARE(voice->Speak(u"Three.", SPF_ASYNC, nullptr), S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(!log.entries.isEmpty(), 10000);
    QCOMPARE(voice->WaitUntilDone(5000), S_OK);
    // The short wait lets any late deliveries arrive before the list is compared, so extra entries
    // would show up.
    QTest::qWait(20);
    QCOMPARE(log.entries, QStringList{"end"});
}

void TestSpVoice::fileAheadOfItsOwner_data() {
    QTest::addColumn<QString>("owner");
    // Each row's string picks how the owner acts after Speak in the test below.
    QTest::newRow("takes the events") << "takes";
    QTest::newRow("speaks synchronously") << "synchronous";
    QTest::newRow("waits until done") << "waits";
    QTest::newRow("lets the voice go") << "releases";
}

// A file is written as fast as it goes, its events (visemes and levels
// too: more than the voice keeps for its owner) to be taken on the owner's
// thread. An owner that takes them gets every one in order; one that waits
// on the voice instead, or lets it go, is not held up by what it has not
// taken.
void TestSpVoice::fileAheadOfItsOwner() {
    QFETCH(QString, owner);
    // Fails the run by name if this row hangs instead of returning.
    const qel::test::Watchdog watchdog("the owner " + owner.toUtf8(), 120);
    QString text;
    // 1100 sentences of six words each, long enough that the file is written well ahead of the
    // owner taking events.
    for (int i = 0; i < 1100; ++i) text += QStringLiteral("The bell rings in the tower. ");
    auto voice = make<ISpVoice>(CLSID_SpVoice);
    auto stream = make<ISpStream>(CLSID_SpStream);
    const WAVEFORMATEX f = *qel::speech::formatFromIndex(4);
    QCOMPARE(stream->BindToFile(wide(m_dir.filePath(QStringLiteral("ahead.wav"))),
                                SPFM_CREATE_ALWAYS, &SPDFID_WaveFormatEx, &f, 0),
             S_OK);
    QCOMPARE(voice->SetOutput(stream.get(), 1), S_OK);
    EventLog log;
    log.attach(voice.get());
    const ULONGLONG all =
        kInterest | speechEventBit(SPEI_VISEME) | speechEventBit(SPEI_TTS_AUDIO_LEVEL);
    QCOMPARE(voice->SetInterest(all, all), S_OK);
    // The synchronous row returns only after the whole text has been written.
    QCOMPARE(voice->Speak(wide(text), owner == "synchronous" ? 0 : SPF_ASYNC, nullptr), S_OK);
    if (owner == "waits") QCOMPARE(voice->WaitUntilDone(kInfinite), S_OK);
    if (owner == "releases") {
        // The voice and then the stream are released mid-text with events still untaken. The row
        // passes if this returns before the watchdog fires.
        QThread::msleep(300);  // some way into the text
        voice.reset();
        stream.reset();
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(log.entries.contains(QLatin1String("end")), 60000);
    QCOMPARE(log.entries.first(), QStringLiteral("start"));
    QCOMPARE(log.entries.last(), QStringLiteral("end"));
    // More than 65536 entries, possible only with visemes and levels counted, shows nothing was
    // dropped to a fixed-size queue.
    QVERIFY2(log.entries.size() > 65536, qPrintable(QString::number(log.entries.size())));
    // Every word once, in order.
    int words = 0;
    int last = -1;
    for (const QString& entry : std::as_const(log.entries)) {
        if (!entry.startsWith(QLatin1String("word "))) continue;
        // The second space-separated field is the word's position in the text. It must rise
        // strictly, which rules out both repeats and reordering.
        const int position = entry.section(u' ', 1, 1).toInt();
        QVERIFY2(position > last, qPrintable(entry));
        last = position;
        ++words;
    }
    QCOMPARE(words, 1100 * 5);  // espeak-ng says "in the" as one word
}

void TestSpVoice::nothingAfterClearingOrRelease() {
    QTemporaryDir dir;
    // The bind result is not checked here. The file only gives the voice somewhere to write.
    auto file = [&](const char* name) {
        auto stream = make<ISpStream>(CLSID_SpStream);
        const WAVEFORMATEX f = qel::speech::defaultOutputFormat();
        stream->BindToFile(wide(dir.filePath(QLatin1String(name))), SPFM_CREATE_ALWAYS,
                           &SPDFID_WaveFormatEx, &f, 0);
        return stream;
    };
    // Declared outside the voice's scope, so the log outlives the voice and any notification it
    // could still send.
    EventLog log;
    {
        auto voice = make<ISpVoice>(CLSID_SpVoice);
        log.attach(voice.get());
        QCOMPARE(voice->SetOutput(file("a.wav").get(), 1), S_OK);
        // Being synchronous, the whole text's events are queued before the callback is cleared.
        QCOMPARE(voice->Speak(u"Cleared before it is heard.", 0, nullptr), S_OK);  // synchronous
        QCOMPARE(voice->SetNotifyCallbackFunction(nullptr, 0, 0), S_OK);
        QTest::qWait(30);
        // Clearing the callback also drops the notifications already queued for this thread.
        QCOMPARE(log.notified.count, 0);

        // Notifications queued for the thread when the voice goes.
        log.attach(voice.get());
        QCOMPARE(voice->Speak(u"Released before it is heard.", 0, nullptr), S_OK);
    }
    QTest::qWait(30);
    QCOMPARE(log.notified.count, 0);
}

// The back-end's graceful stop: pause, and at the word boundary that the
// pause stops at, resume, purge and wait, all inside the callback.
void TestSpVoice::gracefulStopAtTheNextWord() {
    Devices devices;
    auto voice = make<ISpVoice>(CLSID_SpVoice);
    EventLog log;
    // Set only after Pause returns, so the handler acts on the first word boundary that the pause
    // stops at, not on an earlier one.
    bool stopPending = false;
    HRESULT waited = E_FAIL;
    qsizetype entriesAtStop = 0;
    log.onEvent = [&](const SPEVENT& e) {
        if (e.eEventId != SPEI_WORD_BOUNDARY || !stopPending) return;
        stopPending = false;
        entriesAtStop = log.entries.size();
        // Resumes, purges and waits, all from inside the callback on the owner's thread. The wait
        // must not deadlock on this thread's own pending deliveries.
        voice->Resume();
        voice->Speak(nullptr, SPF_PURGEBEFORESPEAK, nullptr);
        waited = voice->WaitUntilDone(2000);
    };
    log.attach(voice.get());
    QCOMPARE(voice->Speak(u"One two three four five six seven.", SPF_ASYNC, nullptr), S_OK);
    // Queued behind the first text. The single "start" checked below shows that the purge dropped
    // it.
    QCOMPARE(voice->Speak(u"Never spoken.", SPF_ASYNC, nullptr), S_OK);
    // Waits until "start" and the word "One" are in, so the pause lands in the middle of the text.
    QTRY_VERIFY_WITH_TIMEOUT(log.entries.size() >= 2, 5000);  // start, "One"
    QCOMPARE(voice->Pause(), S_OK);
    stopPending = true;
    QTRY_VERIFY_WITH_TIMEOUT(log.entries.contains(QLatin1String("end")), 5000);
    QCOMPARE(waited, S_OK);
    QVERIFY(entriesAtStop >= 3);                      // start, "One", the word it stopped at
    QCOMPARE(log.entries.size(), entriesAtStop + 1);  // nothing more but the end
    QCOMPARE(log.entries.count(QLatin1String("start")), 1);
    SPVOICESTATUS status;
    QCOMPARE(voice->GetStatus(&status, nullptr), S_OK);
    QCOMPARE(status.dwRunningState, uint32_t(SPRS_DONE));
}

// The speech control binds its device and format before every text.
void TestSpVoice::rebindingWhileSpeakingChangesNothing() {
    Devices devices;
    auto voice = make<ISpVoice>(CLSID_SpVoice);
    auto audio = make<ISpMMSysAudio>(CLSID_SpMMAudioOut);
    const WAVEFORMATEX f = qel::speech::defaultOutputFormat();
    auto bindAll = [&] {
        QCOMPARE(audio->SetFormat(SPDFID_WaveFormatEx, &f), S_OK);
        QCOMPARE(audio->SetDeviceId(kWaveMapperId), S_OK);
        QCOMPARE(voice->SetOutput(audio.get(), 0), S_OK);
    };
    bindAll();
    QCOMPARE(voice->Speak(u"One two three.", SPF_ASYNC, nullptr), S_OK);
    // By now the first text is partly played.
    QTest::qWait(300);
    bindAll();
    QCOMPARE(voice->Speak(u"Four five.", SPF_ASYNC, nullptr), S_OK);
    QCOMPARE(voice->WaitUntilDone(10000), S_OK);
    // The device is closed before its recording is read back.
    QCOMPARE(audio->SetState(SPAS_CLOSED, 0), S_OK);
    QVERIFY(qel::speech::readWavFile(devices.recording(1)));
    // Both texts are expected in the first recording, with no second recording created.
    QVERIFY(!QFile::exists(devices.recording(2)));
}

void TestSpVoice::deviceThatCannotOpenEndsWithStatus() {
    // The device file's output path lies in a folder that does not exist, so the device cannot
    // open.
    Devices devices(QStringLiteral("/nonexistent/folder/out.wav"));
    auto voice = make<ISpVoice>(CLSID_SpVoice);
    EventLog log;
    log.attach(voice.get());
    QCOMPARE(voice->Speak(u"Nobody hears this.", SPF_ASYNC, nullptr), S_OK);
    // The wait itself succeeds. The failure is reported only through the status and the ending
    // event.
    QCOMPARE(voice->WaitUntilDone(5000), S_OK);
    QTRY_VERIFY(log.entries.contains(QLatin1String("end")));
    SPVOICESTATUS status;
    QCOMPARE(voice->GetStatus(&status, nullptr), S_OK);
    QCOMPARE(status.hrLastResult, SPERR_AUDIO_FAILED);
    QCOMPARE(status.dwRunningState, uint32_t(SPRS_DONE));
}

// Once a device is set on the wave-out object, a voice refuses to bind it,
// or to speak a text into it, while that device cannot open; a purge still
// works. The voice keeps its previous output.
void TestSpVoice::chosenDeviceThatCannotOpenIsRefused() {
    Devices devices(QStringLiteral("/nonexistent/folder/out.wav"));
    auto voice = make<ISpVoice>(CLSID_SpVoice);
    auto audio = make<ISpMMSysAudio>(CLSID_SpMMAudioOut);
    QCOMPARE(voice->SetOutput(audio.get(), 0), S_OK);  // no device set: found out at the write
    QCOMPARE(audio->SetDeviceId(0), S_OK);
    // With a device chosen, the failure is found at bind time.
    QCOMPARE(voice->SetOutput(audio.get(), 0), SPERR_AUDIO_FAILED);
    QCOMPARE(voice->Speak(u"Nobody hears this.", SPF_ASYNC, nullptr), SPERR_AUDIO_FAILED);
    // A purge with no text succeeds even though the output cannot open.
    QCOMPARE(voice->Speak(nullptr, SPF_PURGEBEFORESPEAK, nullptr), S_OK);
    auto other = make<ISpMMSysAudio>(CLSID_SpMMAudioOut);
    QCOMPARE(other->SetDeviceId(0), S_OK);
    // A second, separate wave-out object with the same device is refused too.
    QCOMPARE(voice->SetOutput(other.get(), 0), SPERR_AUDIO_FAILED);
    ComPtr<ISpStreamFormat> bound;
    QCOMPARE(voice->GetOutputStream(bound.out()), S_OK);
    QCOMPARE(static_cast<IUnknown*>(bound.get()), static_cast<IUnknown*>(audio.get()));
    SPVOICESTATUS status;
    QCOMPARE(voice->GetStatus(&status, nullptr), S_OK);
    // The refused Speak was never numbered or queued.
    QCOMPARE(status.ulLastStreamQueued, 0u);
}

void TestSpVoice::audioOutSettings() {
    Devices devices;
    auto audio = make<ISpMMSysAudio>(CLSID_SpMMAudioOut);
    uint32_t id = 0;
    QCOMPARE(audio->GetDeviceId(&id), S_OK);
    // A new wave-out object starts on the wave mapper.
    QCOMPARE(id, kWaveMapperId);
    QCOMPARE(audio->SetDeviceId(0), S_OK);
    QCOMPARE(audio->SetDeviceId(1), E_INVALIDARG);  // the file has one output device
    QCOMPARE(audio->GetDeviceId(&id), S_OK);
    QCOMPARE(id, 0u);
    GUID formatId{};
    WAVEFORMATEX* format = nullptr;
    QCOMPARE(audio->GetFormat(&formatId, &format), S_OK);
    QCOMPARE(*format, qel::speech::defaultOutputFormat());
    CoTaskMemFree(format);
    WAVEFORMATEX compressed = *qel::speech::formatFromIndex(4);
    // Any format tag other than 1 (PCM) is rejected below.
    compressed.formatTag = 2;
    QCOMPARE(audio->SetFormat(SPDFID_WaveFormatEx, &compressed), SPERR_UNSUPPORTED_FORMAT);
    // A PCM format given with an empty format id is rejected as well.
    QCOMPARE(audio->SetFormat(GUID{}, qel::speech::formatFromIndex(4).operator->()),
             SPERR_UNSUPPORTED_FORMAT);
    QCOMPARE(audio->SetState(SPAS_CLOSED, 0), S_OK);
    // A state value outside the enumeration is refused.
    QCOMPARE(audio->SetState(SPAUDIOSTATE(7), 0), E_INVALIDARG);

    auto stream = make<ISpStream>(CLSID_SpStream);
    // An unbound stream has no format to report.
    QCOMPARE(stream->GetFormat(&formatId, nullptr), SPERR_UNINITIALIZED);
    const WAVEFORMATEX f = qel::speech::defaultOutputFormat();
    // A file mode of 0 is reported as an unsupported format, not as a bad argument.
    QCOMPARE(stream->BindToFile(wide(m_dir.filePath(QStringLiteral("x.wav"))), SPFILEMODE(0),
                                &SPDFID_WaveFormatEx, &f, 0),
             SPERR_UNSUPPORTED_FORMAT);
    // A missing folder comes back as the Win32 path error wrapped in an HRESULT.
    QCOMPARE(stream->BindToFile(u"/nonexistent/folder/x.wav", SPFM_CREATE_ALWAYS,
                                &SPDFID_WaveFormatEx, &f, 0),
             hresultFromWin32(ERROR_PATH_NOT_FOUND));
    auto voice = make<ISpVoice>(CLSID_SpVoice);
    // A voice does not qualify as an output object for itself.
    QCOMPARE(voice->SetOutput(voice.get(), 0), E_INVALIDARG);  // not an output object
}

// A file that cannot be made fails at once with the platform's reason; a
// FIFO or a device is never opened for writing.
void TestSpVoice::fileThatCannotBeMade_data() {
    // The shared rows supply the "target" and "error" columns fetched below.
    qel::test::addOutputRefusalRows();
}

void TestSpVoice::fileThatCannotBeMade() {
    QFETCH(QString, target);
    QFETCH(uint32_t, error);
    qel::test::SpecialFiles files;
    const QString path = qel::test::targetPath(files, target);
    auto stream = make<ISpStream>(CLSID_SpStream);
    QVERIFY(stream);
    // The result lives on the heap and is shared with the lambda's copy, not kept on this
    // function's stack.
    auto result = std::make_shared<HRESULT>(S_OK);
    // A bind that blocks, as opening a FIFO would, fails the test with the message below instead
    // of hanging it.
    QVERIFY2(qel::test::returnsWithin(10000,
                                      [stream, path, result] {
                                          const WAVEFORMATEX f = qel::speech::defaultOutputFormat();
                                          *result =
                                              stream->BindToFile(wide(path), SPFM_CREATE_ALWAYS,
                                                                 &SPDFID_WaveFormatEx, &f, 0);
                                      }),
             "the open blocked");
    QCOMPARE(*result, hresultFromWin32(error));
}

void TestSpVoice::voiceSettings() {
    auto voice = make<ISpVoice>(CLSID_SpVoice);
    LONG rate = 99;
    QCOMPARE(voice->GetRate(&rate), S_OK);
    // The rate starts at 0. 11 is refused while -3 is kept.
    QCOMPARE(rate, 0);
    QCOMPARE(voice->SetRate(11), E_INVALIDARG);
    QCOMPARE(voice->SetRate(-3), S_OK);
    QCOMPARE(voice->GetRate(&rate), S_OK);
    QCOMPARE(rate, -3);
    uint16_t volume = 0;
    QCOMPARE(voice->GetVolume(&volume), S_OK);
    // The volume starts at 100. 101 is refused while 40 is kept.
    QCOMPARE(volume, uint16_t(100));
    QCOMPARE(voice->SetVolume(101), E_INVALIDARG);
    QCOMPARE(voice->SetVolume(40), S_OK);
    QCOMPARE(voice->GetVolume(&volume), S_OK);
    QCOMPARE(volume, uint16_t(40));
    // A null text is accepted only as a purge.
    QCOMPARE(voice->Speak(nullptr, SPF_ASYNC, nullptr), E_INVALIDARG);
    QCOMPARE(voice->Speak(nullptr, SPF_PURGEBEFORESPEAK, nullptr), S_OK);
    ULONG number = 0;
    QCOMPARE(voice->Speak(u"", 0, &number), S_OK);  // an empty text is a stream too
    QCOMPARE(number, 1u);

    // The default voice is the category's; a voice set is given back.
    ComPtr<ISpObjectToken> token;
    QCOMPARE(voice->GetVoice(token.out()), S_OK);
    OLECHAR* id = nullptr;
    QCOMPARE(token->GetId(&id), S_OK);
    // The token id is a registry path under the voice tokens key.
    QVERIFY(QString::fromUtf16(id).startsWith(
        QLatin1String("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Voices\\Tokens\\")));
    CoTaskMemFree(id);
    QCOMPARE(voice->SetVoice(token.get()), S_OK);
    ComPtr<ISpObjectToken> again;
    QCOMPARE(voice->GetVoice(again.out()), S_OK);
    // The token given to SetVoice comes back as the same object pointer.
    QCOMPARE(again.get(), token.get());
}

// Runs without a GUI. The QTRY and qWait calls still spin the event loop that the voice's
// notifications need.
QTEST_GUILESS_MAIN(TestSpVoice)
#include "tst_spvoice.moc"
