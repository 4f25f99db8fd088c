/*
 * Builds and draws the face shared by the decks: the constructor adds the keys, meters, cassette
 * and switches, wires each one to a Session call or a menu, and registers for the Session's change
 * messages, which the destructor undoes after stopping the timer. `paint` keeps `paintStatic`'s
 * output in an image cached at the display's physical pixel scale and draws `paintDynamic` over it
 * on every paint; `skinChanged` drops that cache and the skin textures so the next paint rebuilds
 * them. `placeKeys` fills `keyLabelAreas` in the order of `transportKeys`, and `paintKeyLabels`
 * walks both lists by the same index. A click on the badge asks for the about box through
 * `onAboutRequested`.
 */
#include "ui/deck/DeckBase.h"

#include "model/PlatformText.h"
#include "ui/look/Drawing.h"
#include "ui/look/Fonts.h"
#include "ui/look/SkinList.h"
#include "ui/look/Textures.h"
#include "ui/panels/FxPanel.h"

namespace wendloft::ui
{
// Static, so one value is shared by every deck.
bool DeckBase::keyboardShortcuts = true;
// A static hook: assigning it changes how every deck lists its inputs; by default it asks
// `listInputDevices`.
std::function<std::vector<InputDevice>()> DeckBase::inputLister = [] { return listInputDevices(); };

namespace
{
// The badge's hit area, used by the cursor change and the about click; it matches the "Wendloft"
// text rectangle drawn in `paintBadge` in height.
constexpr int badgeWidth = 250;
constexpr int badgeHeight = 42;

// A face whose light colour has perceived brightness below 0.45 counts as dark, and the sheen and
// rim highlights are toned down on it (0.08 against 0.35, 0.18 against 0.7).
bool isDarkFace(const Skin& s)
{
    return s.faceLight.getPerceivedBrightness() < 0.45f;
}
} // namespace

// The window is sized first, and the brushed texture is made once at the design size and later
// stretched over the face; `lastTickMs` is set last, as the time the first tick measures from.
DeckBase::DeckBase(Session& s, int width, int height)
    : session(s), designWidth(width), designHeight(height), dialogs(makeDesktopDialogs())
{
    setSize(designWidth, designHeight);
    setWantsKeyboardFocus(true);
    brushedImage = brushedMetal(designWidth, designHeight);
    addChildren();
    wireTransport();
    wireEditKeys();
    wireSwitches();
    session.addChangeListener(this);
    lastTickMs = juce::Time::getMillisecondCounterHiRes();
}

// With the timer stopped and the listener removed, neither timer callbacks nor change messages
// from the Session reach this deck any more.
DeckBase::~DeckBase()
{
    stopTimer();
    session.removeChangeListener(this);
}

void DeckBase::addChildren()
{
    for (juce::Component* c : std::initializer_list<juce::Component*> { &cassette, &leftMeter, &rightMeter, &counter, &grip })
        addAndMakeVisible(c);
    for (auto* key : transportKeys)
        addAndMakeVisible(key);
    for (auto* key : { &cutKey, &keepKey, &normalizeKey, &louderKey, &quieterKey, &reverseKey, &undoKey, &redoKey,
                       &zoomOutKey, &zoomInKey, &fitKey, &pitchKey, &albumKey, &cleanUpKey, &timerKey, &recSetupKey })
        addAndMakeVisible(key);
    addAndMakeVisible(sourceBox);
    addAndMakeVisible(fullLevelSwitch);
    // The auto-record and loop switches are added hidden and stay invisible until something calls
    // `setVisible` on them.
    addChildComponent(autoRecSwitch);
    addChildComponent(loopSwitch);
    addAndMakeVisible(modeSwitch);
    addAndMakeVisible(colorsKey);
    addAndMakeVisible(batchKey);
    // No child takes keyboard focus, so key presses keep going to the deck, which asked for focus
    // in the constructor; the combo box also must not take it on a click.
    for (auto* child : getChildren())
        child->setWantsKeyboardFocus(false);
    sourceBox.setMouseClickGrabsKeyboardFocus(false);
}

void DeckBase::wireTransport()
{
    recKey.setTooltip(platformText("Record what your PC is playing (R)"));
    recKey.onClick = [this] { session.record(); };
    playKey.setTooltip("Play (Space). Right-click: normal, loop highlight, loop clip, or always restart from your "
                       "cursor point.");
    playKey.onClick = [this] { session.play(); };
    playKey.onRightClick = [this] { showPlayModeMenu(); };
    pauseKey.setTooltip("Hold playing or recording; press again to carry on (P)");
    pauseKey.onClick = [this] { session.pause(); };
    stopKey.setTooltip("Stop (Space while playing)");
    stopKey.onClick = [this] { session.stop(); };
    startKey.setTooltip("Back to the start (Home). Left arrow: back 5 seconds; Shift: 30 seconds. Hold to repeat.");
    startKey.onClick = [this] { session.goToStart(); };
    endKey.setTooltip("On to the end (End). Right arrow: forward 5 seconds; Shift: 30 seconds. Hold to repeat.");
    endKey.onClick = [this] { session.goToEnd(); };
    ejectKey.setTooltip(platformText("Scrap the take - Ctrl+Z brings it back"));
    ejectKey.onClick = [this] { showEjectMenu(); };
    loadKey.setTooltip(platformText("Open audio, a saved tape or earlier takes, or choose Batch Convert (Ctrl+O opens a "
                                    "sound file)"));
    loadKey.onClick = [this] { showLoadMenu(); };
    saveKey.setTooltip(platformText("Save as WAV or MP3, with your edits (Ctrl+S)"));
    saveKey.onClick = [this] { showSaveMenu(); };
}

void DeckBase::wireEditKeys()
{
    // The modifiers are read when the key is clicked, not when it is wired, so Shift at click time
    // picks the 3 dB step.
    const auto shiftHeld = [] { return juce::ModifierKeys::getCurrentModifiers().isShiftDown(); };
    cutKey.setTooltip("Take the selection out (Delete)");
    cutKey.onClick = [this] { session.cutSelection(); };
    keepKey.setTooltip("Keep only the selection - the rest is greyed out, and can be dragged back (K)");
    keepKey.onClick = [this] { session.keepSelection(); };
    normalizeKey.setTooltip("Set the volume: the loudest moment to -1 dBFS (N), or as loud as Spotify, YouTube or Apple "
                            "Music play (LUFS)");
    normalizeKey.onClick = [this] { showNormalizeMenu(); };
    louderKey.setTooltip("Permanently turn the selected audio up 1 dB, Shift: 3 dB (Up arrow). The gold waveform handle "
                         "changes only the temporary preview/export level.");
    louderKey.onClick = [this, shiftHeld] { session.changeSelectionGain(shiftHeld() ? 3.0f : 1.0f); };
    quieterKey.setTooltip("Permanently turn the selected audio down 1 dB, Shift: 3 dB (Down arrow). Undo restores it.");
    quieterKey.onClick = [this, shiftHeld] { session.changeSelectionGain(shiftHeld() ? -3.0f : -1.0f); };
    reverseKey.setTooltip("Play the selection backwards; again turns it back (V)");
    reverseKey.onClick = [this] { session.reverseSelection(); };
    undoKey.setTooltip(platformText("Undo (Ctrl+Z)"));
    undoKey.onClick = [this] { session.undo(); };
    redoKey.setTooltip(platformText("Redo (Ctrl+Y)"));
    redoKey.onClick = [this] { session.redo(); };
    zoomOutKey.setTooltip("Zoom out (G)");
    // 1.6 and 0.625 are reciprocals (1.6 × 0.625 = 1.0), so one zoom out followed by one zoom in
    // returns to the same zoom.
    zoomOutKey.onClick = [this] { zoomBy(1.6); };
    zoomInKey.setTooltip("Zoom in (H)");
    zoomInKey.onClick = [this] { zoomBy(0.625); };
    fitKey.setTooltip("Show everything (F)");
    fitKey.onClick = [this] { zoomToFit(); };
    pitchKey.setTooltip("Slowed + reverb: slow the take and put it in a hall - the usual settings as presets, heard at "
                        "once");
    // The panel opens for whatever track `FxPanel::trackFor` picks from the session, placed beside
    // the PITCH key.
    pitchKey.onClick = [this] { FxPanel::show(session, FxPanel::trackFor(session), pitchKey); };
    albumKey.setTooltip("A whole album in one take: find the gaps between the songs, and save each song as its own "
                        "file");
    albumKey.onClick = [this] { showAlbumMenu(); };
    cleanUpKey.setTooltip("Clean up the take: take out mains hum, clicks and crackle, and hiss");
    cleanUpKey.onClick = [this] { showCleanUp(); };
    timerKey.setTooltip("Record at a set time, and stop at a set time or after so long");
    timerKey.onClick = [this] { showTimer(); };
    recSetupKey.setTooltip("How REC works: wait for sound, stop or split at silence, name the songs from what is "
                           "playing, keep the seconds before REC, and REC from any program");
    recSetupKey.onClick = [this] { showRecSetupMenu(); };
    grip.setTooltip("Highlight a section, then drag this grip to your desktop, a folder or an app that accepts WAV "
                    "files. No Save dialog needed.");
    // A plain click on the grip exports nothing and only shows a hint; the export happens in
    // `onDragOut`.
    grip.onClick = [this] {
        session.setStatus("Highlight a section, then drag DRAG SECTION out to a folder, desktop or audio app.", false);
    };
    grip.onDragOut = [this] { dragSectionOut(); };
}

void DeckBase::wireSwitches()
{
    sourceBox.setTooltip("What Wendloft records");
    sourceBox.onBeforePopup = [this] { refreshSources(); };
    sourceBox.onChange = [this] { sourceChosen(); };
    // Set without notification, so the initial state does not fire `onClick` and write the same
    // value back to the Session.
    fullLevelSwitch.setToggleState(session.getRestoreFullLevel(), juce::dontSendNotification);
    // The tooltip is rebuilt after each change, since `updateFullLevelTip` runs on every click.
    fullLevelSwitch.onClick = [this] {
        session.setRestoreFullLevel(fullLevelSwitch.getToggleState());
        updateFullLevelTip();
    };
    autoRecSwitch.setTooltip("Sound-activated: REC waits for sound and keeps half a second from before it. REC SETUP "
                             "sets when it stops by itself.");
    autoRecSwitch.onClick = [this] { session.setAutoRecord(autoRecSwitch.getToggleState()); };
    loopSwitch.setTooltip("Play the selection round and round (L)");
    loopSwitch.onClick = [this] { session.setLoop(loopSwitch.getToggleState()); };
    modeSwitch.setTooltip("Simple: one take. Advanced: tracks, a mixer and more. The take on track 1 is the same in "
                          "both.");
    modeSwitch.onChange = [this](bool advanced) {
        session.setView(advanced ? Session::View::advanced : Session::View::simple);
    };
    colorsKey.setTooltip("The deck's colors and finish: Silver, Walnut, Cherry, 8-Track and more - or your own color "
                         "files");
    colorsKey.onClick = [this] { showSkinMenu(); };
    batchKey.setTooltip("Convert audio files or folders to WAV, FLAC, MP3, Ogg or AAC");
    // With no handler assigned the key does nothing.
    batchKey.onClick = [this] {
        if (onBatchConvert)
            onBatchConvert();
    };
}

// REC and PLAY span two key slots plus the gap between them. With keyWidth 60 and gap 10 a wide
// key is 130 px and the next key starts 140 px further on, while a normal key is 60 px and moves x
// on by 70. Each label area sits 21 px above its key, 16 px tall and 4 px wider on each side,
// stored at the same index as its key.
void DeckBase::placeKeys(int x, int y, int keyWidth, int gap, int keyHeight)
{
    keyLabelAreas.clear();
    for (auto* key : transportKeys)
    {
        const bool wide = key == &recKey || key == &playKey;
        const int width = wide ? gap + 2 * keyWidth : keyWidth;
        key->setBounds(x, y, width, keyHeight);
        keyLabelAreas.emplace_back(x - 4, y - 21, width + 8, 16);
        x += gap + width;
    }
}

juce::Rectangle<int> DeckBase::badgeArea() const
{
    // With wood cheeks the badge moves right by 30 px, the cheek width used in `paintBody`, from
    // 12 to 42, so it stays over the "Wendloft" text drawn at cheek + 12.
    return { skin().woodCheeks ? 42 : 12, 14, badgeWidth, badgeHeight };
}

void DeckBase::skinChanged()
{
    // The wood, hammered and face images depend on the skin, so they are dropped and rebuilt by
    // the next paint; the brushed texture is kept, as it is made without reference to the skin.
    // Children are repainted too, since they may draw with skin colours.
    woodImage = {};
    hammeredImage = {};
    faceCache = {};
    repaint();
    for (auto* child : getChildren())
        child->repaint();
}

// By default there is no dynamic layer; the whole face comes from the cache.
void DeckBase::paintDynamic(juce::Graphics&) {}

void DeckBase::paint(juce::Graphics& g)
{
    // At a scale of 2.0 the cache holds twice the component's pixels and is drawn back into its
    // logical bounds, so it stays sharp. The 1e-4 tolerance keeps float noise in the scale from
    // rebuilding it on every paint.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (! faceCache.isValid() || std::abs(faceCacheScale - scale) > 1.0e-4f)
    {
        faceCacheScale = scale;
        faceCache = juce::Image(juce::Image::ARGB, juce::roundToInt(scale * (float) getWidth()),
                                juce::roundToInt(scale * (float) getHeight()), true);
        juce::Graphics cacheGraphics(faceCache);
        cacheGraphics.addTransform(juce::AffineTransform::scale(scale));
        paintStatic(cacheGraphics);
    }
    g.drawImage(faceCache, getLocalBounds().toFloat());
    // Drawn on every paint, over the cached image.
    paintDynamic(g);
}

void DeckBase::paintBody(juce::Graphics& g)
{
    const auto& s = skin();
    const float w = (float) getWidth(), h = (float) getHeight();
    // Each cheek is 30 px wide, leaving a face of width − 60, clamped so a very narrow window
    // gives 0 instead of a negative width.
    const float cheek = s.woodCheeks ? 30.0f : 0.0f;
    const float faceX = cheek, faceW = std::max(0.0f, w - 2.0f * cheek);
    const juce::Rectangle<float> face(faceX, 0.0f, faceW, h);
    const bool dark = isDarkFace(s);
    {
        // The cheeks, face and shading are clipped to the 18 px rounded outline; the saved state
        // is restored at the closing brace, so the rims below draw without the clip.
        juce::Graphics::ScopedSaveState clip(g);
        juce::Path outline;
        outline.addRoundedRectangle(getLocalBounds().toFloat(), 18.0f);
        g.reduceClipRegion(outline);

        if (s.woodCheeks)
        {
            if (! woodImage.isValid())
                woodImage = woodGrain(64, getHeight());
            for (const float x : { 0.0f, w - cheek })
            {
                const juce::Rectangle<float> area(x, 0.0f, cheek, h);
                g.drawImage(woodImage, area);
                // Each cheek is shaded from a light left edge to a dark right edge across its own
                // width.
                g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(0.18f), x, 0.0f,
                                                       juce::Colours::black.withAlpha(0.25f), x + cheek, 0.0f, false));
                g.fillRect(area);
            }
            g.setColour(juce::Colours::black.withAlpha(0.45f));
            // This dark band is 2 px wider than the face on each side; the face painted over it
            // leaves a 2 px seam where it meets each cheek.
            g.fillRect(faceX - 2.0f, 0.0f, faceW + 4.0f, h);
        }

