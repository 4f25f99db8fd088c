/*
 * Builds a throw-away Session whose settings sit in a private temporary folder and dresses it for
 * one named state. It then renders either a stand-alone panel or the whole desk into an image and
 * writes that image as a PNG. In writeSnapshot, the state name picks the view, the hidden strips,
 * whether the demo tape is loaded and which scene runs on it. panelFor then decides whether a
 * panel or the desk is pictured. The Session and Desk live only inside an inner block, so the
 * image is taken before they go and the file is written after.
 */
#include "ui/panels/Snapshot.h"

#include "platform/PrivateTempFolder.h"
#include "ui/deck/Desk.h"
#include "ui/look/HandleValuePopup.h"
#include "ui/look/SkinList.h"
#include "ui/panels/CleanUpPanel.h"
#include "ui/panels/DemoTake.h"
#include "ui/panels/FxPanel.h"
#include "ui/panels/SongNamesPanel.h"
#include "ui/panels/TimerPanel.h"

namespace wendloft::ui
{
namespace
{
bool withDemoTape(const juce::String& state)
{
    // States pictured on the demo tape. Any other name, such as "timer" or "handle-pitch", starts
    // from an empty Session.
    static const juce::StringArray states { "demo",  "advanced", "advanced-wide", "advanced-split", "advanced-handles",
                                            "handles", "album",  "songs",        "fx",             "cleanup" };
    return states.contains(state);
}

void handlesScene(Session& session)
{
    session.beginEditGesture();
    ClipPlayback playback;
    playback.pitch = -3.0f;
    playback.keepTempo = true;
    playback.speed = 1.0f;
    session.setClipPlayback(playback);
    session.endEditGesture();
    session.setSelection({ 960000, 1440000 });
    // The preview is read back and altered rather than built anew, so fields not set here keep the
    // Session's values. The fade out is twice the fade in (96000 against 48000).
    auto preview = session.getSelectionPreview();
    preview.fadeIn = 48000;
    preview.fadeOut = 96000;
    preview.gainDb = -3.0f;
    session.setSelectionPreview(preview);
    session.setPlayMode(Session::PlayMode::returnToCursor);
    session.setStatus("Drag the highlight out as a WAV. Its edge grips resize it; gold handles preview temporary "
                      "fades and volume. Double-click a handle for exact settings.",
                      false);
}

// Track 1 cut in three, its last part moved to a new fourth track, its middle part selected,
// and the scissors armed.
void splitScene(Session& session)
{
    // The first split leaves the later part of track 1 as its clip 1, so the second split names
    // clip 1. Cutting it at 2304000 leaves three clips. Clip 2 then goes to the track index one
    // past the last, which is the new fourth track.
    session.splitClip(0, 0, 1152000);
    session.splitClip(0, 1, 2304000);
    session.moveClip(0, (int) session.getTape().tracks.size(), 0, 2);
    session.selectClip(0, 1, true);
    session.setPosition(1584000);
    // scissorsArmed is a plain field, so the change message is sent by hand for listeners to learn
    // of it.
    session.scissorsArmed = true;
    session.sendChangeMessage();
    session.setStatus("SCISSORS: click a clip to split. S splits at the playhead. Escape returns to normal editing.",
                      false);
}

SongInfo albumSong(const juce::String& title, const juce::String& artist)
{
    SongInfo song;
    song.title = title;
    song.artist = artist;
    song.album = "Late Show Mix";
    return song;
}

void albumScene(Session& session)
{
    // The sample rate is made int64_t first, so the marks at 0, 26 and 52 seconds are multiplied
    // in 64 bits: at 48000 Hz the second mark is 26 × 48000 = 1248000.
    const auto r = (int64_t) session.getSampleRate();
    session.applySongMarks({ { 0, albumSong("Midnight Static", "The Tapes") },
                             { 26 * r, albumSong("Neon Rain", "Hollow Coast") },
                             { 52 * r, albumSong("Last Train Home", "The Tapes") } });
    session.setSelection({});
    session.setStatus("Recorded 01:15.0. 3 songs, divided and named from what was playing: ALBUM > Save as an "
                      "album writes each one.",
                      false);
}

// Only a picture of the pitch popup: its change callback hands the values back unchanged and its
// close callback does nothing.
std::unique_ptr<juce::Component> handlePitchPopup()
{
    WaveformSettings::Values values;
    values.value = -3.0;
    values.speed = 100.0;
    values.duration = 8.0;
    values.keepTempo = true;
    values.shape = FadeShape::sCurve;
    return std::make_unique<WaveformSettings>(
        WaveformSettings::Kind::pitch, "Clip pitch / time", values, 12.0,
        [](WaveformSettings::Values v, bool) { return v; }, [](bool) {});
}

// Track 1 slowed to 85 % in a 30 % hall, and the pitch and reverb panel on it.
std::unique_ptr<juce::Component> slowedPanel(Session& session)
{
    // With no track the mix is left alone, and the panel is still made for track 0.
    if (! session.getTape().tracks.empty())
    {
        TrackMix mix = session.getTape().tracks[0].mix;
        mix.speed = 0.85f;
        mix.reverb.mix = 0.3f;
        session.setTrackMix(0, mix);
    }
    auto panel = std::make_unique<FxPanel>(session, 0);
    panel->setSize(FxPanel::designWidth, FxPanel::designHeight);
    return panel;
}

// The pictured component: a panel at its own size, or else the desk at its deck's design size.
std::unique_ptr<juce::Component> panelFor(const juce::String& state, Session& session)
{
    if (state == "songs")
        return std::make_unique<SongNamesPanel>(session);
    if (state == "fx")
        return slowedPanel(session);
    if (state == "handle-pitch")
        return handlePitchPopup();
    if (state == "timer")
    {
        auto panel = std::make_unique<TimerPanel>(session);
        panel->setSize(TimerPanel::width, TimerPanel::height);
        return panel;
    }
    if (state == "cleanup")
    {
        // The click and hiss settings are written before the panel is made, so they are already in
        // the settings when it is built.
        session.getSettings().setValue("cleanClicks", 2);
        session.getSettings().setValue("cleanHiss", 2);
        auto panel = std::make_unique<CleanUpPanel>(session);
        panel->setSize(CleanUpPanel::width, CleanUpPanel::height);
        return panel;
    }
    // Null means the desk is pictured instead.
    return nullptr;
}

bool writePng(const juce::Image& image, const juce::File& png)
{
    png.getParentDirectory().createDirectory();
    // The old file is deleted first because a JUCE FileOutputStream on an existing file writes at
    // its end.
    png.deleteFile();
    juce::FileOutputStream stream(png, 16384);
    if (! stream.openedOk())
        return false;
    juce::PNGImageFormat format;
    if (! format.writeImageToStream(image, stream))
        return false;
    // Flushing before reading the status makes a failed final write come back as false.
    stream.flush();
    return stream.getStatus().wasOk();
}

juce::Image picture(juce::Component& component, float scale)
{
    // Children are included and the image is scaled by `scale`; converting to ARGB gives one pixel
    // format whatever the snapshot returned.
    return component.createComponentSnapshot(component.getLocalBounds(), true, scale)
        .convertedToFormat(juce::Image::ARGB);
}
} // namespace

bool writeSnapshot(const juce::File& png, float scale, const juce::String& state, int skinIndex)
{
    // The skin is made current before anything is built, since the boxes and panels read skin()
    // colours when they are styled.
    setSkin(skinIndex);
    platform::PrivateTempFolder folder("wendloft-snapshot");
    // An empty File means no private folder could be made, and nothing is rendered then.
    if (folder.getFolder() == juce::File())
        return false;

    juce::Image image;
    {
        Session session(false, folder.getFolder().getChildFile("snapshot.settings"));
        session.getSettings().setValue("skinName", getSkin(skinIndex).name);
        // Every state starting with "advanced" shows the advanced view. The wide, split and
        // handles variants also hide the track effects and the master strip.
        const bool advanced = state.startsWith("advanced");
        session.setView(advanced ? Session::View::advanced : Session::View::simple);
        if (state == "advanced-wide" || state == "advanced-split" || state == "advanced-handles")
        {
            session.getSettings().setValue("showTrackEffects", false);
            session.getSettings().setValue("showMasterStrip", false);
        }

        // The Desk is made before the demo tape and scenes are applied, and it is kept even when a
        // panel is pictured.
        Desk desk(session, false);
        const bool demo = withDemoTape(state);
        if (demo)
            showDemoTape(session);
        if (state == "handles" || state == "advanced-handles")
            handlesScene(session);
        if (state == "advanced-split")
            splitScene(session);
        if (state == "album" || state == "songs")
            albumScene(session);

        if (auto panel = panelFor(state, session))
        {
            // A panel of zero width or height cannot be pictured, so the call fails with nothing
            // written.
            if (panel->getWidth() <= 0 || panel->getHeight() <= 0)
                return false;
            image = picture(*panel, scale);
        }
        else
        {
            // The desk is sized to its deck's design size and the shown deck is refreshed twice
            // before the picture. On the demo tape, fixed meter levels are shown.
            desk.setSize(desk.designSize().x, desk.designSize().y);
            desk.refreshShownDeck();
            desk.refreshShownDeck();
            if (demo)
                desk.getDeck().showLevels(0.17f, 0.6f);
            image = picture(desk, scale);
        }
    }
    // By now the Session, Desk and panel are gone, and only the image is left to write.
    return writePng(image, png);
}
} // namespace wendloft::ui
