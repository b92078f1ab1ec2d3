// qelsapi40.so: the 4.0 speech stand-in. Its enumerators walk the modes
// registered with the module; registering it adds one mode per espeak-ng
// voice and pocketsphinx model, unregistering removes them.
#include "gramcomp.h"
#include "modes.h"
#include "recognizer.h"
#include "standinmodule.h"
#include "ttsoutput.h"

#include <memory>

namespace qelspeech {

namespace {

using namespace qelcom;

// One enumerator class for both record kinds: a snapshot of the modes
// registered when it was made, shared with its clones. Extra: further
// interfaces the enumerator answers (its find interface).
template <class I, class Record, std::vector<Record> (*Read)(), class... Extra>
class ModeEnum final : public Object<I, Extra...> {
public:
    using List = std::shared_ptr<const std::vector<Record>>;
    ModeEnum(Module* m, List modes = std::make_shared<const std::vector<Record>>(Read()),
             ULONG position = 0)
        : Object<I, Extra...>(m), m_modes(std::move(modes)), m_position(position) {}

    HRESULT Next(ULONG count, Record* records, ULONG* fetched) override {
        if (fetched) *fetched = 0;
        if (count && !records) return E_POINTER;
        ULONG n = 0;
        while (n < count && m_position < m_modes->size()) records[n++] = (*m_modes)[m_position++];
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        const ULONG left = ULONG(m_modes->size()) - m_position;
        m_position += std::min(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        m_position = 0;
        return S_OK;
    }
    HRESULT Clone(I** out) override {
        if (!out) return E_POINTER;
        *out = makeObject<ModeEnum>(this->module(), m_modes, m_position).detach();
        return S_OK;
    }

private:
    List m_modes;
    ULONG m_position;
};

using TTSEnum = ModeEnum<ITTSEnumW, TTSModeRecord, &registeredTTSModes, TTSFinder>;
using SREnum = ModeEnum<ISREnumW, SRModeRecord, &registeredSRModes, SRModeFinder>;

constexpr ClassEntry kClasses[] = {
    {CLSID_TTSEnumerator, &classCreator<TTSEnum>, "TTS Enumerator Class", nullptr, nullptr, "Both"},
    {CLSID_SREnumerator, &classCreator<SREnum>, "SR Enumerator Class", nullptr, nullptr, "Both"},
    {CLSID_MMAudioDest, &createMMAudioDest, "MMAudioDest Class", nullptr, nullptr, "Both"},
    {CLSID_AudioDestFile, &createAudioDestFile, "AudioDestFile Class", nullptr, nullptr, "Both"},
    {CLSID_MMAudioSource, &classCreator<MMAudioSource>, "MM Audio Source Class", nullptr, nullptr,
     "Both"},
    {CLSID_STGramComp, &classCreator<GrammarCompiler>, "Grammar Compiler Class", nullptr, nullptr,
     "Both"},
};

Module g_module(kClasses);

}  // namespace

qelcom::Module& sapi40Module() {
    return g_module;
}

}  // namespace qelspeech

QELSPEECH_STANDIN_ENTRY_POINTS(qelspeech::g_module, &qelspeech::writeModes, &qelspeech::removeModes)
