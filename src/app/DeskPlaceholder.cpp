#include "app/DeskPlaceholder.h"

#include "ui/look/Fonts.h"
#include "ui/look/SkinList.h"

namespace wendloft
{
DeskPlaceholder::DeskPlaceholder(Session& s) : session(s)
{
    session.addChangeListener(this);
}

DeskPlaceholder::~DeskPlaceholder()
{
    session.removeChangeListener(this);
}

void DeskPlaceholder::paint(juce::Graphics& g)
{
    const auto& skin = ui::skin();
    g.fillAll(skin.desk);
    auto area = getLocalBounds().toFloat().reduced(20.0f);
    g.setColour(skin.cream);
    g.setFont(ui::fonts::brand(48.0f));
    // The name sits at the bottom of the upper half of the padded area. The status text starts 20
    // pixels below that half and wraps to at most three lines.
    g.drawText("Wendloft", area.removeFromTop(area.getHeight() / 2.0f), juce::Justification::centredBottom, false);
    g.setFont(ui::fonts::label(16.0f, false));
    g.setColour(session.isStatusError() ? skin.red : skin.cream.withAlpha(0.8f));
    g.drawFittedText(session.getStatus(), area.toNearestInt().withTrimmedTop(20), juce::Justification::centredTop, 3);
}

juce::String DeskPlaceholder::titleNow() const
{
    juce::String text = "Wendloft by Pellinforth";
    const auto mode = session.getMode();
    const bool recording = mode == Session::Mode::recording || mode == Session::Mode::recordingPaused;
    if (! recording && ! session.hasTake())
        return text;
    // Which unsaved flag counts depends on the view: the tape's in the advanced view, otherwise
    // the take's.
    const bool unsaved = session.getView() == Session::View::advanced ? session.isTapeDirty() : session.isTakeDirty();
    text << " - " << session.getTakeName();
    if (unsaved)
        text << " *";
    return text;
}

void DeskPlaceholder::changeListenerCallback(juce::ChangeBroadcaster*)
{
    repaint();
    const auto now = titleNow();
    // An unchanged title is not sent again, so a status-only change costs just the repaint.
    if (now == title)
        return;
    title = now;
    if (onTitle)
        onTitle(title);
}
} // namespace wendloft
