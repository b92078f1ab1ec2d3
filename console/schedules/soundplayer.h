#pragma once
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QAudioOutput;
class QMediaPlayer;

namespace qel {

// Plays one sound file at a time inside the console: a new sound replaces the
// one playing. A file that is missing or cannot be played reaches the failure
// handler once per play.
class SoundPlayer {
public:
    using FailureHandler = std::function<void(const QString& path, const QString& reason)>;
    virtual ~SoundPlayer() = default;
    virtual void play(const QString& path) = 0;
    virtual void stop() = 0;
    void setFailureHandler(FailureHandler handler) { m_failed = std::move(handler); }

protected:
    void reportFailure(const QString& path, const QString& reason) {
        if (m_failed) m_failed(path, reason);
    }

private:
    FailureHandler m_failed;
};

// Qt Multimedia's player with an audio output.
class MediaSoundPlayer : public QObject, public SoundPlayer {
    Q_OBJECT
public:
    explicit MediaSoundPlayer(QObject* parent = nullptr);
    ~MediaSoundPlayer() override;
    void play(const QString& path) override;
    void stop() override;

private:
    void playerFailed(const QString& reason);

    QMediaPlayer* m_player;
    QAudioOutput* m_output;
    QString m_path;
    bool m_reported = false;  // the current play's failure has been told
};

}  // namespace qel
