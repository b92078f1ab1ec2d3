// The 4.0 stand-in's speech output as the 4.0 back-end drives it: a mode
// selected onto a device of a device file or onto a WAV file, Windows-1252
// texts plain and tagged, engine and buffer sinks on the registering
// thread, attributes, pause, resume and reset.
// ctest: LINK qelcom
// ctest: LINK qelsapi40
// ctest: LINK qel_speechplatform
// ctest: LINK qel_speechaudio
#include "creation.h"
#include "sapi40tts.h"
#include "taggedtext.h"
#include "wavedevicefile.h"
#include "specialfiles.h"
#include "wavfile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <numeric>
#include <mutex>

using namespace qelcom;
using namespace qelspeech;

namespace {

// Any failed creation gives an empty pointer, which callers test with QVERIFY.
template <class T>
ComPtr<T> make(const CLSID& clsid) {
    ComPtr<T> p;
    const HRESULT h = createInstance(clsid, T::kIid, p.outVoid());
    return SUCCEEDED(h) ? p : ComPtr<T>();
}

bool onMainThread() {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Every notification as a line; visuals are counted (and their characters
// kept) so that the order of the rest can be compared.
struct Log {
    // Lines keep the order of every notification except visuals, so a test can compare whole
    // sequences however many phones a text has.
    QStringList lines;
    QList<char16_t> visuals;
    // Latches true once any notification, a visual included, arrives off the main thread.
    bool offThread = false;
    void add(const QString& line) {
        if (!onMainThread()) offThread = true;
        lines << line;
    }
};

// Logs into a Log it does not own; the Log must outlive every notification the sink receives.
class EngineSink final : public Object<ITTSNotifySink2W> {
public:
    explicit EngineSink(Module* m, Log* log) : Object(m), m_log(log) {}
    HRESULT AttribChanged(uint32_t a) override {
        m_log->add(QStringLiteral("attrib %1").arg(a));
        return S_OK;
    }
    HRESULT AudioStart(uint64_t) override {
        m_log->add(QStringLiteral("audio start"));
        return S_OK;
    }
    HRESULT AudioStop(uint64_t) override {
        m_log->add(QStringLiteral("audio stop"));
        return S_OK;
    }
    // Visuals bypass add, so phones never enter lines.
    HRESULT Visual(uint64_t, char16_t ipa) override {
        if (!onMainThread()) m_log->offThread = true;
        m_log->visuals << ipa;
        return S_OK;
    }
    HRESULT Error(HRESULT code) override {
        // HRESULTs are logged in hexadecimal.
        m_log->add(QStringLiteral("error %1").arg(uint32_t(code), 0, 16));
        return S_OK;
    }
    HRESULT Warning(HRESULT) override { return S_OK; }
    HRESULT VisualFuture(uint32_t, uint64_t, char16_t) override { return S_OK; }

private:
    Log* m_log;
};

// Prefixes each line with its name so that several texts can share one Log; onWord runs after each
// word position is logged.
class BufferSink final : public Object<ITTSBufNotifySink> {
public:
    BufferSink(Module* m, Log* log, QString name)
        : Object(m), m_log(log), m_name(std::move(name)) {}
    std::function<void(uint32_t)> onWord;
    HRESULT TextDataStarted(uint64_t) override {
        m_log->add(m_name + QStringLiteral(" started"));
        return S_OK;
    }
    HRESULT TextDataDone(uint64_t, uint32_t) override {
        m_log->add(m_name + QStringLiteral(" done"));
        return S_OK;
    }
    HRESULT BookMark(uint64_t, uint32_t mark) override {
        m_log->add(m_name + QStringLiteral(" mark %1").arg(mark));
        return S_OK;
    }
    HRESULT WordPosition(uint64_t, uint32_t offset) override {
        m_log->add(m_name + QStringLiteral(" word %1").arg(offset));
        if (onWord) onWord(offset);
        return S_OK;
    }

private:
    Log* m_log;
    QString m_name;
};

using Devices = WaveDeviceFile;

// An engine sink registered with central, logging into log.
ComPtr<EngineSink> registerSink(ITTSCentralW* central, Log* log, uint32_t* key = nullptr) {
    auto engine = makeObject<EngineSink>(nullptr, log);
    uint32_t k = 0;
    if (central->Register(engine->unknown(), ITTSNotifySink2W::kIid, &k) != S_OK) return {};
    if (key) *key = k;
    return engine;
}

SData bytes(const QByteArray& text) {
    // QByteArray keeps a terminator after its data, so the size counts it: "x" is passed as 2
    // bytes.
    return {text.constData(), uint32_t(text.size() + 1)};  // with its terminator
}

}  // namespace

class TestTTSCentral : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void taggedText_data();
    void taggedText();
    void ipaCharacters_data();
    void ipaCharacters();
    void selectionErrors();
    void speaksToADeviceWithNotifications();
    void taggedTextByteOffsetsAndMarks();
    void attributes();
    void fileDestination();
    void fileThatCannotBeMade_data();
    void fileThatCannotBeMade();
    void channelLevels();
    void pauseResumeAndReset();
    void nothingAfterUnregisterOrRelease();
    void sinksOnTheThreadThatRegisteredThem();

private:
    ComPtr<ITTSCentralW> select(IUnknown* audio);
    ComPtr<ITTSCentralW> selectOnDevice();

    QTemporaryDir m_dir;
    GUID m_mode{};
};

// The registry is redirected into the temporary folder before the module registers its classes.
void TestTTSCentral::initTestCase() {
    qputenv("QELCOM_REGISTRY", m_dir.filePath(QStringLiteral("registry.reg")).toLocal8Bit());
    const LoadedModule* m = nullptr;
    QCOMPARE(loadModule(QStringLiteral(QEL_TARGET_FILE_qelsapi40), &m), S_OK);
    QCOMPARE(m->registerServer(), S_OK);
    auto modes = make<ITTSEnumW>(CLSID_TTSEnumerator);
    QVERIFY(modes);
    TTSModeRecord r;
    ULONG fetched = 0;
    bool found = false;
    // Runs until Next stops returning S_OK; with several en-us modes, the last one found wins.
    while (modes->Next(1, &r, &fetched) == S_OK)
        if (QString::fromUtf16(r.language.dialect) == QLatin1String("en-us")) {
            m_mode = r.modeId;
            found = true;
        }
    QVERIFY2(found, "the espeak-ng voice en-us is installed");
}

ComPtr<ITTSCentralW> TestTTSCentral::select(IUnknown* audio) {
    auto find = make<ITTSFindW>(CLSID_TTSEnumerator);
    ComPtr<ITTSCentralW> central;
    // Only S_OK counts as a selection; any other result gives an empty pointer.
    if (!find || find->Select(m_mode, central.out(), audio) != S_OK) return {};
    return central;
}

ComPtr<ITTSCentralW> TestTTSCentral::selectOnDevice() {
    auto device = make<IAudioMultiMediaDevice>(CLSID_MMAudioDest);
    // uint32_t(-1) is the device number that selectionErrors shows a destination starts with.
    if (!device || device->DeviceNumSet(uint32_t(-1)) != S_OK) return {};
    return select(device.get());
}

void TestTTSCentral::taggedText_data() {
    QTest::addColumn<QString>("tagged");
    QTest::addColumn<QString>("ssml");
    // For each SSML character, the index of the tagged character it came from.
    QTest::addColumn<QList<int>>("origin");
    QTest::addColumn<QStringList>("bookmarks");
    // The mark's 16 SSML characters all come from index 1, the backslash that opens the tag, and b
    // from index 9; the mark is named by its index 0 into bookmarks, which holds "42".
    QTest::newRow("mark") << "a\\Mrk=42\\b"
                          << "a<mark name=\"0\"/>b"
                          << QList<int>{0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 9}
                          << QStringList{"42"};
    // 99999 is clamped to 65535 ms; the 23 characters of the break come from index 0, and x from
    // index 11.
    QTest::newRow("pause clamped")
        << "\\pau=99999\\x"
        << "<break time=\"65535ms\"/>x" << (QList<int>(23, 0) << 11) << QStringList();
    // Vol is dropped without output; marks of x and -1 give no bookmark, so only a (index 7) and b
    // (index 23) remain.
    QTest::newRow("other tags and a bad mark") << "\\Vol=5\\a\\Mrk=x\\\\Mrk=-1\\b"
                                               << "ab" << QList<int>{7, 23} << QStringList();
    // A doubled backslash gives one, taken from the first of the pair; the lone backslash at the
    // end is kept as text.
    QTest::newRow("backslashes") << "a\\\\b\\"
                                 << "a\\b\\" << QList<int>{0, 1, 3, 4} << QStringList();
    // Each escape takes its character's index; the control character \x01 becomes a space.
    QTest::newRow("escaped") << "<&>\x01"
                             << "&lt;&amp;&gt; "
                             << QList<int>{0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3}
                             << QStringList();
    // Long and hostile texts: the same rules, whatever their length.
    const int n = 20000;
    QString ssml;
    QList<int> origin;
    for (int i = 0; i < n; ++i) {
        const QString mark = QStringLiteral("<mark name=\"%1\"/>").arg(i);
        ssml += mark;
        // Each tag "\Mrk=1\" is 7 characters long, so mark i comes from index 7 * i; the names run
        // from 0 to 19999 while every bookmark is "1".
        origin += QList<int>(mark.size(), i * 7);
    }
    QTest::newRow("20000 marks") << QStringLiteral("\\Mrk=1\\").repeated(n) << ssml << origin
                                 << QStringList(n, QStringLiteral("1"));
    // The opening backslash never closes, so all 200001 characters are kept as text, each from its
    // own index.
    QList<int> every(200001);
    std::iota(every.begin(), every.end(), 0);
    QTest::newRow("unclosed tag before 200000 characters")
        << QStringLiteral("\\") + QString(200000, u'a')
        << QStringLiteral("\\") + QString(200000, u'a') << every << QStringList();
    QList<int> even(100000);
    for (int i = 0; i < even.size(); ++i) even[i] = 2 * i;
    // The backslashes pair up: output character i comes from index 2 * i.
    QTest::newRow("200000 backslashes")
        << QString(200000, u'\\') << QString(100000, u'\\') << even << QStringList();
}

void TestTTSCentral::taggedText() {
    QFETCH(QString, tagged);
    const auto t = qel::speech::taggedSpeechText(tagged);
    // The result must be marked as SSML before its text is compared.
    QVERIFY(t.ssml);
    QTEST(t.text, "ssml");
    QTEST(QList<int>(t.origin.begin(), t.origin.end()), "origin");
    QTEST(t.bookmarks, "bookmarks");
}

void TestTTSCentral::ipaCharacters_data() {
    QTest::addColumn<QString>("phoneme");
    QTest::addColumn<int>("character");
    // An empty phoneme gives character 0, which speaksToADeviceWithNotifications expects for the
    // pause at the end.
    QTest::newRow("pause") << "" << 0;
    QTest::newRow("p") << "p" << int(u'p');
    // Stress and length marks are dropped, and only the first letter of a diphthong is kept.
    QTest::newRow("stressed diphthong") << QString::fromUtf16(u"\u02C8o\u028A") << int(u'o');
    QTest::newRow("long vowel") << QString::fromUtf16(u"\u025C\u02D0") << 0x025C;
    // The two-letter affricates map to their single ligature characters.
    QTest::newRow("t esh") << QString::fromUtf16(u"t\u0283") << 0x02A7;
    QTest::newRow("d ezh") << QString::fromUtf16(u"d\u0292") << 0x02A4;
    QTest::newRow("script g") << QString::fromUtf16(u"\u0261") << int(u'g');
    QTest::newRow("only marks") << QString::fromUtf16(u"\u02C8\u02D0") << 0;
}

void TestTTSCentral::ipaCharacters() {
    QFETCH(QString, phoneme);
    QTEST(int(qel::speech::ipaCharacter(phoneme)), "character");
}

void TestTTSCentral::selectionErrors() {
    auto find = make<ITTSFindW>(CLSID_TTSEnumerator);
    {
        // A device that cannot open fails the selection onto it.
        Devices gone(m_dir.filePath(QStringLiteral("missing/out.wav")));
        auto device = make<IUnknown>(CLSID_MMAudioDest);
        ComPtr<ITTSCentralW> central;
        // A device whose recording cannot be made fails the selection with TTSERR_AUDIOFAILED, and
        // central stays empty.
        QCOMPARE(find->Select(m_mode, central.out(), device.get()), TTSERR_AUDIOFAILED);
        QVERIFY(!central);
    }
    // The one device file for the rest of the test, made after the failing one is gone.
    Devices devices;
    auto device = make<IUnknown>(CLSID_MMAudioDest);
    QVERIFY(find && device);
    ComPtr<ITTSCentralW> central;
    QCOMPARE(find->Select(makeGuid("{00000000-0000-0000-0000-000000000001}"), central.out(),
                          device.get()),
             TTSERR_INVALIDMODE);
    QVERIFY(!central);
    // A null source and an object that is not an audio source, here the enumerator, are both
    // refused.
    QCOMPARE(find->Select(m_mode, central.out(), nullptr), TTSERR_INVALIDAUDIO);
    QCOMPARE(find->Select(m_mode, central.out(), find.get()), TTSERR_INVALIDAUDIO);
    // A null out-pointer is checked with a valid mode and source.
    QCOMPARE(find->Select(m_mode, nullptr, device.get()), E_POINTER);
    QCOMPARE(find->Select(m_mode, central.out(), device.get()), S_OK);
    QVERIFY(central);
    QVERIFY(central.query<ITTSAttributesW>() && central.query<ITTSDialogsW>());

    auto mm = device.query<IAudioMultiMediaDevice>();
    uint32_t number = 0;
    QCOMPARE(mm->DeviceNumGet(&number), S_OK);
    QCOMPARE(number, uint32_t(-1));
    // Numbers just below the default and far above the device count are refused.
    QCOMPARE(mm->DeviceNumSet(uint32_t(-2)), E_INVALIDARG);
    QCOMPARE(mm->DeviceNumSet(1000), E_INVALIDARG);

    // Text in another character set, or a buffer sink of another kind.
    const QByteArray text("x");
    // Only CHARSET_TEXT is accepted.
    QCOMPARE(central->TextData(VoiceCharset(1), 0, bytes(text), nullptr, ITTSBufNotifySink::kIid),
             TTSERR_INVALIDCHARSET);
    Log log;
    auto sink = makeObject<BufferSink>(nullptr, &log, QString());
    // The buffer sink is checked for the id named, and BufferSink does not offer ITTSNotifySinkW.
    QCOMPARE(
        central->TextData(CHARSET_TEXT, 0, bytes(text), sink->unknown(), ITTSNotifySinkW::kIid),
        E_NOINTERFACE);
    uint32_t key = 0;
    QCOMPARE(central->Register(sink->unknown(), ITTSNotifySinkW::kIid, &key), E_NOINTERFACE);
    // 7 was never handed out, so it is refused.
    QCOMPARE(central->UnRegister(7), TTSERR_INVALIDKEY);
}

// A Windows-1252 text on a real-time device: the notifications in order,
// word positions as byte offsets, phones as IPA characters, all on this
// thread; the device's recording is whole when the audio stops.
void TestTTSCentral::speaksToADeviceWithNotifications() {
    Devices devices;
    auto central = selectOnDevice();
    QVERIFY(central);
    Log log;
    uint32_t key = 0;
    auto engine = registerSink(central.get(), &log, &key);
    QVERIFY(engine && key != 0);
    auto buffer = makeObject<BufferSink>(nullptr, &log, QStringLiteral("t"));
    // Windows-1252 bytes with \xe9 for é: word offsets count bytes, "Café " takes 5 and "olé " 4
    // more, giving 0, 5 and 9.
    const QByteArray text("Caf\xe9 ol\xe9 now");
    QCOMPARE(
        central->TextData(CHARSET_TEXT, 0, bytes(text), buffer->unknown(), ITTSBufNotifySink::kIid),
        S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(log.lines.contains(QLatin1String("audio stop")), 10000);
    // The text's notifications sit inside the audio start and stop, with one line for each of the
    // three words.
    QCOMPARE(log.lines, (QStringList{"audio start", "t started", "t word 0", "t word 5", "t word 9",
                                     "t done", "audio stop"}));
    QVERIFY(!log.offThread);
    QVERIFY(log.visuals.size() > 6);
    QVERIFY(log.visuals.contains(u'k'));
    QVERIFY(log.visuals.contains(u'n'));
    QVERIFY(log.visuals.contains(char16_t(0)));  // the pause at the end
    // The recording is complete once audio stop has arrived.
    const auto wav = qel::speech::readWavFile(devices.recording(1));
    QVERIFY(wav);
    QVERIFY(qel::speech::durationMs(wav->format, wav->samples.size()) > 500);

    SData last{};
    uint32_t flags = 1;
    // The probe keeps the text as given, reporting 12 bytes without the terminator, since the
    // comparison is with the 12-byte QByteArray; flags 0 means it was not tagged.
    QCOMPARE(central.query<ITTSCentralProbe>()->LastText(&last, &flags), S_OK);
    QCOMPARE(QByteArray(static_cast<const char*>(last.data), last.size), text);
    QCOMPARE(flags, 0u);
}

void TestTTSCentral::taggedTextByteOffsetsAndMarks() {
    auto file = make<IAudioFile>(CLSID_AudioDestFile);
    QVERIFY(file);
    QCOMPARE(file->Set(reinterpret_cast<const OLECHAR*>(
                           m_dir.filePath(QStringLiteral("tagged.wav")).utf16()),
                       1),
             S_OK);
    auto central = select(file.get());
    QVERIFY(central);
    Log log;
    auto buffer = makeObject<BufferSink>(nullptr, &log, QStringLiteral("t"));
    // Offsets count the tags' bytes: "\Vol=50\" takes 8, so One is at 8; "\Mrk=42\" takes 12 to
    // 19, so "tw\xf6" is at 20; three comes at 33, after "\Pau=300\" and a space.
    const QByteArray text("\\Vol=50\\One \\Mrk=42\\tw\xf6\\Pau=300\\ three\\Mrk=7\\");
    QCOMPARE(central->TextData(CHARSET_TEXT, TTSDATAFLAG_TAGGED, bytes(text), buffer->unknown(),
                               ITTSBufNotifySink::kIid),
             S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(log.lines.contains(QLatin1String("t done")), 10000);
    QCOMPARE(log.lines, (QStringList{"t started", "t word 8", "t mark 42", "t word 20",
                                     QStringLiteral("t word %1").arg(text.indexOf("three")),
                                     "t mark 7", "t done"}));
    // The file is complete only after Flush.
    QCOMPARE(file->Flush(), S_OK);
    const auto wav = qel::speech::readWavFile(m_dir.filePath(QStringLiteral("tagged.wav")));
    QVERIFY(wav);
    QVERIFY(qel::speech::durationMs(wav->format, wav->samples.size()) > 1000);  // with the pause
}

void TestTTSCentral::attributes() {
    Devices devices;
    auto central = selectOnDevice();
    QVERIFY(central);
    auto attributes = central.query<ITTSAttributesW>();
    auto probe = central.query<ITTSCentralProbe>();
    Log log;
    auto engine = registerSink(central.get(), &log);
    QVERIFY(engine);

    uint32_t value = 0;
    QCOMPARE(attributes->VolumeGet(&value), S_OK);
    // The volume starts at 0xFFFFFFFF.
    QCOMPARE(value, 0xFFFFFFFFu);
    QCOMPARE(attributes->VolumeSet(0x0000FFFF), S_OK);
    QCOMPARE(attributes->VolumeGet(&value), S_OK);
    QCOMPARE(value, 0x0000FFFFu);

    // Pairs of asked and stored speed: 0 becomes 80 and 1000 becomes 449, while 310 and 80 are
    // kept.
    const std::pair<uint32_t, uint32_t> speeds[] = {{0, 80}, {310, 310}, {1000, 449}, {80, 80}};
    for (const auto& [asked, set] : speeds) {
        QCOMPARE(attributes->SpeedSet(asked), S_OK);
        QCOMPARE(attributes->SpeedGet(&value), S_OK);
        QCOMPARE(value, set);
        QCOMPARE(probe->SpeedAsked(&value), S_OK);
        // The probe still reports the speed as asked, before any clamping.
        QCOMPARE(value, asked);
    }
    // One notification for each set: "attrib 2" for the volume, then "attrib 1" for each of the
    // four speeds.
    QTRY_COMPARE(log.lines.size(), 5);
    QCOMPARE(log.lines, (QStringList{"attrib 2", "attrib 1", "attrib 1", "attrib 1", "attrib 1"}));
    QVERIFY(!log.offThread);

    auto dialogs = central.query<ITTSDialogsW>();
    QCOMPARE(dialogs->LexiconDlg(nullptr, nullptr), E_NOTIMPL);
    QCOMPARE(dialogs->TranslateDlg(nullptr, nullptr), E_NOTIMPL);
    QCOMPARE(dialogs->AboutDlg(nullptr, nullptr), E_FAIL);  // no widgets in this program
}

// A file takes the format set before it, is complete after each Flush and
// takes more after one.
void TestTTSCentral::fileDestination() {
    auto file = make<IAudioFile>(CLSID_AudioDestFile);
    QVERIFY(file);
    auto audio = file.query<IAudio>();
    const WaveFormatEx f16 = *qel::speech::formatFromIndex(18);
    // A size of 10 is smaller than the format structure, so the format is refused.
    QCOMPARE(audio->WaveFormatSet({&f16, 10}), E_INVALIDARG);
    WaveFormatEx odd = f16;
    // A block alignment that does not fit the format is refused.
    odd.blockAlign = 3;
    QCOMPARE(audio->WaveFormatSet({&odd, sizeof odd}), E_INVALIDARG);
    WaveFormatEx withExtra = f16;
    withExtra.extraSize = 22;  // the extra bytes are not read
    QCOMPARE(audio->WaveFormatSet({&withExtra, sizeof withExtra}), S_OK);
    WaveFormatEx got{};
    QCOMPARE(audio->WaveFormatGet(&got), S_OK);
    // The stored format equals f16, without the 22 extra bytes.
    QCOMPARE(got, f16);
    QCOMPARE(file->Flush(), S_OK);  // no file yet: nothing to do
    // An empty path is refused outright; a path in a missing folder gives the platform's reason.
    QCOMPARE(file->Set(u"", 1), E_INVALIDARG);
    QCOMPARE(file->Set(u"/nonexistent/dir/x.wav", 1), hresultFromWin32(ERROR_PATH_NOT_FOUND));

    const QString path = m_dir.filePath(QStringLiteral("file.wav"));
    QCOMPARE(file->Set(reinterpret_cast<const OLECHAR*>(path.utf16()), 1), S_OK);
    auto central = select(file.get());
    QVERIFY(central);
    const QByteArray text("One two three four.");
    QCOMPARE(central->TextData(CHARSET_TEXT, 0, bytes(text), nullptr, ITTSBufNotifySink::kIid),
             S_OK);
    QCOMPARE(file->Flush(), S_OK);  // waits for the text
    const auto first = qel::speech::readWavFile(path);
    QVERIFY(first);
    QCOMPARE(first->format, f16);
    QFile raw(path);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    // A 44-byte header and then the samples, with nothing else in the file.
    QCOMPARE(raw.size(), 44 + first->samples.size());
    raw.close();
    QVERIFY(qel::speech::durationMs(f16, first->samples.size()) > 800);

    QCOMPARE(central->TextData(CHARSET_TEXT, 0, bytes(text), nullptr, ITTSBufNotifySink::kIid),
             S_OK);
    QCOMPARE(file->Flush(), S_OK);
    const auto both = qel::speech::readWavFile(path);
    QVERIFY(both);
    // The same text again, give or take the resampler's last samples.
    QVERIFY(qAbs(both->samples.size() - 2 * first->samples.size()) < 64);
}

// Left at full level, right at none: a stereo file has a silent right channel.
// A file that cannot be made fails at once with the platform's reason; a
// FIFO or a device is never opened for writing.
void TestTTSCentral::fileThatCannotBeMade_data() {
    // The rows give a target and a Win32 error for each file that cannot be made.
    qel::test::addOutputRefusalRows();
}

void TestTTSCentral::fileThatCannotBeMade() {
    QFETCH(QString, target);
    QFETCH(uint32_t, error);
    qel::test::SpecialFiles files;
    const QString path = qel::test::targetPath(files, target);
    auto stream = make<IAudioFile>(CLSID_AudioDestFile);
    QVERIFY(stream);
    // Shared so the lambda can still write the result if it runs past the wait.
    auto result = std::make_shared<HRESULT>(S_OK);
    QVERIFY2(qel::test::returnsWithin(10000,
                                      [stream, path, result] {
                                          *result = stream->Set(
                                              reinterpret_cast<const OLECHAR*>(path.utf16()), 1);
                                      }),
             "the open blocked");
    // The platform's reason arrives as an HRESULT built from the Win32 error.
    QCOMPARE(*result, hresultFromWin32(error));
}

void TestTTSCentral::channelLevels() {
    auto file = make<IAudioFile>(CLSID_AudioDestFile);
    const WaveFormatEx stereo = *qel::speech::formatFromIndex(23);  // 22 kHz 16-bit stereo
    QCOMPARE(file.query<IAudio>()->WaveFormatSet({&stereo, sizeof stereo}), S_OK);
    const QString path = m_dir.filePath(QStringLiteral("stereo.wav"));
    QCOMPARE(file->Set(reinterpret_cast<const OLECHAR*>(path.utf16()), 1), S_OK);
    auto central = select(file.get());
    QVERIFY(central);
    // The low 16 bits at full, the high 16 bits at zero; the checks below show the low half drives
    // left and the high half right.
    QCOMPARE(central.query<ITTSAttributesW>()->VolumeSet(0x0000FFFF), S_OK);
    const QByteArray text("Left only.");
    QCOMPARE(central->TextData(CHARSET_TEXT, 0, bytes(text), nullptr, ITTSBufNotifySink::kIid),
             S_OK);
    QCOMPARE(file->Flush(), S_OK);
    const auto wav = qel::speech::readWavFile(path);
    QVERIFY(wav);
    QCOMPARE(wav->format, stereo);
    const auto* s = reinterpret_cast<const int16_t*>(wav->samples.constData());
    int left = 0, right = 0;
    // samples holds bytes, so there are size / 2 16-bit values interleaved left then right; i + 1
    // keeps the right sample inside the buffer.
    for (qsizetype i = 0; i + 1 < wav->samples.size() / 2; i += 2) {
        left = std::max(left, std::abs(int(s[i])));
        right = std::max(right, std::abs(int(s[i + 1])));
    }
    QVERIFY(left > 1000);
    QCOMPARE(right, 0);
}

// Paused output holds at a word and queued texts wait; reset ends the text
// being spoken (its done, then the audio stop) and drops the queued ones
// without a word.
void TestTTSCentral::pauseResumeAndReset() {
    Devices devices;
    auto central = selectOnDevice();
    QVERIFY(central);
    Log log;
    auto engine = registerSink(central.get(), &log);
    QVERIFY(engine);
    // Three texts are queued at once; only t1 gets to speak before the reset.
    ComPtr<BufferSink> sinks[3];
    for (int i = 0; i < 3; ++i) {
        sinks[i] = makeObject<BufferSink>(nullptr, &log, QStringLiteral("t%1").arg(i + 1));
        const QByteArray text("One two three four five six seven eight.");
        QCOMPARE(central->TextData(CHARSET_TEXT, 0, bytes(text), sinks[i]->unknown(),
                                   ITTSBufNotifySink::kIid),
                 S_OK);
    }
    // Offset 4 is "two", the second word, so t1 is speaking when paused.
    QTRY_VERIFY_WITH_TIMEOUT(log.lines.contains(QLatin1String("t1 word 4")), 5000);
    QCOMPARE(central->AudioPause(), S_OK);
    // The first wait lets notifications already on their way arrive; the second shows that nothing
    // more comes.
    QTest::qWait(300);
    const qsizetype held = log.lines.size();
    QTest::qWait(300);
    QCOMPARE(log.lines.size(), held);  // nothing moves while paused
    QCOMPARE(central->AudioResume(), S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(log.lines.size() > held, 3000);

    // Ends t1 and drops t2 and t3, which have not started.
    QCOMPARE(central->AudioReset(), S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(log.lines.contains(QLatin1String("audio stop")), 5000);
    // Room for any stray notification after the stop.
    QTest::qWait(100);
    QCOMPARE(log.lines.filter(QStringLiteral("t2")), QStringList());
    QCOMPARE(log.lines.filter(QStringLiteral("t3")), QStringList());
    // Reset still ends t1 with its done, and the audio stop follows.
    QCOMPARE(log.lines.mid(log.lines.size() - 2), (QStringList{"t1 done", "audio stop"}));
    QCOMPARE(log.lines.count(QStringLiteral("audio stop")), 1);

    // Speaking goes on after a reset.
    log.lines.clear();
    const QByteArray text("Again.");
    // Reuses t1's sink after the reset.
    QCOMPARE(central->TextData(CHARSET_TEXT, 0, bytes(text), sinks[0]->unknown(),
                               ITTSBufNotifySink::kIid),
             S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(log.lines.contains(QLatin1String("audio stop")), 5000);
    QCOMPARE(log.lines.first(), QStringLiteral("audio start"));
}

void TestTTSCentral::nothingAfterUnregisterOrRelease() {
    Log log;
    // The sinks and log are made outside the scope so that they outlive central and the file.
    auto engine = makeObject<EngineSink>(nullptr, &log);
    auto buffer = makeObject<BufferSink>(nullptr, &log, QStringLiteral("t"));
    const QByteArray text("Never heard of.");
    {
        auto file = make<IAudioFile>(CLSID_AudioDestFile);
        QCOMPARE(file->Set(reinterpret_cast<const OLECHAR*>(
                               m_dir.filePath(QStringLiteral("gone.wav")).utf16()),
                           1),
                 S_OK);
        auto central = select(file.get());
        QVERIFY(central);
        uint32_t key = 0;
        // Registered under the older ITTSNotifySinkW id, which the central accepts as well.
        QCOMPARE(central->Register(engine->unknown(), ITTSNotifySinkW::kIid, &key), S_OK);
        QCOMPARE(central->TextData(CHARSET_TEXT, 0, bytes(text), nullptr, ITTSBufNotifySink::kIid),
                 S_OK);
        QCOMPARE(file->Flush(), S_OK);  // spoken; its notifications wait for the event loop
        // Unregistered before the event loop runs, so the notifications queued for it are dropped.
        QCOMPARE(central->UnRegister(key), S_OK);
        QCOMPARE(central->UnRegister(key), TTSERR_INVALIDKEY);
        // Lets the event loop run so that any queued notification would be delivered.
        QTest::qWait(50);
        QCOMPARE(log.lines, QStringList());
        QVERIFY(log.visuals.isEmpty());

        QCOMPARE(central->Register(engine->unknown(), ITTSNotifySinkW::kIid, &key), S_OK);
        QCOMPARE(central->TextData(CHARSET_TEXT, 0, bytes(text), buffer->unknown(),
                                   ITTSBufNotifySink::kIid),
                 S_OK);
        QCOMPARE(file->Flush(), S_OK);
    }  // released with its notifications queued
    // central and file are gone; whatever was queued for them must not arrive.
    QTest::qWait(50);
    QCOMPARE(log.lines, QStringList());
    QVERIFY(log.visuals.isEmpty());
}

// An engine sink registered on another thread hears there; the text's
// sink, handed over here, hears here.
void TestTTSCentral::sinksOnTheThreadThatRegisteredThem() {
    // Notifications come on the worker while the main thread reads threads and stopped, so both
    // sides take the mutex.
    struct ThreadSink final : Object<ITTSNotifySinkW> {
        explicit ThreadSink(Module* m) : Object(m) {}
        std::mutex mutex;
        QList<QThread*> threads;
        bool stopped = false;
        void note(bool stop = false) {
            std::lock_guard lock(mutex);
            threads << QThread::currentThread();
            stopped = stopped || stop;
        }
        HRESULT AttribChanged(uint32_t) override { return S_OK; }
        HRESULT AudioStart(uint64_t) override {
            note();
            return S_OK;
        }
        HRESULT AudioStop(uint64_t) override {
            note(true);
            return S_OK;
        }
        HRESULT Visual(uint64_t, char16_t) override {
            note();
            return S_OK;
        }
    };
    auto file = make<IAudioFile>(CLSID_AudioDestFile);
    QCOMPARE(file->Set(reinterpret_cast<const OLECHAR*>(
                           m_dir.filePath(QStringLiteral("threads.wav")).utf16()),
                       1),
             S_OK);
    auto central = select(file.get());
    QVERIFY(central);
    QThread worker;
    worker.start();
    QObject there;
    there.moveToThread(&worker);
    auto sink = makeObject<ThreadSink>(nullptr);
    uint32_t key = 0;
    // Runs Register on the worker and waits for it, so the worker is the registering thread and
    // key is set on return.
    QMetaObject::invokeMethod(
        &there, [&] { central->Register(sink->unknown(), ITTSNotifySinkW::kIid, &key); },
        Qt::BlockingQueuedConnection);
    QVERIFY(key != 0);
    Log log;
    auto buffer = makeObject<BufferSink>(nullptr, &log, QStringLiteral("t"));
    const QByteArray text("Two threads.");
    QCOMPARE(
        central->TextData(CHARSET_TEXT, 0, bytes(text), buffer->unknown(), ITTSBufNotifySink::kIid),
        S_OK);
    // The buffer sink was handed over on the main thread, so its notifications come here.
    QTRY_VERIFY_WITH_TIMEOUT(log.lines.contains(QLatin1String("t done")), 10000);
    QVERIFY(!log.offThread);
    // Reads stopped under the lock; it is set by AudioStop on the worker.
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 std::lock_guard lock(sink->mutex);
                                 return sink->stopped;
                             }()),
                             10000);
    QCOMPARE(central->UnRegister(key), S_OK);
    {
        std::lock_guard lock(sink->mutex);
        // At least an audio start, a visual and an audio stop, each on the worker.
        QVERIFY(sink->threads.size() > 2);
        QCOMPARE(sink->threads.count(&worker), sink->threads.size());
    }
    central = nullptr;  // its notifier for the worker goes while the worker runs
    QTest::qWait(50);
    // The worker is stopped only after central is released.
    worker.quit();
    worker.wait();
}

// No widget application is made here, which is why AboutDlg in attributes expects E_FAIL.
QTEST_GUILESS_MAIN(TestTTSCentral)
#include "tst_ttscentral.moc"
