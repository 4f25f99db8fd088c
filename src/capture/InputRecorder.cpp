#include "capture/LoopbackRecorderCommon.h"

namespace wendloft
{
// Recording from a microphone or interface input is not available in this build yet: the
// capture reports so instead of starting.
void LoopbackRecorder::runInput()
{
    startError = "Recording from an audio input is not available yet.";
    startedEvent.signal();
}
} // namespace wendloft
