/*
 * Draws and drives one track header. The constructor wires the name label and the arm, mute and
 * solo keys to Session operations, and refresh copies the track's state back into them, repainting
 * only when the selection, take name or arm caption changes, or when forced. The track index can
 * point past the tape after tracks are removed, so each reader first checks trackExists. Pressing
 * the DRAG grip and moving six pixels asks the session to render the track and hands the file to
 * startFileDrag. A menu click builds the menu, shows it through showPopup and gets the result back
 * through menuChosen.
 */
#include "ui/deck/TrackHeader.h"

#include "ui/look/Drawing.h"
#include "ui/look/Fonts.h"
#include "ui/look/PopupMenus.h"
#include "ui/look/SkinList.h"

namespace wendloft::ui
{
namespace
{
constexpr int dragOutDistance = 6;

// Ids start at 1 because the popup reports 0 when dismissed; hintItem is added disabled, so it is
// never chosen.
enum MenuItem
{
    renameItem = 1,
    moveUpItem,
    moveDownItem,
    scrapItem,
    removeItem,
    hintItem
};
} // namespace

TrackHeader::TrackHeader(Session& s, int index) : session(s), track(index)
{
    // Editing starts on a double-click only, and losing focus keeps the typed text, which
    // onTextChange then hands to renameTrack.
    nameLabel.setEditable(false, true, false);
    nameLabel.setFont(fonts::label(13.0f, true));
    nameLabel.setColour(juce::Label::backgroundWhenEditingColourId, juce::Colours::black);
    applySkinColours();
    nameLabel.setTooltip("Double-click to rename the track");
    nameLabel.onTextChange = [this] { session.renameTrack(track, nameLabel.getText()); };
    // The header also receives the label's mouse events, so a press on the name still selects the
    // track and can open the menu.
    nameLabel.addMouseListener(this, false);

    // The arm key does not toggle itself: refresh sets its light from the session's armed track.
    armKey.setClickingTogglesState(false);
    armKey.setTooltip("Arm this track: REC records onto it, from the playhead");
    armKey.onClick = [this] { session.armTrack(track); };

    muteKey.setTooltip("Mute the track");
    muteKey.onClick = [this] { setMixFlag(&TrackMix::mute, muteKey.getToggleState()); };
    soloKey.setTooltip("Solo: hear only the soloed tracks");
    soloKey.onClick = [this] { setMixFlag(&TrackMix::solo, soloKey.getToggleState()); };

    for (auto* child : std::initializer_list<juce::Component*> { &nameLabel, &armKey, &muteKey, &soloKey, &meter })
        addAndMakeVisible(child);
    // A forced refresh fills in the name and key states before the first paint.
    refresh(0.0, true);
}

bool TrackHeader::trackExists() const
{
    // The index can point past the end once tracks are removed and before the lanes rebuild, so
    // every reader checks it first.
    return track >= 0 && track < (int) session.getTape().tracks.size();
}

const Track& TrackHeader::theTrack() const
{
    // Precondition: trackExists().
    return session.getTape().tracks[(size_t) track];
}

bool TrackHeader::recording() const
{
    return Session::isRecordingMode(session.getMode());
}

// Each click of M or S is one undo step of its own: clicks never merge.
void TrackHeader::setMixFlag(bool TrackMix::*flag, bool on)
{
    if (! trackExists())
        return;
    session.beginEditGesture();
    // The whole mix is copied, one flag set through the member pointer and the mix written back,
    // so the other flag keeps its value.
    auto mix = theTrack().mix;
    mix.*flag = on;
    session.setTrackMix(track, mix);
    session.endEditGesture();
}

// The name follows the current skin; a colour is set only when it changed, so a steady skin
// costs no repaint.
void TrackHeader::applySkinColours()
{
    const std::pair<int, juce::Colour> colours[] { { juce::Label::textColourId, skin().cream },
                                                   { juce::Label::textWhenEditingColourId, skin().cream },
                                                   { juce::Label::outlineWhenEditingColourId, skin().wave } };
    for (const auto& [id, colour] : colours)
        if (! nameLabel.isColourSpecified(id) || nameLabel.findColour(id) != colour)
            nameLabel.setColour(id, colour);
}

void TrackHeader::refresh(double seconds, bool force)
{
    if (! trackExists())
        return;
    applySkinColours();
    const auto& t = theTrack();
    // An open editor is left alone, and dontSendNotification keeps this sync from firing
    // onTextChange and renaming the track again.
    if (! nameLabel.isBeingEdited() && nameLabel.getText() != t.name)
        nameLabel.setText(t.name, juce::dontSendNotification);

    armKey.setToggleState(session.getArmedTrack() == track, juce::dontSendNotification);
    muteKey.setToggleState(t.mix.mute, juce::dontSendNotification);
    soloKey.setToggleState(t.mix.solo, juce::dontSendNotification);
    armKey.setEnabled(! recording());
    // A track index at or beyond Session::maxTracks has no meter in the session and shows 0.
    meter.update(track < Session::maxTracks ? session.getTrackMeter(track) : 0.0f, seconds);

    const bool selected = track == session.getSelectedTrack();
    const auto armCaption = armedCaption();
    // The values last painted are stored here, so the next refresh repaints only if one of them
    // differs.
    if (force || selected != shownSelected || t.takeName != shownTakeName || armCaption != shownArmedCaption)
    {
        shownSelected = selected;
        shownTakeName = t.takeName;
        shownArmedCaption = armCaption;
        repaint();
    }
}

juce::String TrackHeader::armedCaption() const
{
    if (session.getArmedTrack() != track)
        return {};
    // RECORDING only while a recording mode runs and this is the recording track; an armed track
    // otherwise reads ARMED.
    return recording() && session.getRecordingTrack() == track ? "RECORDING" : "ARMED";
}

juce::String TrackHeader::describeContents() const
{
    if (! trackExists())
        return {};
    const auto& t = theTrack();
    if (t.take == nullptr)
        return "empty";
    // The take counts as the first clip, so a clips vector of two entries reads "3 clips"; with
    // none the take's name is shown.
    if (! t.clips.empty())
        return juce::String((int) t.clips.size() + 1) + " clips";
    return t.takeName;
}

// -- Pointer --------------------------------------------------------------------------------------

void TrackHeader::mouseDown(const juce::MouseEvent& event)
{
    // Events forwarded from the name label arrive in its coordinates, so they are converted before
    // the grip test.
    const auto e = event.getEventRelativeTo(this);
    session.selectTrack(track);
    // A drag can start only from the grip of an existing track with audio; dragStarted is reset on
    // every press.
    gripPressed = gripArea().contains(e.getMouseDownPosition()) && trackExists() && theTrack().hasAudio();
    dragStarted = false;
    if (isMenuClick(e.mods))
        showMenu();
}

void TrackHeader::mouseDrag(const juce::MouseEvent& e)
{
    // At most one drag per press, and only after the pointer has moved dragOutDistance (6) pixels
    // from the press.
    if (! gripPressed || dragStarted || e.getDistanceFromDragStart() < dragOutDistance)
        return;
    dragStarted = true;
    dragOut();
}

void TrackHeader::mouseUp(const juce::MouseEvent&)
{
    dragStarted = false;
}

void TrackHeader::dragOut()
{
    juce::String error;
    // renderForDrag signals failure with an empty File and fills error, which is then shown as the
    // status.
    const auto file = session.renderForDrag(track, error);
    if (file == juce::File())
    {
        session.setStatus(error, true);
        return;
    }
    if (! startFileDrag(file.getFullPathName(), *this))
        session.setStatus("The system could not start the file drag. Try again while holding the mouse button.", true);
}

std::function<bool(const juce::String&, juce::Component&)> TrackHeader::startFileDrag =
    [](const juce::String& path, juce::Component& source) {
        // false offers the file for copying, not moving.
        return juce::DragAndDropContainer::performExternalDragDropOfFiles({ path }, false, &source);
    };

// -- Menu -----------------------------------------------------------------------------------------

std::pair<juce::PopupMenu, std::function<void(int)>> TrackHeader::buildMenu()
{
    if (! trackExists())
        return {};
    const int count = (int) session.getTape().tracks.size();
    const auto& t = theTrack();
    const bool editable = ! recording();

    juce::PopupMenu menu;
    menu.addSectionHeader(t.name);
    menu.addItem(renameItem, "Rename...");
    // Move up is off on the first track and move down on the last; scrapping needs a take and
    // removing needs a second track, and both are off while recording.
    menu.addItem(moveUpItem, "Move up", track > 0);
    menu.addItem(moveDownItem, "Move down", track < count - 1);
    menu.addSeparator();
    menu.addItem(scrapItem, "Remove all clips from track", t.take != nullptr && editable);
    menu.addItem(removeItem, "Remove the track", count >= 2 && editable);
    menu.addSeparator();
    menu.addItem(hintItem, "To bring it into your audio program: drag the DRAG grip onto a track there", false);

    juce::Component::SafePointer<TrackHeader> safe(this);
    // The index is captured now so a later renumbering cannot retarget the choice, and the
    // SafePointer turns the function into a no-op once the header is deleted.
    const int t0 = track;
    return { menu, [safe, t0](int id) {
                if (safe != nullptr)
                    safe->menuChosen(id, t0);
            } };
}

void TrackHeader::menuChosen(int id, int t)
{
    switch (id)
    {
        // Rename opens this header's own label editor whatever t is; the other items act on t, and
        // 0 from a dismissed menu falls to default and does nothing.
        case renameItem: nameLabel.showEditor(); return;
        case moveUpItem: session.moveTrack(t, t - 1); return;
        case moveDownItem: session.moveTrack(t, t + 1); return;
        case scrapItem: session.scrapTrack(t); return;
        case removeItem: session.removeTrack(t); return;
        default: return;
    }
}

void TrackHeader::showMenu()
{
    auto [menu, chosen] = buildMenu();
    // An empty function means buildMenu found the track gone.
    if (! chosen)
        return;
    showPopup(menu, *this, std::move(chosen));
}

std::function<void(const juce::PopupMenu&, juce::Component&, std::function<void(int)>)> TrackHeader::showPopup =
    [](const juce::PopupMenu& menu, juce::Component& target, std::function<void(int)> chosen) {
        juce::PopupMenu shown(menu);
        shown.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&target), std::move(chosen));
    };

