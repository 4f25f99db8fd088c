#pragma once

#include "session/Session.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

namespace wendloft::ui
{
// The items of the deck's pop-up menus for the Session's state, and the ids their results
// come back with. Building a menu changes nothing; the deck acts on the id it gets back.
namespace deckMenus
{
// SAVE: the simple view's formats and the advanced view's mix formats are 1..13, the stems
// 101..113, the whole tape 300.
constexpr int stemsIdOffset = 100;
constexpr int saveTapeId = 300;

// LOAD.
constexpr int loadFileId = 1;
constexpr int showTakesFolderId = 2;
constexpr int openTapeId = 3;
constexpr int addTrackFileId = 4;
constexpr int batchConvertId = 5;
constexpr int earlierTakesNoteId = 98;
constexpr int noEarlierTakesId = 99;
constexpr int firstEarlierTakeId = 100;

// EJECT.
constexpr int scrapTrackId = 1;
constexpr int scrapTapeId = 2;

// ALBUM: 1..3 find the songs, 4 divider at the playhead, 5 remove the dividers, 6 name the
// songs; the album formats start at 100.
constexpr int addDividerId = 4;
constexpr int clearDividersId = 5;
constexpr int nameSongsId = 6;
constexpr int firstAlbumFormatId = 100;

// COLORS: the fixed items sit below the skins' range, so no number of colour files reaches them.
constexpr int saveColoursId = 1;
constexpr int openColoursFolderId = 2;
constexpr int colourNoteId = 3;
constexpr int firstSkinId = 100;

// The save formats offered, in menu order.
std::vector<SaveOptions> saveChoices();
// "WAV  -  24-bit", "MP3  -  320 kbps" and so on.
juce::String choiceText(const SaveOptions& choice);
// The choice an id of a format list stands for (ids firstId .. firstId + 12); null otherwise.
std::optional<SaveOptions> choiceFor(int id, int firstId);

juce::PopupMenu saveMenu(const Session& session);
// takes: the earlier takes (newest first) as they are offered; item 100 + i is takes[i].
juce::PopupMenu loadMenu(const Session& session, const juce::Array<juce::File>& takes);
juce::PopupMenu ejectMenu(const Session& session);
juce::PopupMenu albumMenu(const Session& session);
juce::PopupMenu playModeMenu(const Session& session);

// The file that is saved when the user chose `chosen` for a format with extension `ext`:
// another extension is replaced by it.
juce::File withSaveExtension(const juce::File& chosen, const juce::String& ext);
} // namespace deckMenus
} // namespace wendloft::ui