        g.setGradientFill(juce::ColourGradient(s.faceLight, 0.0f, 0.0f, s.faceDark, 0.0f, h, false));
        g.fillRect(face);
        paintFinish(g, face);

        // A sheen over the top 90 px and a darkening over the bottom 160 px; the sheen is much
        // fainter on a dark face.
        g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(dark ? 0.08f : 0.35f), 0.0f, 0.0f,
                                               juce::Colours::transparentWhite, 0.0f, 90.0f, false));
        g.fillRect(face.withHeight(90.0f));
        g.setGradientFill(juce::ColourGradient(juce::Colours::transparentBlack, 0.0f, h - 160.0f,
                                               juce::Colours::black.withAlpha(0.14f), 0.0f, h, false));
        g.fillRect(face.withTop(h - 160.0f));
    }
    g.setColour(juce::Colours::white.withAlpha(dark ? 0.18f : 0.7f));
    g.drawRoundedRectangle(1.5f, 1.5f, w - 3.0f, h - 3.0f, 17.0f, 1.2f);
    g.setColour(s.faceEdge.withAlpha(0.9f));
    g.drawRoundedRectangle(0.5f, 0.5f, w - 1.0f, h - 1.0f, 18.0f, 1.2f);
    paintBadge(g, cheek);
    if (! s.woodCheeks)
    {
        drawScrew(g, { 17.0f, 17.0f }, 6.0f, 0.67f);
        drawScrew(g, { w - 17.0f, 17.0f }, 6.0f, 0.01f * (w - 17.0f) + 0.5f);
    }
}

