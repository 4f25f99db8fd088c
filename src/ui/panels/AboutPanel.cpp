/*
 * Shows a fixed-size panel with the program's name, version, description, takes folder and library
 * credits, plus three keys wired in the constructor. Only one update check runs at a time.
 * checkForUpdates creates the UpdateCheck held in `running`, and that check calls answered() with
 * its result. answered() drops the check, re-enables the key and writes the outcome to `status`,
 * which paint() draws. show() builds a panel with the shipped terms file, records it in lastShown
 * and hands ownership to an asynchronous call-out box. The destructor clears `running` first.
 */
#include "ui/panels/AboutPanel.h"

#include "model/PlatformText.h"
#include "platform/DesktopLauncher.h"
#include "platform/ResourcesFolder.h"
#include "ui/look/Fonts.h"
#include "ui/look/SkinList.h"

namespace wendloft::ui
{
namespace
{
// The libraries this build links, with their licences (the terms file has the whole list).
const char* const credits =
    "Built with JUCE (GPL 3) and Ogg Vorbis, FLAC and Opus (Xiph.Org, BSD). MP3: LAME (LGPL 2 or later, "
    "replaceable shared library); AAC and the system decoder: FFmpeg (LGPL/GPL); Rubber Band (GPL 2 or later); "
    "libsndfile and PulseAudio (LGPL 2.1 or later).";
} // namespace

// A SafePointer clears itself when the panel is deleted, so callers can test it against null after
// the call-out box has closed.
juce::Component::SafePointer<AboutPanel> AboutPanel::lastShown;

AboutPanel::AboutPanel(Session& s, const juce::File& termsFile) : session(s), termsText(termsFile)
{
    check.setTooltip(platformText("Asks pellinforth' site what the latest version is - the one time Wendloft "
                                  "connects to the internet, and only when you press this. Nothing about you is sent."));
    // None of the three keys takes keyboard focus, so a click never moves focus onto them.
    for (auto* key : { &openTakes, &terms, &check })
    {
        key->setWantsKeyboardFocus(false);
        addAndMakeVisible(*key);
    }
    openTakes.onClick = [this] { openTakesFolder(); };
    // The terms file is checked once, here; a missing file leaves the key disabled, so it can
    // never open a file that isn't there.
    terms.setEnabled(termsText.existsAsFile());
    terms.onClick = [this] { platform::openWithDesktop(termsText); };
    check.onClick = [this] { checkForUpdates(); };
    // By default a newer-version notice is shown against this panel; the owner may replace or
    // clear this callback.
    onNotice = [this](const UpdateNotice& notice) { notice.show(this); };
}

// The check goes first: its worker is cancelled and waited for while the panel is whole.
AboutPanel::~AboutPanel()
{
    running.reset();
}

juce::File AboutPanel::shippedTermsFile()
{
    // The file's existence is not checked here; the constructor disables LICENCE TERMS when the
    // file is absent.
    return platform::resourcesFolder().getChildFile("EULA.txt");
}

void AboutPanel::show(Session& session, juce::Rectangle<int> screenArea)
{
    auto panel = std::make_unique<AboutPanel>(session);
    // The fixed coordinates in resized() and paint() are laid out for this 440 x 282 size.
    panel->setSize(440, 282);
    // The pointer is taken before ownership moves into the box, and it keeps tracking the same
    // component afterwards.
    lastShown = panel.get();
    auto& box = juce::CallOutBox::launchAsynchronously(std::move(panel), screenArea, nullptr);
    // A click outside dismisses the box and is consumed, so it does not also act on whatever lies
    // under it.
    box.setDismissalMouseClicksAreAlwaysConsumed(true);
}

void AboutPanel::openTakesFolder()
{
    const auto folder = session.getTakesFolder();
    // The folder is created if needed so the desktop has something to open; if creation fails,
    // opening is still attempted.
    if (! folder.isDirectory())
        folder.createDirectory();
    platform::openWithDesktop(folder);
}

void AboutPanel::checkForUpdates()
{
    // Pressing again while a check is in flight does nothing; the key is also disabled until
    // answered() runs.
    if (running != nullptr)
        return;
    check.setEnabled(false);
    setStatus("Asking the site...");
    running = std::make_unique<UpdateCheck>(*this, UpdateCheck::timeoutMs,
                                            [this](const updates::Latest& latest, const juce::String& error) {
                                                answered(latest, error);
                                            });
}

void AboutPanel::answered(const updates::Latest& latest, const juce::String& error)
{
    // Releasing the finished check lets a later press start a new one.
    running.reset();
    check.setEnabled(true);
    // An error wins: its text becomes the status and `latest` is not looked at.
    if (error.isNotEmpty())
    {
        setStatus(error);
        return;
    }
    if (updates::isNewer(latest.version, updates::currentVersion))
    {
        setStatus("Wendloft " + latest.version + " is out.");
        // The status line changes even when onNotice has been cleared; only the notice depends on
        // it.
        if (onNotice)
            onNotice(UpdateNotice::about(latest));
        return;
    }
    setStatus(juce::String("You have the latest version, ") + updates::currentVersion + ".");
}

void AboutPanel::setStatus(const juce::String& text)
{
    status = text;
    // `status` is only drawn in paint(), so a repaint is needed for the new text to show.
    repaint();
}

juce::String AboutPanel::infoText() const
{
    // Built on each call, so the path follows the session's current takes folder.
    return "Recordings are kept in " + session.getTakesFolder().getFullPathName() + "\n" + credits;
}

void AboutPanel::resized()
{
    openTakes.setBounds(168, 190, 170, 30);
    terms.setBounds(346, 190, 76, 30);
    check.setBounds(20, 230, 170, 30);
}

void AboutPanel::paint(juce::Graphics& g)
{
    const auto& colours = skin();
    g.setGradientFill(juce::ColourGradient(colours.bandLight, 0.0f, 0.0f, colours.band, 0.0f, (float) getHeight(), false));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 8.0f);

    g.setColour(colours.wave);
    g.setFont(fonts::brand(24.0f));
    g.drawText("Wendloft", juce::Rectangle<int>(20, 14, 200, 30), juce::Justification::centredLeft, false);

    g.setColour(colours.bandText);
    g.setFont(fonts::label(12.0f, true));
    g.drawText(juce::String("by Pellinforth  -  version ") + updates::currentVersion,
               juce::Rectangle<int>(150, 20, 270, 20), juce::Justification::centredLeft, false);

    g.setColour(colours.cream);
    g.setFont(fonts::label(13.0f, false));
    g.drawText(platformText("Records system audio or a selected mic/interface input."),
               juce::Rectangle<int>(20, 50, 400, 18), juce::Justification::centredLeft, false);

    // Nothing is drawn until a check has set a status; the text shares the row with the check key
    // at y 230.
    if (status.isNotEmpty())
    {
        g.setColour(colours.vfd);
        g.setFont(fonts::label(11.5f, false));
        g.drawFittedText(status, juce::Rectangle<int>(198, 230, 224, 30), juce::Justification::centredLeft, 2);
    }

    g.setColour(colours.cream.withAlpha(0.8f));
    g.setFont(fonts::label(11.5f, false));
    // The text gets up to five lines in a 400 x 76 area; drawFittedText squeezes or truncates
    // longer text to fit.
    g.drawFittedText(infoText(), juce::Rectangle<int>(20, 104, 400, 76), juce::Justification::topLeft, 5);
}
} // namespace wendloft::ui