// -- Painting -------------------------------------------------------------------------------------

void TrackHeader::paint(juce::Graphics& g)
{
    const bool selected = track == session.getSelectedTrack();
    const auto w = (float) getWidth(), h = (float) getHeight();
    // A selected header gets a lighter fill and a 3-pixel skin-coloured strip at its left; the
    // dark 1-pixel lines on the bottom and right edges separate it from its neighbours.
    g.fillAll(juce::Colour(selected ? 0xff2b251d : 0xff191714));
    if (selected)
    {
        g.setColour(skin().wave);
        g.fillRect(0.0f, 0.0f, 3.0f, h);
    }
    g.setColour(juce::Colours::black.withAlpha(0.7f));
    g.fillRect(0.0f, h - 1.0f, w, 1.0f);
    g.fillRect(w - 1.0f, 0.0f, 1.0f, h);
    if (! trackExists())
        return;
    paintContents(g);
    // The grip is drawn only where mouseDown accepts a drag: on a track with audio.
    if (theTrack().hasAudio())
        paintGrip(g);
    paintArmed(g);
}

void TrackHeader::paintContents(juce::Graphics& g)
{
    g.setFont(fonts::label(10.0f, false));
    // The contents text is dimmer, 0.35 alpha against 0.75, when the track has no take.
    g.setColour(skin().wave.withAlpha(theTrack().take != nullptr ? 0.75f : 0.35f));
    drawVisibleText(g, describeContents(), { 9.0f, 26.0f, (float) getWidth() - 30.0f, 14.0f },
                    juce::Justification::centredLeft);
}

