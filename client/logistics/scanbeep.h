#pragma once

#include <QObject>
#include <QTimer>

class QSoundEffect;

// The scanner's error signal: a short tone from a sound file, played `count` times with a pause between on
// a timer, so the window keeps handling keys and paints meanwhile. The system beep is silent on most Linux
// desktops; where there is no audio output at all the tone is silent too and the count still runs.
class TScanBeep : public QObject {
    Q_OBJECT
public:
    explicit TScanBeep(QObject *parent = nullptr);

    // Starts `count` beeps `pauseMs` apart; a series still running is replaced.
    void Beep(int count, int pauseMs = 150);
    bool IsBeeping() const { return m_left > 0; }
    // Beeps started since creation, sounded or not.
    int BeepsPlayed() const { return m_played; }
    // Whether an audio output was found to play on.
    bool HasSound() const { return m_sound != nullptr; }

    static constexpr int ToneMs = 110;

signals:
    void finished();

private:
    void playOne();

    QSoundEffect *m_sound = nullptr;
    QTimer m_next;
    int m_left = 0;
    int m_played = 0;
};
