#include "engineinventory.h"

#include "synthesisservice.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <mutex>

#include <espeak-ng/speak_lib.h>

namespace qelspeech {

std::vector<InstalledVoice> installedVoices() {
    // espeak-ng keeps one state per process: its voice list is asked for on
    // the synthesis thread, like everything else it does.
    std::vector<InstalledVoice> out;
    qel::speech::runOnSynthesisThread([&out] {
        const espeak_VOICE** voices = espeak_ListVoices(nullptr);
        for (int i = 0; voices && voices[i]; ++i) {
            const espeak_VOICE* v = voices[i];
            InstalledVoice voice;
            // languages: a priority byte, then the name, for each; a 0 byte ends it.
            if (v->languages && v->languages[0])
                voice.language = QString::fromUtf8(v->languages + 1);
            voice.name = QString::fromUtf8(v->name ? v->name : "");
            voice.identifier = QString::fromUtf8(v->identifier ? v->identifier : "");
            voice.gender = v->gender;
            voice.age = v->age;
            voice.languageId = lcidFromLanguageTag(voice.language).value_or(0);
            if (!voice.language.isEmpty() && !voice.identifier.isEmpty()) out.push_back(voice);
        }
    });
    return out;
}

QString preferredVoice(const QString& locale) {
    QString tag = locale.trimmed().toLower();
    for (QChar stop : {u'.', u'@'})
        if (const qsizetype at = tag.indexOf(stop); at >= 0) tag.truncate(at);
    tag.replace(u'_', u'-');
    if (tag.isEmpty() || tag == QLatin1String("c") || tag == QLatin1String("posix")) return {};

    // Asked for on every enumeration of the voices: espeak-ng answers once
    // per locale. Not locked while it answers, which may wait for a text
    // being synthesised.
    static std::mutex mutex;
    static QHash<QString, QString> known;
    {
        std::lock_guard lock(mutex);
        if (const auto at = known.constFind(tag); at != known.cend()) return *at;
    }
    // Its ranking also holds mbrola voices and variants, which are not
    // installed voices.
    QSet<QString> installed;
    for (const InstalledVoice& v : installedVoices()) installed.insert(v.identifier);
    QString out;
    qel::speech::runOnSynthesisThread([&] {
        const QByteArray language = tag.toUtf8();
        espeak_VOICE spec{};
        spec.languages = language.constData();
        const espeak_VOICE** ranked = espeak_ListVoices(&spec);
        for (int i = 0; ranked && ranked[i]; ++i)
            if (ranked[i]->identifier &&
                installed.contains(QString::fromUtf8(ranked[i]->identifier))) {
                out = QString::fromUtf8(ranked[i]->identifier);
                break;
            }
    });
    std::lock_guard lock(mutex);
    known.insert(tag, out);
    return out;
}

QString usersVoice() {
    const QString voice = preferredVoice(localeName());
    return voice.isEmpty() ? preferredVoice(QStringLiteral("en-us")) : voice;
}

std::vector<InstalledModel> installedModels(const QString& root) {
    std::vector<InstalledModel> out;
    const QDir dir(root);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QDir model(dir.filePath(name));
        InstalledModel m;
        m.name = name;
        m.acousticModel = model.filePath(name);
        if (!QFileInfo::exists(m.acousticModel + QStringLiteral("/mdef"))) continue;
        m.languageModel = model.filePath(name + QStringLiteral(".lm.bin"));
        if (!QFileInfo::exists(m.languageModel)) continue;
        m.dictionary = model.filePath(QStringLiteral("cmudict-") + name + QStringLiteral(".dict"));
        if (!QFileInfo::exists(m.dictionary)) {
            const QStringList dicts =
                model.entryList({QStringLiteral("*.dict")}, QDir::Files, QDir::Name);
            if (dicts.isEmpty()) continue;
            m.dictionary = model.filePath(dicts.first());
        }
        m.languageId = lcidFromLanguageTag(name).value_or(0);
        out.push_back(m);
    }
    return out;
}

}  // namespace qelspeech
