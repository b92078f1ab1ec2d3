// qelsapi51.so: the 5.1 speech stand-in. Registering it installs the
// interface generation: its classes, and a token per espeak-ng voice and
// per pocketsphinx model; unregistering removes them again.
#include "standinmodule.h"
#include "sapi51classes.h"
#include "recognition.h"
#include "speechoutput.h"
#include "tokenregistration.h"
#include "tokens.h"

namespace qelspeech {

namespace {

using namespace qelcom;

constexpr ClassEntry kClasses[] = {
    {CLSID_SpObjectTokenCategory, &createTokenCategory, "SpObjectTokenCategory Class", nullptr,
     nullptr, "Both"},
    {CLSID_SpVoice, &createVoice, "SpVoice Class", nullptr, nullptr, "Both"},
    {CLSID_SpMMAudioOut, &createAudioOut, "SpMMAudioOut Class", nullptr, nullptr, "Both"},
    {CLSID_SpStream, &createFileStream, "SpStream Class", nullptr, nullptr, "Both"},
    {CLSID_SpInprocRecognizer, &createInprocRecognizer, "SpInprocRecognizer Class", nullptr,
     nullptr, "Both"},
    {CLSID_SpSharedRecognizer, &createSharedRecognizer, "SpSharedRecognizer Class", nullptr,
     nullptr, "Both"},
    {CLSID_SpMMAudioIn, &createAudioIn, "SpMMAudioIn Class", nullptr, nullptr, "Both"},
};

Module g_module(kClasses);

}  // namespace

}  // namespace qelspeech

QELSPEECH_STANDIN_ENTRY_POINTS(qelspeech::g_module, &qelspeech::writeEngineTokens,
                               &qelspeech::removeEngineTokens)
