#pragma once

// What the Session's modes have in common, for the Session's sources and the views that follow
// its take.
#include "session/Session.h"

namespace wendloft
{
// A take grows on the record track: recording, or recording paused.
inline bool isRecordingMode(Session::Mode mode)
{
    return Session::isRecordingMode(mode);
}

// A take grows (recording, loading) or a job works on the tape: edits, undo steps and the
// transport leave the tape alone.
inline bool isBusyMode(Session::Mode mode)
{
    return isRecordingMode(mode) || mode == Session::Mode::loading || mode == Session::Mode::busy;
}
} // namespace wendloft
