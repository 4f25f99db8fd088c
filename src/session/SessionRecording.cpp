// REC and the end of a recording, record sources and options, the microphone permission,
// standby captures, song marks, album dividers and songs, and the album save.
//
// Not built yet: until then every operation here refuses and changes nothing.
#include "session/Session.h"

namespace wendloft
{
void Session::record() {}
void Session::recordNow() {}
void Session::startRecording() {}
void Session::finishRecording() {}
void Session::updateRecording() {}
void Session::markSongNow() {}
void Session::songsFromMarks(int, int64_t) { songMarks.clear(); }

void Session::setSource(const RecordSource&) {}
void Session::writeSourceSettings() const {}
juce::String Session::getSourceName() const { return {}; }
OutputVolume Session::getSourceVolume() const { return {}; }
void Session::setAutoRecord(bool) {}
void Session::setNameSongs(bool) {}
void Session::setSplitAtSilence(bool) {}
void Session::setStopAfterSilence(double) {}
void Session::setAlreadyRolling(double) {}
void Session::setRestoreFullLevel(bool) {}
bool Session::ensureInputPermission(std::function<void()>) { return false; }
void Session::refreshStandby() {}

std::vector<SongInfo> Session::getAlbumSongs() const { return {}; }
juce::String Session::getAlbumSongName(int) const { return {}; }
juce::String Session::getAlbumTitle() const { return {}; }
juce::Range<int64_t> Session::albumSpan() const { return {}; }
std::vector<juce::Range<int64_t>> Session::getAlbumTracks() const { return {}; }
std::vector<int> Session::getAlbumTrackSongs() const { return {}; }
int Session::detectDividers(float, double, double) { return 0; }
void Session::addDivider(int64_t) {}
void Session::moveDivider(int, int64_t) {}
void Session::removeDivider(int) {}
void Session::clearDividers() {}
void Session::setAlbumSong(int, const SongInfo&) {}
void Session::applySongMarks(const std::vector<SongMark>&) {}
void Session::saveAlbum(const juce::File&, const juce::String&, const SaveOptions&) {}
} // namespace wendloft