void DeckBase::paintFinish(juce::Graphics& g, juce::Rectangle<float> face)
{
    const auto& s = skin();
    // A skin picture replaces the finish entirely, filling the face.
    if (s.picture.isValid())
    {
        g.drawImage(s.picture, face, juce::RectanglePlacement::fillDestination);
        return;
    }
    const auto brushed = [&](float opacity) {
        g.setOpacity(opacity);
        g.drawImage(brushedImage, face);
        g.setOpacity(1.0f);
    };
    // A face value that matches no case falls to `default` and gets the full-strength brushed
    // finish.
    switch ((SkinFace) s.face)
    {
        case SkinFace::champagne: brushed(0.7f); break;
        case SkinFace::matte: brushed(0.45f); break;
        case SkinFace::hammered:
            if (! hammeredImage.isValid())
                hammeredImage = hammered(getWidth(), getHeight());
            g.drawImage(hammeredImage, face);
            break;
        case SkinFace::glass:
        {
            // The glass highlight rises to 16% white at 28% of the face height and fades out by
            // 33%; on a 600 px face that is at 168 px and by 198 px.
            const float top = face.getHeight() * 0.28f, low = face.getHeight() * 0.33f;
            g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(0.0f), 0.0f, 0.0f,
                                                   juce::Colours::white.withAlpha(0.16f), 0.0f, top, false));
            g.fillRect(face.withHeight(top));
            g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(0.16f), 0.0f, top,
                                                   juce::Colours::white.withAlpha(0.0f), 0.0f, low, false));
            g.fillRect(face.withY(top).withHeight(low - top));
            brushed(0.12f);
            break;
        }
        case SkinFace::brushed:
        default: brushed(1.0f); break;
    }
}

