// The simple deck's FADE IN, VOLUME and FADE OUT knobs on a harness Session: each knob gesture
// is one undo step of the take's edit, joined by a gesture on the same knob within 700 ms
// only while that step is still the newest.
#include "support/SessionHarness.h"
#include "support/TapeFixtures.h"
#include "ui/KnobUndoCases.h"
#include "ui/deck/SimpleDeck.h"

#include <gtest/gtest.h>

namespace wendloft::test
{
namespace
{

class SimpleDeckKnobs : public SessionTest
{
protected:
    SimpleDeckKnobs()
    {
        // The deck lists RECORD FROM's inputs while it is built: no input devices here.
        ui::DeckBase::inputLister = [] { return std::vector<InputDevice> {}; };
        startSession();
    }

    ~SimpleDeckKnobs() override
    {
        deck.reset();
        ui::DeckBase::inputLister = [] { return listInputDevices(); };
    }

    // A four-second take with half-second fades at -6 dB, no undo step yet, and a new deck on it.
    ui::SimpleDeck& freshDeck()
    {
        deck.reset();
        auto clip = clipOf(constantTake(smallRate, (int64_t) (4 * smallRate), 0.25f));
        clip.takeName = "Song";
        clip.edit.fadeIn = clip.edit.fadeOut = (int64_t) (smallRate / 2);
        clip.edit.gain = -6.0f;
        session->showDemoTape(tapeWith({ clip }, smallRate), "Song", Session::View::simple);
        deck = std::make_unique<ui::SimpleDeck>(*session);
        deck->clock = [this] { return nowMs; };
        deck->refreshParts(0.0);
        return *deck;
    }

    // The fade shape chosen from the waveform's menu: one undo step.
    void changeFadeShape()
    {
        auto edit = session->getEdit();
        edit.fadeInShape = edit.fadeInShape == FadeShape::linear ? FadeShape::exponential : FadeShape::linear;
        session->applyEdit(edit);
    }

    double nowMs = 10000.0;
    std::unique_ptr<ui::SimpleDeck> deck;
};

TEST_F(SimpleDeckKnobs, EachKnobGestureIsOneUndoStepJoinedWithin700msOnlyOntoItsOwnNewestStep)
{
    const char* names[] = { "FADE IN", "VOLUME", "FADE OUT" };
    for (int index = 0; index < 3; ++index)
    {
        SCOPED_TRACE(names[index]);
        KnobOwnerUnderTest owner;
        owner.freshKnob = [this, index]() -> ui::TapeKnob& { return *freshDeck().knobs[(size_t) index]; };
        owner.anotherCommand = [this] { changeFadeShape(); };
        owner.tick = [this] { deck->refreshParts(1.0 / 60.0); };
        checkKnobUndoSteps(*session, nowMs, owner);
    }
}
} // namespace
} // namespace wendloft::test
