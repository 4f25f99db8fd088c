// The RECORD FROM entries for each view: programs, outputs and inputs as the system offers
// them, the current source kept when it is gone, and which entry is selected.
#include "model/PlatformText.h"
#include "ui/deck/SourceList.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace wendloft::ui
{
namespace
{
using ::testing::ElementsAre;

// "id text", "- id text" when disabled, "# text" for a heading; "*" marks the selected id.
std::vector<std::string> lines(const SourceList& list)
{
    std::vector<std::string> result;
    for (const auto& e : list.entries)
    {
        // An id of 0 marks a heading, which prints no id; the conditional spans the whole
        // concatenation, so only id lines can get the disabled dash. For example an enabled entry
        // 3 named Headphones that is also selected reads "3 Headphones *".
        std::string line = e.id == 0 ? "# " : (e.enabled ? "" : "- ") + std::to_string(e.id) + " ";
        line += e.text.toStdString();
        // Checking the id first keeps headings from ever getting the star.
        if (e.id != 0 && e.id == list.selected)
            line += " *";
        result.push_back(line);
    }
    return result;
}

// Expected texts that the platform words differently go through platformText, so the test matches
// the build's own wording.
std::string worded(const char* text)
{
    return platformText(text).toStdString();
}

// The name fills both of the first two fields.
InputDevice device(const juce::String& name, juce::StringArray channels, bool isDefault)
{
    return { name, name, std::move(channels), isDefault };
}

// A source for one program, with its identifier and the name shown for it.
RecordSource appSource(const juce::String& id, const juce::String& name)
{
    RecordSource s;
    s.kind = RecordSource::oneApp;
    s.app = id;
    s.appName = name;
    return s;
}

TEST(SourceList, SimpleViewOffersOutputsAndEveryInputChannelAndPair)
{
    SourceList::Offer offer;
    offer.outputs = { { "sink.a", "Speakers", true }, { "sink.b", "Headphones", false } };
    offer.inputs = { device("Mic", { "Left" }, true), device("Box", { "1", "2", "3", "4" }, false) };
    offer.current.device = "sink.b";
    // Outputs take ids from 1, the system default first, and inputs take ids from 20000, the
    // default input first. A four-channel device gets a mono entry per channel plus the stereo
    // pairs 1/2 and 3/4 only, each pair right after its first channel. The current device sink.b
    // matches Headphones, id 3.
    EXPECT_THAT(lines(SourceList::build(offer)),
                ElementsAre("1 " + worded("Windows default") + " (Speakers)", "2 Speakers", "3 Headphones *",
                            "# Microphone / audio interface", "20000 Default input: Mic (mono)", "20001 Mic: Left (mono)",
                            "20002 Box: 1 (mono)", "20003 Box: 1 / 2 (stereo)", "20004 Box: 2 (mono)",
                            "20005 Box: 3 (mono)", "20006 Box: 3 / 4 (stereo)", "20007 Box: 4 (mono)"));
}

TEST(SourceList, AdvancedViewOffersEverythingTheProgramsAndAPlaceholderWhenNoneIsPlaying)
{
    SourceList::Offer offer;
    offer.view = Session::View::advanced;
    offer.current.kind = RecordSource::everything;
    // In the advanced view, everything is id 1. When no program plays, the program section holds
    // only the disabled placeholder 98. The output default moves to 1000, and an empty input list
    // leaves a disabled 20000.
    EXPECT_THAT(lines(SourceList::build(offer)),
                ElementsAre("1 " + worded("Everything the PC plays (not Wendloft)") + " *", "# One program",
                            "- 98 (start a program playing, and it shows here)", "# One output, all of it",
                            "1000 " + worded("Windows default"), "# Microphone / audio interface",
                            "- 20000 No microphone or interface inputs found"));

    // Offered programs take ids from 100 in offer order, so org.b is 101. The stored name differs
    // from the offered one, yet the identifier still selects it.
    offer.apps = { { "org.a", "Alpha" }, { "org.b", "Beta" } };
    offer.current = appSource("org.b", "Beta (old name)");
    const auto list = SourceList::build(offer);
    EXPECT_EQ(list.selected, 101) << "a program is matched by its identifier";
    EXPECT_EQ(list.sources.at(100).app, "org.a");
    EXPECT_EQ(list.sources.at(100).appName, "Alpha");
}

TEST(SourceList, AProgramThatStoppedPlayingStaysSelectableAndSelected)
{
    SourceList::Offer offer;
    offer.view = Session::View::advanced;
    offer.current = appSource("org.gone", "Gone");
    // A current program that is not offered gets id 99 and keeps its identifier. It is placed
    // right after the program heading, so it is the third line.
    const auto list = SourceList::build(offer);
    EXPECT_EQ(list.selected, 99);
    EXPECT_EQ(list.sources.at(99).app, "org.gone");
    EXPECT_EQ(lines(list)[2], "99 Only Gone (not playing now) *");
    // The 99 entry takes the placeholder's place, so the list has as many lines as the empty
    // advanced list.
    EXPECT_EQ(lines(list).size(), 7u) << "no placeholder while the current source is a program";
}

TEST(SourceList, AMonoDefaultMicrophoneHasNoStereoEntries)
{
    SourceList::Offer offer;
    offer.inputs = { device("USB Mic", { "Mono" }, true) };
    offer.current.kind = RecordSource::audioInput;
    offer.current.device = "USB Mic";
    // The default input is 20000 and the device's own channel is 20001. The current source names
    // the device, so the named entry is selected rather than the default. One channel gives no
    // stereo pair.
    const auto list = SourceList::build(offer);
    EXPECT_THAT(lines(list), ElementsAre("1 " + worded("Windows default"), "# Microphone / audio interface",
                                         "20000 Default input: USB Mic (mono)", "20001 USB Mic: Mono (mono) *"));
    EXPECT_EQ(list.sources.at(20000).device, "") << "the default input is stored as the empty device";
}

TEST(SourceList, AnInputThatIsGoneIsListedUnavailableAndSelected)
{
    SourceList::Offer offer;
    offer.current.kind = RecordSource::audioInput;
    offer.current.device = "Old Box";
    offer.current.channel = 2;
    offer.current.channels = 2;
    // A current input missing from the offer takes 20000 itself and keeps its channel, which
    // pushes the no-inputs placeholder to 20001.
    auto list = SourceList::build(offer);
    EXPECT_EQ(lines(list)[2], "20000 Old Box (unavailable) *");
    EXPECT_EQ(lines(list)[3], "- 20001 No microphone or interface inputs found");
    EXPECT_EQ(list.sources.at(20000).channel, 2);

    // With no device named, the unavailable entry reads as the default input.
    offer.current.device = {};
    list = SourceList::build(offer);
    EXPECT_EQ(lines(list)[2], "20000 Default input (unavailable) *");
}

TEST(SourceList, WithNothingMatchedTheFirstItemIsSelected)
{
    SourceList::Offer offer;
    offer.current.device = "sink.unknown";
    // An output id that no entry carries falls back to id 1, the first entry.
    EXPECT_EQ(SourceList::build(offer).selected, 1);
}
} // namespace
} // namespace wendloft::ui