void DeckBase::paintBadge(juce::Graphics& g, float cheek)
{
    const auto& s = skin();
    g.setFont(fonts::brand(34.0f));
    // The same text is drawn 1 px lower in the shadow colour first, so the badge colour on top
    // looks raised.
    g.setColour(s.badgeShadow);
    g.drawText("Wendloft", juce::Rectangle<float>(cheek + 12.0f, 15.0f, 260.0f, 42.0f), juce::Justification::centredLeft,
               false);
    g.setColour(s.badge);
    g.drawText("Wendloft", juce::Rectangle<float>(cheek + 12.0f, 14.0f, 260.0f, 42.0f), juce::Justification::centredLeft,
               false);
    g.setFont(fonts::label(10.0f, true));
    g.setColour(s.badge.withAlpha(0.85f));
    g.drawText("by Pellinforth", juce::Rectangle<float>(cheek + 150.0f, 40.0f, 110.0f, 14.0f),
               juce::Justification::centredLeft, false);
    // Three stripes 6 px apart, at y 26, 32 and 38, each 3.5 px tall, in the skin's three stripe
    // colours.
    for (int i = 0; i < 3; ++i)
    {
        g.setColour(s.stripes[(size_t) i]);
        g.fillRect(cheek + 190.0f, 26.0f + 6.0f * (float) i, 150.0f, 3.5f);
    }
    // The engraved subtitle names a multitrack deck in the advanced view and a stereo deck
    // otherwise.
    const bool advanced = session.getView() == Session::View::advanced;
    drawEngraved(g,
                 juce::String(juce::CharPointer_UTF8(advanced ? "MULTITRACK CASSETTE DECK  \xc2\xb7  SYSTEM AUDIO + MIC / INTERFACE"
                                                              : "STEREO CASSETTE DECK  \xc2\xb7  SYSTEM AUDIO + MIC / INTERFACE")),
                 { cheek + 14.0f, 52.0f, 420.0f, 16.0f }, juce::Justification::centredLeft, fonts::label(10.5f, true));
}

