#pragma once

namespace wendloft::platform
{
// Keeps the sound libraries under ALSA's devices off the program's standard error:
// - the JACK client library, which ALSA's "jack" device (a plug-in most desktops install)
//   runs inside this program: with no JACK server running, opening that device prints
//   "Cannot connect to server socket ..." and four more lines, and listing the inputs opens
//   every device. The device stays listed, and opens with its channels while a server runs.
// - ALSA's own error messages ("ALSA lib ... underrun occurred"): JUCE silences them while one
//   of its ALSA device types lives and gives them back to the terminal when one is deleted,
//   although the player's device still runs. Call this again after deleting one.
// Nothing happens for a library that is not installed.
void quietenSoundLibraryLogs();
} // namespace wendloft::platform
