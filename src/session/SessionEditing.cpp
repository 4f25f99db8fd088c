// The view switch, selection and clip commands, track commands, edit gestures with undo and
// redo, and the edits made from a selection or a measurement.
//
// Not built yet: until then every operation here changes nothing.
#include "session/Session.h"

namespace wendloft
{
void Session::setView(View) {}
void Session::selectTrack(int) {}
void Session::selectClip(int, int, bool) {}
void Session::setSelection(juce::Range<int64_t>) {}
void Session::setSelectionPreview(TapeState::SelectionPreview) {}
void Session::setPlayMode(PlayMode) {}
void Session::deleteTimelineSelection() {}
void Session::deleteClip(int, int) {}
void Session::cutSelection() {}
bool Session::splitClip(int, int, int64_t) { return false; }
void Session::splitAtPlayhead() {}
bool Session::moveClip(int, int, int64_t, int) { return false; }
void Session::slideTrack(int, int64_t, int) {}
void Session::setClipPlayback(const ClipPlayback&) {}
void Session::setClipChannels(ClipChannels) {}

void Session::clearAlbum()
{
    dividers.clear();
    albumSongs.clear();
}

void Session::leaveWinding()
{
    windDirection = 0;
    resumePlayAfterWind = false;
}

void Session::addTrack() {}
void Session::removeTrack(int) {}
void Session::renameTrack(int, const juce::String&) {}
void Session::moveTrack(int, int) {}
void Session::armTrack(int) {}
void Session::setTrackMix(int, const TrackMix&) {}
void Session::setMaster(const MasterMix&) {}

void Session::beginEditGesture() {}
void Session::endEditGesture() {}
void Session::setEdit(const EditState&) {}
void Session::applyEdit(const EditState&) {}
void Session::undo() {}
void Session::redo() {}
void Session::restoreHistory(const History&) {}
void Session::forgetAlbumIfAnotherTake(const std::shared_ptr<Take>&) {}

void Session::keepSelection() {}
void Session::reverseSelection() {}
void Session::changeSelectionGain(float) {}
float Session::getSelectionGain() const { return 0.0f; }
void Session::normalize() {}
void Session::selectAll() {}
MeterLevels Session::takeLevels() { return lastLevels; }
} // namespace wendloft