void TrackHeader::paintGrip(juce::Graphics& g)
{
    g.setColour(juce::Colour(0xff3a342b));
    g.fillRoundedRectangle(gripArea().toFloat(), 3.0f);
    g.setColour(skin().cream.withAlpha(0.75f));
    // Three short bars at the grip's left form its handle, beside the DRAG text.
    for (float y : { 53.0f, 56.5f, 60.0f })
        g.fillRect(106.0f, y, 8.0f, 1.2f);
    g.setFont(fonts::label(9.5f, true));
    drawVisibleText(g, "DRAG", { 117.0f, 46.0f, 33.0f, 22.0f }, juce::Justification::centredLeft);
}

void TrackHeader::paintArmed(juce::Graphics& g)
{
    const auto caption = armedCaption();
    if (caption.isEmpty())
        return;
    // Full opacity while recording, 0.7 while merely armed.
    g.setColour(juce::Colour(0xffff6b5e).withAlpha(recording() ? 1.0f : 0.7f));
    g.setFont(fonts::label(9.5f, true));
    drawVisibleText(g, caption, { 10.0f, 72.0f, 80.0f, 14.0f }, juce::Justification::centredLeft);
}

void TrackHeader::resized()
{
    const int w = getWidth(), h = getHeight();
    // The label stops 28 pixels short of the right edge, leaving room for the meter placed 14
    // pixels in.
    nameLabel.setBounds(6, 4, w - 28, 22);
    armKey.setBounds(10, 46, 26, 22);
    muteKey.setBounds(38, 46, 26, 22);
    soloKey.setBounds(66, 46, 26, 22);
    meter.setBounds(w - 14, 6, 8, h - 12);
}
} // namespace wendloft::ui
