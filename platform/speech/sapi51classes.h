#pragma once
// The classes of the 5.1 speech stand-in (qelsapi51.so). The identifiers are
// our own; hosts reach the classes by these CLSIDs through the registry.

#include "comtypes.h"

namespace qelspeech {

using qelcom::CLSID;
using qelcom::makeGuid;

constexpr CLSID CLSID_SpVoice = makeGuid("{B05C55C9-FB4B-4CDB-BFB1-AA17F38388C4}");
constexpr CLSID CLSID_SpMMAudioOut = makeGuid("{24E89E9D-751F-4229-AC76-14BEA9AD65B9}");
constexpr CLSID CLSID_SpMMAudioIn = makeGuid("{846FB4B3-8054-4D97-A55F-521214F2BBDE}");
constexpr CLSID CLSID_SpStream = makeGuid("{9ED740A3-E927-41DC-9E98-C9A4948C49A7}");
constexpr CLSID CLSID_SpInprocRecognizer = makeGuid("{AE99A8AD-EEA7-4162-BD1F-DDC2C3758836}");
constexpr CLSID CLSID_SpSharedRecognizer = makeGuid("{36947FE9-E6DB-4AE3-ABFF-5FC672F87467}");
constexpr CLSID CLSID_SpObjectTokenCategory = makeGuid("{EC43FA67-9F1C-45B2-A439-08095B8F65BC}");

// The engines behind the tokens: a voice token's CLSID names the espeak-ng
// voice class, a recognizer token's the pocketsphinx engine class.
constexpr CLSID CLSID_EspeakVoice = makeGuid("{BFBCB12E-051F-4E4D-997B-8146CAEF413A}");
constexpr CLSID CLSID_SphinxRecognizer = makeGuid("{92268701-1525-4588-9DFC-67097DC26507}");

// The token categories the stand-in fills.
inline constexpr const char* kVoicesCategory =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Voices";
inline constexpr const char* kRecognizersCategory =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Recognizers";

}  // namespace qelspeech
