#pragma once

#include "session/Session.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace wendloft::ui::deckMenus
{
// NORMALIZE: 1 the peak to -1 dBFS, 2..4 the loudness targets, 5 measure only.
constexpr int normalizePeakId = 1;
constexpr int firstLoudnessId = 2;
constexpr int measureLoudnessId = 5;
// The loudness targets of items 2, 3 and 4, in LUFS.
constexpr float loudnessTargets[] = { -14.0f, -16.0f, -23.0f };

// REC SETUP: the switches 1..4, the pre-roll lengths 10..13, the stop-after-silence lengths
// 20..25; the notes are disabled items of their own ids.
constexpr int nameSongsToggleId = 1;
constexpr int splitAtSilenceId = 2;
constexpr int autoRecordId = 3;
constexpr int globalHotkeysId = 4;
constexpr int firstPreRollId = 10;
constexpr int firstStopAfterId = 20;
constexpr double preRollSeconds[] = { 0.0, 10.0, 30.0, 60.0 };
constexpr double stopAfterSeconds[] = { 0.0, 3.0, 10.0, 30.0, 60.0, 300.0 };

juce::PopupMenu normalizeMenu();
juce::PopupMenu recSetupMenu(Session& session);

// Two lengths in seconds that are the same as far as a double can tell.
bool sameSeconds(double a, double b);
} // namespace wendloft::ui::deckMenus
