#pragma once

#include "session/Session.h"
#include "ui/look/MeterBar.h"
#include "ui/look/ToggleKey.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

namespace wendloft::ui
{
// The left end of one row of the multitrack lanes: the track's name (double-click renames
// it), what lies on the track, the arm, mute and solo keys, its level meter, a menu to
// rename, move, empty or remove the track, and a DRAG grip from which the rendered track is
// dragged out of the program as a WAV file.
//
// The header reads the tape only through Session getters and changes it only through Session
// operations. The lanes renumber it when tracks move. Message thread only.
class TrackHeader : public juce::Component
{
public:
    TrackHeader(Session& session, int track);

    int getTrack() const { return track; }
    // Renumbers the header (the lanes then call refresh(0, true)).
    void setTrack(int index) { track = index; }

    // Called by the lanes on every deck refresh with the elapsed seconds; `force` repaints
    // the whole header whatever changed.
    void refresh(double seconds, bool force);

    juce::Rectangle<int> gripArea() const { return { 100, 46, 50, 22 }; }

    // The header menu, shown asynchronously; nothing when the track has gone.
    void showMenu();
    // The menu and the function that carries out its result (an item id, 0 when dismissed).
    // The function acts on the track the menu was built for, and does nothing once the
    // header is gone.
    std::pair<juce::PopupMenu, std::function<void(int)>> buildMenu();

    // The text under the name: "empty", the number of clips, or the take's name.
    juce::String describeContents() const;

    // Carries out menu item `id` for the track index the menu was opened for.
    void menuChosen(int id, int menuTrack);

    // Hands a rendered file to the system as an external drag from `source`; true when the
    // drag started. Tests replace it.
    static std::function<bool(const juce::String& path, juce::Component& source)> startFileDrag;
    // Shows a menu pointing at `target` and hands its result to `chosen`, asynchronously.
    // Tests replace it.
    static std::function<void(const juce::PopupMenu& menu, juce::Component& target, std::function<void(int)> chosen)>
        showPopup;

    juce::Label& getNameLabel() { return nameLabel; }
    ToggleKey& getArmKey() { return armKey; }
    ToggleKey& getMuteKey() { return muteKey; }
    ToggleKey& getSoloKey() { return soloKey; }
    const MeterBar& getMeter() const { return meter; }

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    bool trackExists() const;
    void applySkinColours();
    const Track& theTrack() const;
    bool recording() const;
    // "ARMED", "RECORDING" or nothing: what the header shows under its keys.
    juce::String armedCaption() const;
    void setMixFlag(bool TrackMix::*flag, bool on);
    void dragOut();
    void paintContents(juce::Graphics& g);
    void paintGrip(juce::Graphics& g);
    void paintArmed(juce::Graphics& g);

    Session& session;
    int track = 0;
    juce::Label nameLabel;
    ToggleKey armKey { "R", juce::Colour(0xffe0463f) };
    ToggleKey muteKey { "M", juce::Colour(0xfff2b04a) };
    ToggleKey soloKey { "S", juce::Colour(0xff6fe08a) };
    MeterBar meter;
    bool gripPressed = false;
    bool dragStarted = false;
    bool shownSelected = false;
    juce::String shownTakeName;
    juce::String shownArmedCaption;

    JUCE_DECLARE_NON_COPYABLE(TrackHeader)
};
} // namespace wendloft::ui
