/*
 * Plays the scanner's error tone a given number of times without blocking. Beep sets the count and
 * plays the first tone, then a single-shot timer calls playOne for each next tone until the count
 * runs out and finished is emitted.
 */
#include "logistics/scanbeep.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

TScanBeep::TScanBeep(QObject *parent) : QObject(parent)
{
    m_next.setSingleShot(true);
    connect(&m_next, &QTimer::timeout, this, &TScanBeep::playOne);
    // Without an output device (a server, a test run) the effect would only complain on every play.
    if (QMediaDevices::audioOutputs().isEmpty())
        return;
    m_sound = new QSoundEffect(this);
    m_sound->setSource(QUrl(QStringLiteral("qrc:/logistics/sounds/scanerror.wav")));
}

void TScanBeep::Beep(int count, int pauseMs)
{
    m_next.stop();
    m_left = qMax(0, count);
    // The interval covers tone plus pause: Beep(3, 150) plays at 0, 260 and 520 ms. A count of 0
    // or less plays nothing and emits no finished.
    m_next.setInterval(ToneMs + qMax(0, pauseMs));
    if (m_left > 0)
        playOne();
}

void TScanBeep::playOne()
{
    if (m_left <= 0)
        return;
    --m_left;
    ++m_played;
    if (m_sound)
        m_sound->play();
    if (m_left > 0)
        m_next.start();
    else
        emit finished();
}
