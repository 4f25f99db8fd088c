/*
 * Fills the RECORD FROM combo box from what the Session and the system offer, and sets the
 * Session's source when the user picks an entry. refreshSources gathers an Offer, lets
 * SourceList::build turn it into entries, and keeps the id-to-source map in sourceIds, which
 * sourceChosen looks up. SourceBox runs its onBeforePopup hook, when one is set, just before its
 * popup opens.
 */
#include "ui/deck/DeckBase.h"

#include "ui/deck/SourceList.h"

namespace wendloft::ui
{
void DeckBase::SourceBox::showPopup()
{
    if (onBeforePopup)
        onBeforePopup();
    juce::ComboBox::showPopup();
}

void DeckBase::refreshSources()
{
    SourceList::Offer offer;
    offer.view = session.getView();
    offer.current = session.getSource();
    offer.outputs = session.getOutputs();
    offer.loopbackAvailable = LoopbackRecorder::processLoopbackAvailable();
    // Separate apps are listed only in the advanced view, and only when process loopback exists.
    if (offer.view == Session::View::advanced && offer.loopbackAvailable)
        offer.apps = listApps();
    // Inputs are listed only while the session is live.
    if (session.isLive())
        offer.inputs = listInputs();
    const auto list = SourceList::build(offer);

    outputs = offer.outputs;
    apps = offer.apps;
    sourceIds = list.sources;
    // Refilled without notification, so rebuilding the list does not count as a choice.
    sourceBox.clear(juce::dontSendNotification);
    for (const auto& entry : list.entries)
    {
        // An id of 0 marks a section heading, since a combo box item cannot use id 0.
        if (entry.id == 0)
            sourceBox.addSectionHeading(entry.text);
        else
            sourceBox.addItem(entry.text, entry.id);
        if (entry.id != 0 && ! entry.enabled)
            sourceBox.setItemEnabled(entry.id, false);
    }
    sourceBox.setSelectedId(list.selected, juce::dontSendNotification);
}

void DeckBase::sourceChosen()
{
    // An id that is not in the map, such as 0 for no selection, leaves the source as it is; the
    // tip and the focus are updated either way.
    const auto found = sourceIds.find(sourceBox.getSelectedId());
    if (found != sourceIds.end())
        session.setSource(found->second);
    updateFullLevelTip();
    takeFocusBack();
}
} // namespace wendloft::ui