void DeckBase::paintKeyLabels(juce::Graphics& g)
{
    // A REC key narrower than 70 px gets 11 px labels instead of 12 px.
    g.setFont(fonts::label(recKey.getWidth() < 70 ? 11.0f : 12.0f, true));
    // Bounded by both lists, so no label is drawn before `placeKeys` has filled the areas.
    for (size_t i = 0; i < transportKeys.size() && i < keyLabelAreas.size(); ++i)
    {
        // Only the REC label is red; the rest use the skin's band text colour.
        g.setColour(transportKeys[i] == &recKey ? juce::Colour(0xffff6b5e) : skin().bandText);
        g.drawText(transportKeys[i]->getButtonText(), keyLabelAreas[i], juce::Justification::centred, false);
    }
}

void DeckBase::mouseMove(const juce::MouseEvent& e)
{
    const bool overBadge = badgeArea().contains(e.getPosition());
    setMouseCursor(overBadge ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void DeckBase::mouseDown(const juce::MouseEvent& e)
{
    // Only when a handler is set; it gets the badge area in screen coordinates, for placing what
    // it opens.
    if (badgeArea().contains(e.getPosition()) && onAboutRequested)
        onAboutRequested(localAreaToGlobal(badgeArea()));
}

void DeckBase::takeFocusBack()
{
    // Focus is taken back only while the deck is showing on screen.
    if (isShowing())
        grabKeyboardFocus();
}
} // namespace wendloft::ui
