/*
 * Wraps QMediaPlayer so that each play() reports at most one failure. A missing file is reported
 * at once. The player's error signal and an InvalidMedia status both go to playerFailed(), which
 * m_reported lets through once per play.
 */
#include "soundplayer.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>

namespace qel {

MediaSoundPlayer::MediaSoundPlayer(QObject* parent)
    : QObject(parent), m_player(new QMediaPlayer(this)), m_output(new QAudioOutput(this)) {
    m_player->setAudioOutput(m_output);
    connect(m_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString& text) { playerFailed(text); });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus s) {
        if (s == QMediaPlayer::InvalidMedia) playerFailed(m_player->errorString());
    });
}

MediaSoundPlayer::~MediaSoundPlayer() {
    // Disconnects before stopping, so no signal the player sends from here on reaches
    // playerFailed().
    m_player->disconnect(this);
    m_player->stop();
}

void MediaSoundPlayer::play(const QString& path) {
    m_player->stop();
    m_path = path;
    m_reported = false;
    if (!QFileInfo(path).isFile()) {
        m_player->setSource(QUrl());
        // Marked as reported, so a later player error for this play is not reported a second time.
        m_reported = true;
        reportFailure(path, QStringLiteral("The file does not exist."));
        return;
    }
    m_player->setSource(QUrl::fromLocalFile(path));
    m_player->play();
}

void MediaSoundPlayer::stop() {
    m_player->stop();
}

void MediaSoundPlayer::playerFailed(const QString& reason) {
    // An empty m_path means nothing has been played yet.
    if (m_reported || m_path.isEmpty()) return;
    m_reported = true;
    reportFailure(m_path,
                  reason.isEmpty() ? QStringLiteral("The sound cannot be played.") : reason);
}

}  // namespace qel
