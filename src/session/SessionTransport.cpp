// PLAY, PAUSE, STOP, winding and seeking, the loop, the update tick's playing and winding
// parts, and the record timer.
//
// Not built yet: until then every operation here changes nothing.
#include "session/Session.h"

namespace wendloft
{
void Session::play() {}
void Session::pause() {}
void Session::stop() {}
void Session::togglePlay() {}
void Session::goToStart() {}
void Session::goToEnd() {}
void Session::windTo(int64_t) {}
void Session::startWinding(int) {}
void Session::stopWinding() {}
float Session::getTapeSpeed() const { return 0.0f; }
void Session::seekBySeconds(double) {}
void Session::setPosition(int64_t) {}
void Session::setLoop(bool) {}

void Session::updatePlaying() {}
void Session::updateWinding() {}

void Session::setTimer(const RecordTimer&) {}
juce::String Session::describeTimer() const { return {}; }
void Session::runTimer() {}
} // namespace wendloft
