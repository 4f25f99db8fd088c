/*
 * Builds the Clip Properties alert window with one combo box per output, reads the chosen routing
 * back from it, and lets the waveform view open it for a stereo take and carry out the answer.
 * showClipProperties records the clip it was opened for in a ClipMemo and hands the window to a
 * modal callback. When Apply is pressed, applyClipChannels runs later and checks that the session
 * still shows that same clip. It then makes the clip current if needed and sets its channel
 * routing.
 */
#include "ui/look/ClipPropertiesDialog.h"

#include "ui/look/WaveformView.h"

namespace wendloft::ui
{
namespace
{
// addComboBox numbers its items from 1 in the order given, so source 0 (left) is id 1 and source 1
// (right) is id 2.
constexpr int sourceLeftId = 1;
constexpr int sourceRightId = 2;

void addSourceBox(juce::AlertWindow& dialog, const juce::String& name, const juce::String& label, int source)
{
    dialog.addComboBox(name, { "Source Left (L)", "Source Right (R)" }, label);
    auto* box = dialog.getComboBoxComponent(name);
    box->setTitle(label);
    // Any source other than 1 shows as left: a source of 0 selects id 1 and a source of 1 selects
    // id 2.
    box->setSelectedId(source == 1 ? sourceRightId : sourceLeftId, juce::dontSendNotification);
}

int sourceShown(juce::AlertWindow& dialog, const juce::String& name)
{
    const auto* box = dialog.getComboBoxComponent(name);
    // A missing box or one showing the left item both read as source 0; only the right item gives
    // 1.
    return box != nullptr && box->getSelectedId() == sourceRightId ? 1 : 0;
}
} // namespace

std::unique_ptr<juce::AlertWindow> ClipPropertiesDialog::create(const juce::String& takeName, ClipChannels channels,
                                                                juce::Component* associated)
{
    auto dialog = std::make_unique<juce::AlertWindow>("Clip Properties",
                                                      "Choose the source channel for each output.\n" + takeName,
                                                      juce::MessageBoxIconType::NoIcon, associated);
    addSourceBox(*dialog, "left", "Left output (L)", channels.leftSource);
    addSourceBox(*dialog, "right", "Right output (R)", channels.rightSource);
    dialog->addButton("Apply", applied, juce::KeyPress(juce::KeyPress::returnKey));
    dialog->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    return dialog;
}

ClipChannels ClipPropertiesDialog::chosen(juce::AlertWindow& dialog)
{
    return { sourceShown(dialog, "left"), sourceShown(dialog, "right") };
}

void WaveformView::showClipProperties()
{
    const auto take = laneTake();
    if (! session.canEdit() || take == nullptr || take->channels != 2)
        return;
    ClipMemo memo;
    memo.track = lane ? track : 0;
    memo.clipIndex = lane ? clip : 0;
    memo.take = take;
    memo.tapeGeneration = session.getTapeGeneration();
    const auto& shownClip = session.getClip(memo.track, memo.clipIndex);

    // The window leaves the unique_ptr because enterModalState is called with deleteWhenDismissed
    // set, so the modal manager deletes it after the callback.
    auto* dialog = ClipPropertiesDialog::create(shownClip.takeName, shownClip.channels, this).release();
    // These SafePointers turn null if the view or the window is deleted before the dialog is
    // answered, which is why the callback tests both.
    juce::Component::SafePointer<WaveformView> view(this);
    juce::Component::SafePointer<juce::AlertWindow> window(dialog);
    // The memo is captured by value, so the callback still knows which clip the dialog was opened
    // for after the selection or tape has moved.
    dialog->enterModalState(true, juce::ModalCallbackFunction::create([view, window, memo](int result) {
                                if (result == ClipPropertiesDialog::applied && view != nullptr && window != nullptr)
                                    view->applyClipChannels(memo, ClipPropertiesDialog::chosen(*window));
                            }),
                            true);
}

void WaveformView::applyClipChannels(const ClipMemo& memo, ClipChannels channels)
{
    const auto wantedView = lane ? Session::View::advanced : Session::View::simple;
    // Every identity recorded when the dialog opened must still hold: the tape generation, the
    // lane's take, the track and clip for a lane, and the view. Any difference stops here with a
    // status message, so no routing lands on another clip.
    const bool sameClip = session.getTapeGeneration() == memo.tapeGeneration && laneTake() == memo.take
                       && (! lane || (track == memo.track && clip == memo.clipIndex))
                       && session.getView() == wantedView;
    if (! sameClip)
    {
        session.setStatus("The clip changed. Open Clip Properties again.", false);
        return;
    }
    // The simple view is treated as track 0, matching the memo, which stores track 0 whenever lane
    // is false.
    const int selectedTrack = session.getView() == Session::View::simple ? 0 : session.getSelectedTrack();
    // setClipChannels takes no clip, so the memo's clip is made current first, and only when it is
    // not current already.
    if (selectedTrack != memo.track || session.getCurrentClip() != memo.clipIndex)
        session.selectClip(memo.track, memo.clipIndex, true);
    session.setClipChannels(channels);
}
} // namespace wendloft::ui
