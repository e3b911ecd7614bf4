// The frames a recording holds, as the replay player hands them out stepping from the first
// message to the last (no play clock), with the damage it met on the way. Header-only: the test
// links quorsel_recording.
#ifndef QUORSEL_TEST_REPLAY_FIXTURES_H
#define QUORSEL_TEST_REPLAY_FIXTURES_H

#include <QList>
#include <QObject>
#include <QString>

#include "data_frame.h"
#include "recording_damage.h"
#include "replay_controller.h"

// Empty when the recording cannot be opened (with the player's reason in `error`).
inline QList<DataFrame> replayedFrames(const QString &path, RecordingDamage *damage = nullptr,
                                       QString *error = nullptr)
{
    QList<DataFrame> frames;
    ReplayController player;
    QObject::connect(&player, &ReplayController::frameReady,
                     [&frames](const DataFrame &f) { frames << f; });
    if (!player.open(path, error)) return frames;
    while (player.step()) {
    }
    if (damage) *damage = player.damage();
    return frames;
}

#endif
