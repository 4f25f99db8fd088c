#pragma once

#include "capture/InputPermission.h"
#include "capture/NowPlaying.h"
#include "capture/OutputDevices.h"
#include "capture/RecordSource.h"
#include "capture/SystemAudioCapture.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace wendloft
{
// What the Session hears of the song another program is playing. The program's source is the
// now-playing reader thread; tests hand in a source they script.
class NowPlayingSource
{
public:
    virtual ~NowPlayingSource() = default;

    virtual void startWatching() = 0;
    // Ends the watching; returns once the reader has stopped.
    virtual void stopWatching() = 0;
    // The last song read, and whether it was playing at that reading.
    virtual SongInfo current(bool& playing) const = 0;
    // Asks only this player ("" = any).
    virtual void preferApp(const juce::String& bundleId) = 0;
};

// Everything the Session reaches outside the process, in one place, so that a Session can run
// against the real desktop (the program), against nothing (snapshot pictures), or against fakes
// (tests, which drive `Session::update` themselves and pump the player's blocks by hand).
//
// An empty function is filled with a quiet stand-in when the Session is made: a user at the
// keyboard, no hold, permission allowed, no devices, JUCE's clocks, a reader that hears nothing.
struct SessionEnvironment
{
    // Records, keeps the computer awake, runs standby captures and the now-playing reader.
    bool live = false;
    // Opens the default output device and plays the player through it.
    bool openOutputDevice = false;
    // Runs `Session::update` 30 times a second on the message thread.
    bool startTimer = false;

    // The capture backend behind the recorder: the system-audio device for a source, and the
    // monotonic clock in nanoseconds its buffers are stamped with. Empty: the sound server.
    std::function<std::unique_ptr<SystemAudioTap>(const RecordSource&)> makeTap;
    std::function<int64_t()> hostNanos;

    std::shared_ptr<NowPlayingSource> nowPlaying;

    // Seconds since the user last touched keyboard or mouse.
    std::function<double()> secondsSinceLastInput;
    // Takes (true) or releases (false) the hold that keeps the computer from idle sleep. A take
    // calls `answer`, when given, once with whether the hold was made: on any thread, maybe
    // before keepAwake returns.
    std::function<void(bool on, std::function<void(bool held)> answer)> keepAwake;

    // The microphone permission, and the request whose answer arrives later on the message
    // thread.
    std::function<InputAccess()> inputAccess;
    std::function<void(std::function<void(bool granted)>)> requestInputAccess;

    // Output devices (the default first) and input devices (identifier, display name and the
    // default flag, in the same record).
    std::function<std::vector<OutputDevice>()> outputDevices;
    std::function<std::vector<OutputDevice>()> inputDevices;
    // The volume of an output device ("" = the default output).
    std::function<OutputVolume(const juce::String& device)> outputVolume;

    // Milliseconds of a steady high-resolution counter, and the wall clock.
    std::function<double()> millisecondCounter;
    std::function<juce::Time()> now;

    // The program's environment: the sound server, the desktop bus, logind and the display.
    static SessionEnvironment system();
    // No device, no capture, no reader: a Session that only shows a document.
    static SessionEnvironment offline();

    // Fills every empty function with its quiet stand-in.
    SessionEnvironment& fillGaps();
};
} // namespace wendloft
