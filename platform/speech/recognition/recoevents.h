#pragma once
#include <QString>
#include <QtGlobal>

namespace qel::speech {

// Outcome of a recognition call. The COM layer maps these to its result codes.
enum class RecoStatus {
    Ok,
    ModelMissing,          // model folder, dictionary or language model not readable
    DecoderFailed,         // pocketsphinx refused the configuration or a search
    WordNotPronounceable,  // not in the dictionary and no pronunciation could be made
    InvalidWord,           // empty, or holds white space
    RuleNotFound,
    NotTopLevelRule,  // only top-level rules can be activated
    FileNotFound,
    FilePathNotFound,  // a folder on the way is missing
    FileAccessDenied,  // no permission, or a folder named as the file
    FileNotRegular,    // a FIFO, a device: never read
    FileTooLarge,      // over kMaxGrammarFileBytes
    BinaryGrammar,     // a compiled grammar file: only the XML form is read
    BadGrammar,        // XML that is not a grammar we can read
    GrammarTooLarge,   // expansion of rule references beyond the limit
    RecursiveRule,     // a rule that refers to itself, directly or not
};

// Grammar files, in either form, are read whole; none written by hand or by a
// tool comes near this.
constexpr qint64 kMaxGrammarFileBytes = 8 * 1024 * 1024;

// Short English text for a status, for logs and error information.
QString recoStatusText(RecoStatus status);

enum class RecoEventKind {
    StreamStart,
    StreamEnd,
    SoundStart,
    SoundEnd,
    Hypothesis,
    Recognition,
    FalseRecognition,  // an utterance in which no word was recognised
};

// Which search produced a result.
enum class RecoSource { None, Commands, Dictation };

struct RecoEvent {
    RecoEventKind kind;
    QString text;  // words of a hypothesis or recognition
    RecoSource source = RecoSource::None;
    qint64 streamPosition = 0;  // bytes of 16 kHz 16-bit mono input so far
};

// Receives the decoder's events on the decoder's own thread, in order. An
// implementation hands them on to the thread that wants them.
class RecoEventSink {
public:
    virtual ~RecoEventSink() = default;
    virtual void recoEvent(const RecoEvent& event) = 0;
};

}  // namespace qel::speech
