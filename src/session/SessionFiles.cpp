// LOAD, import and tape opening, the update tick's loading part, EJECT, the background jobs
// (saving, clean-up, loudness), the album tags and the renders for dragging audio out.
//
// Not built yet: until then every operation here refuses and changes nothing.
#include "session/Session.h"

namespace wendloft
{
void Session::loadFile(const juce::File&) {}
void Session::addFileAsTrack(const juce::File&) {}
void Session::beginLoad(const juce::File&, bool) {}
void Session::finishLoading() {}
void Session::importFiles(const std::vector<juce::File>&, int, double) {}
void Session::nextImport() {}
void Session::finishImport() {}
void Session::openTape(const juce::File&) {}
void Session::updateLoading() {}
void Session::scrapTrack(int) {}
void Session::scrapTape() {}

void Session::startSaving(Job, const juce::File&, const juce::String&, const juce::String&) {}
void Session::cancelSave() { jobCancel = true; }
void Session::finishSaving() {}
void Session::saveTo(const juce::File&, const SaveOptions&, bool) {}
void Session::saveTape(const juce::File&) {}
void Session::cleanUp(CleanUpSettings) {}
SongTags Session::tagsForAlbumTrack(int, const juce::String&) const { return {}; }

void Session::normalizeLoudness(float) {}
void Session::measureLoudnessNow() {}
void Session::startLoudness(float, bool) {}
void Session::finishLoudness() {}

juce::File Session::renderForDrag(int, juce::String& error)
{
    error = "Dragging audio out is not available yet.";
    return {};
}

juce::File Session::renderSelectionForDrag(juce::String& error)
{
    error = "Dragging audio out is not available yet.";
    return {};
}
} // namespace wendloft
