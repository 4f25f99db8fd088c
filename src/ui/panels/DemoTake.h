#pragma once

#include "model/Tape.h"
#include "session/Session.h"

#include <memory>

namespace wendloft::ui
{
// 75 s of synthesised stereo music at 48 kHz: a kick on every half second, a noise snare
// between, an A major chord with a slow tremolo and a slow swell. The same samples every time.
std::shared_ptr<Take> makeDemoTake();

// The demo tape of a view, every clip on the one demo take: one edited track in the simple
// view; in the advanced view a music bed, a voice over and a muted room tone with a master.
TapeState makeDemoTape(const std::shared_ptr<Take>& take, bool advanced);

// Shows the demo tape in the Session's current view with its selection, cursor and status.
void showDemoTape(Session& session);
} // namespace wendloft::ui
