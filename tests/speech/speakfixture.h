#pragma once
// What the speak control's tests share: a temporary registry with the
// generations a test installs, a device file, and a sink that writes each
// event of the control as a line ("OnWordBound 0 3", "OnDebug text").

#include "creation.h"
#include "engines.h"
#include "errorinfo.h"
#include "events.h"
#include "classtable.h"
#include "pages.h"
#include "registry.h"
#include "vocalithspeak.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

namespace speaktest {

using namespace qelcom;
using namespace vocalith;

inline const QString kEnUs =
    QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Voices\\Tokens\\en-us");

inline HRESULT registerModule(const char* path) {
    const LoadedModule* m = nullptr;
    if (FAILED(loadModule(QString::fromUtf8(path), &m))) return E_FAIL;
    return m->registerServer();
}

inline void clearLists() {
    for (EngineList* list :
         {&Sapi5Recognizers(), &Sapi5Voices(), &Sapi4RecognizerModes(), &Sapi4TTSModes()})
        list->clear();
}

// A registry and device file of the test's own; the lists start empty.
class Installation {
public:
    Installation() {
        qputenv("QELCOM_REGISTRY", m_dir.filePath(QStringLiteral("registry.reg")).toLocal8Bit());
        qputenv("LC_ALL", "en_US.UTF-8");
        clearLists();
    }
    ~Installation() {
        clearLists();
        qunsetenv("VOCALITH_WAVE_DEVICES");
    }
    // Output devices, each writing <dir>/<name>.wav, -1, -2...; pace
    // "realtime" or "fast"; an input device at the end when input is given.
    void devices(const QStringList& outputs, const QString& pace = QStringLiteral("fast"),
                 const QString& input = {}) {
        QString text;
        int n = 1;
        for (const QString& name : outputs)
            text += QStringLiteral("[Device%1]\nKind=out\nName=%2\nFile=%3\nPace=%4\n\n")
                        .arg(n++)
                        .arg(name, file(name), pace);
        if (!input.isEmpty())
            text += QStringLiteral("[Device%1]\nKind=in\nName=%2\nFile=%3\nPace=fast\n")
                        .arg(n)
                        .arg(input, file(input));
        QFile f(m_dir.filePath(QStringLiteral("devices.ini")));
        f.open(QIODevice::WriteOnly);
        f.write(text.toUtf8());
        f.close();
        qputenv("VOCALITH_WAVE_DEVICES", f.fileName().toLocal8Bit());
    }
    QString file(const QString& name) const { return m_dir.filePath(name + ".wav"); }
    // The n-th recording of an output device.
    QString recording(const QString& name, int n) const {
        return m_dir.filePath(QStringLiteral("%1-%2.wav").arg(name).arg(n));
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// Event names by DISPID.
inline const QStringList kSpeakEvents = {
    "",           "OnDebug",     "OnAudioLevel", "OnStreamStart", "OnStreamEnd",
    "OnBookMark", "OnWordBound", "OnViseme"};
inline const QStringList kListenEvents = {"",
                                          "OnDebug",
                                          "OnAudioLevel",
                                          "OnFalseRecognition",
                                          "OnHypothesis",
                                          "OnInterference",
                                          "OnRecognitionFinalResult",
                                          "OnSoundStart",
                                          "OnSoundEnd",
                                          "OnBookMark",
                                          "OnStreamStart",
                                          "OnStreamEnd"};

// Writes each event of a speech control as a line.
class EventLog : public Object<IDispatch> {
public:
    explicit EventLog(Module* m, QStringList names = kSpeakEvents)
        : Object(m), m_names(std::move(names)) {}
    QStringList lines;
    std::function<void(const QString& line)> onEvent;

    HRESULT GetTypeInfoCount(uint32_t* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* p, VARIANT*, EXCEPINFO*,
                   uint32_t*) override {
        QString line = id >= 1 && id < m_names.size() ? m_names[id] : QString::number(id);
        for (int i = int(p->cArgs) - 1; i >= 0; --i)
            line += u' ' + Variant(p->rgvarg[i]).toString();
        lines << line;
        if (onEvent) onEvent(line);
        return S_OK;
    }
    // The lines beginning with prefix.
    QStringList with(const QString& prefix) const {
        return lines.filter(QRegularExpression("^" + QRegularExpression::escape(prefix)));
    }
    bool has(const QString& line) const { return lines.contains(line); }

private:
    QStringList m_names;
};

// A speak control from the library, with a log advised on its events.
struct Speaker {
    ComPtr<IVocalithSpeak> control;
    ComPtr<EventLog> log = makeObject<EventLog>(nullptr);

    Speaker() {
        theModule().createInstance(CLSID_VocalithSpeak, IVocalithSpeak::kIid, control.outVoid());
        if (!control) return;
        control.query<IPersistStreamInit>()->InitNew();
        ComPtr<IConnectionPoint> point;
        control.query<IConnectionPointContainer>()->FindConnectionPoint(IID__IVocalithSpeakEvents,
                                                                        point.out());
        uint32_t cookie = 0;
        if (point) point->Advise(log.get(), &cookie);
    }
    VocalithSpeak* object() const { return static_cast<VocalithSpeak*>(control.get()); }
    HRESULT speak(const QString& text, BOOL* ok = nullptr) {
        BOOL r = 0;
        const HRESULT h = control->Speak(Bstr(text).get(), &r);
        if (ok) *ok = r;
        return h;
    }
    // Succeeded with the result True.
    bool speakToFile(const QString& text, const QString& path) {
        BOOL ok = 0;
        return control->SpeakToFile(Bstr(text).get(), Bstr(path).get(), &ok) == S_OK && ok == 1;
    }
    bool ended(int count = 1) const {
        return log->lines.count(QStringLiteral("OnStreamEnd")) >= count;
    }
};

// Records the property-change notices of a control.
class Notices : public Object<IPropertyNotifySink> {
public:
    explicit Notices(Module* m) : Object(m) {}
    QList<DISPID> ids;
    HRESULT OnChanged(DISPID id) override {
        ids << id;
        return S_OK;
    }
    HRESULT OnRequestEdit(DISPID) override { return S_OK; }
};

// A page over a control, activated in a widget of its own.
template <class Page, const CLSID& kPage>
struct PageOver {
    ComPtr<IPropertyPage> page;
    QWidget parent;
    explicit PageOver(IUnknown* control) {
        theModule().createInstance(kPage, IPropertyPage::kIid, page.outVoid());
        page->SetObjects(1, &control);
        PROPPAGEINFO info;
        page->GetPageInfo(&info);
        page->Activate(&parent, QRect(QPoint(), info.size), 1);
    }
    ~PageOver() {
        page->Deactivate();
        page->SetObjects(0, nullptr);
    }
    Page* object() const { return static_cast<Page*>(page.get()); }
    template <class W>
    W* item(int id) const {
        return qobject_cast<W*>(object()->item(id));
    }
    bool dirty() const { return page->IsPageDirty() == S_OK; }
};

// This thread's error description; "" when there is none.
inline QString errorDescription() {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.out()) != S_OK || !info) return {};
    Bstr text;
    info->GetDescription(text.out());
    return text.toQString();
}

}  // namespace speaktest
