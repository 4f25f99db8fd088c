// The user's own slowed + reverb presets in the settings file: what is stored, how a hand-edited
// or damaged list reads, replacing and deleting by name in any letter case, and matching a mix.
#include "support/ScratchFolder.h"
#include "ui/panels/FxPresets.h"

#include <gtest/gtest.h>

namespace wendloft::test
{
namespace
{
// Fixture: each test gets its own scratch folder and a settings file opened in it. scratch is
// declared before settings, so it exists when the constructor body opens the file, and it outlives
// the file when the fixture is destroyed.
class FxPresets : public testing::Test
{
protected:
    FxPresets() { settings = open(); }

    // Each call builds a new PropertiesFile on the same settings.xml, so calling it again reads
    // what is on the disk rather than another object's unsaved memory.
    std::unique_ptr<juce::PropertiesFile> open() const
    {
        juce::PropertiesFile::Options options;
        options.millisecondsBeforeSaving = -1; // written only when asked
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        return std::make_unique<juce::PropertiesFile>(scratch.file("settings.xml"), options);
    }

    // Puts raw text under the fxPresets key in memory only; nothing reaches the disk until
    // something saves it.
    void storeText(const juce::String& text) { settings->setValue("fxPresets", text); }

    // Sets only name, speed and reverb mix; every other field keeps FxPreset's defaults.
    static FxPreset preset(const juce::String& name, float speed, float reverbMix)
    {
        FxPreset p;
        p.name = name;
        p.speed = speed;
        p.reverb.mix = reverbMix;
        return p;
    }

    // Names in stored order, so a single expectation checks both order and duplicates.
    static std::vector<std::string> names(const std::vector<FxPreset>& presets)
    {
        std::vector<std::string> out;
        for (const auto& p : presets)
            out.push_back(p.name.toStdString());
        return out;
    }

    ScratchFolder scratch;
    std::unique_ptr<juce::PropertiesFile> settings;
};

TEST_F(FxPresets, ASavedPresetReachesTheFileAtOnceAndReadsBackWhole)
{
    // The spaces around the name are there to be trimmed: the read-back expects "Night Drive".
    FxPreset p = preset("  Night Drive ", 0.85f, 0.3f);
    p.pitch = -2.5f;
    p.pitchKeepTempo = false;
    p.reverb.size = 0.8f;
    p.reverb.decay = 3.8f;
    p.reverb.preDelay = 35.0f;
    p.reverb.damping = 0.45f;
    p.reverb.width = 0.6f;
    // Automatic saving is off in open(), so saveFxPreset itself must write the file for the
    // reopened copy to see it.
    ASSERT_TRUE(saveFxPreset(*settings, p));

    const auto reopened = open(); // what is on the disk, not the open file's memory
    const auto read = loadFxPresets(*reopened);
    ASSERT_EQ(read.size(), 1u);
    const auto& r = read[0];
    EXPECT_EQ(r.name, "Night Drive");
    EXPECT_FLOAT_EQ(r.speed, 0.85f);
    EXPECT_FLOAT_EQ(r.pitch, -2.5f);
    EXPECT_FALSE(r.pitchKeepTempo);
    EXPECT_FLOAT_EQ(r.reverb.mix, 0.3f);
    EXPECT_FLOAT_EQ(r.reverb.size, 0.8f);
    EXPECT_FLOAT_EQ(r.reverb.decay, 3.8f);
    EXPECT_FLOAT_EQ(r.reverb.preDelay, 35.0f);
    EXPECT_FLOAT_EQ(r.reverb.damping, 0.45f);
    EXPECT_FLOAT_EQ(r.reverb.width, 0.6f);

    // One line of JSON with exactly the ten keys, in order.
    const auto text = reopened->getValue("fxPresets");
    EXPECT_FALSE(text.containsChar('\n'));
    const juce::StringArray keys { "name", "speed", "pitch", "pitchKeepTempo", "mix",
                                   "size", "decay", "preDelay", "damping", "width" };
    const juce::var parsed = juce::JSON::parse(text);
    // parsed[0] is the single stored element; a null object here means it was not a JSON object.
    auto* object = parsed[0].getDynamicObject();
    ASSERT_NE(object, nullptr);
    const auto& properties = object->getProperties();
    // Equal counts plus the order check below leave no room for lowCut, highCut or any other extra
    // key.
    ASSERT_EQ(properties.size(), keys.size());
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ(properties.getName(i).toString(), keys[i]);
}

TEST_F(FxPresets, TheCutFiltersAreNeitherStoredNorApplied)
{
    FxPreset p = preset("Tape", 0.9f, 0.2f);
    p.reverb.lowCut = 400.0f;
    p.reverb.highCut = 3000.0f;
    saveFxPreset(*settings, p);
    // No stored key contains "Cut", so lowCut 400 and highCut 3000 are dropped on save.
    EXPECT_FALSE(settings->getValue("fxPresets").contains("Cut"));

    TrackMix mix;
    mix.reverb.lowCut = 90.0f;
    mix.volume = -6.0f;
    mix.pan = 0.5f;
    // appliedTo takes speed and reverb mix from the preset but keeps the mix's own cut filters,
    // volume and pan; highCut 9000 is the value of the untouched default TrackMix.
    const TrackMix applied = p.appliedTo(mix);
    EXPECT_FLOAT_EQ(applied.reverb.lowCut, 90.0f);
    EXPECT_FLOAT_EQ(applied.reverb.highCut, 9000.0f);
    EXPECT_FLOAT_EQ(applied.volume, -6.0f);
    EXPECT_FLOAT_EQ(applied.pan, 0.5f);
    EXPECT_FLOAT_EQ(applied.speed, 0.9f);
    EXPECT_FLOAT_EQ(applied.reverb.mix, 0.2f);
    // matches ignores the cuts as well: the preset's lowCut is 400, the applied mix's is 90, and
    // it still matches.
    EXPECT_TRUE(p.matches(applied));
}

TEST_F(FxPresets, HandEditedValuesTakeTheirDefaultsOrAreClampedIntoRange)
{
    struct Case
    {
        const char* element;
        std::function<void(const FxPreset&)> check;
    };
    // Each case is one list element of stored text, plus a check of the single preset read from
    // it.
    const Case cases[] = {
        { R"({"name": "  Tape  ", "speed": 3})",
          [](const FxPreset& p) {
              EXPECT_EQ(p.name, "Tape");
              // Speed 3 is clamped to the top of its range, 2, while the absent pitch, tempo flag
              // and reverb fields take their defaults.
              EXPECT_FLOAT_EQ(p.speed, 2.0f);
              EXPECT_FLOAT_EQ(p.pitch, 0.0f);
              EXPECT_TRUE(p.pitchKeepTempo);
              EXPECT_EQ(p.reverb, ReverbSettings {});
          } },
        { R"({"name": "a", "speed": "0.8"})", [](const FxPreset& p) { EXPECT_FLOAT_EQ(p.speed, 1.0f); } },
        { R"({"name": "a", "speed": null, "pitch": true, "mix": [1]})",
          [](const FxPreset& p) {
              // A null, a boolean and an array are not numbers, so each field takes its default,
              // just as the quoted "0.8" in the case before did.
              EXPECT_FLOAT_EQ(p.speed, 1.0f);
              EXPECT_FLOAT_EQ(p.pitch, 0.0f);
              EXPECT_FLOAT_EQ(p.reverb.mix, 0.0f);
          } },
        { R"({"name": "a", "pitchKeepTempo": false})", [](const FxPreset& p) { EXPECT_FALSE(p.pitchKeepTempo); } },
        { R"({"name": "a", "pitch": -40, "speed": 0.1, "mix": 7, "size": -1, "decay": 0, "damping": 2, "width": -3})",
          [](const FxPreset& p) {
              // These bounds put pitch in -12..12 and speed in 0.5..2, keep mix and damping at
              // most 1 and size and width at least 0, and hold decay to no less than 0.1.
              EXPECT_FLOAT_EQ(p.pitch, -12.0f);
              EXPECT_FLOAT_EQ(p.speed, 0.5f);
              EXPECT_FLOAT_EQ(p.reverb.mix, 1.0f);
              EXPECT_FLOAT_EQ(p.reverb.size, 0.0f);
              EXPECT_FLOAT_EQ(p.reverb.decay, 0.1f);
              EXPECT_FLOAT_EQ(p.reverb.damping, 1.0f);
              EXPECT_FLOAT_EQ(p.reverb.width, 0.0f);
          } },
        { R"({"name": "a", "pitch": 1e400, "decay": -1e400})", // infinite numbers
          [](const FxPreset& p) {
              // 1e400 overflows a double, so these parse as infinities; the read must still land
              // inside the ranges instead of keeping them.
              EXPECT_TRUE(std::isfinite(p.pitch) && std::abs(p.pitch) <= 12.0f) << p.pitch;
              EXPECT_TRUE(std::isfinite(p.reverb.decay) && p.reverb.decay >= 0.1f) << p.reverb.decay;
          } },
        // The reverb plays a pre-delay of at most 200 ms; a longer stored one is read as that.
        { R"({"name": "a", "preDelay": 450})", [](const FxPreset& p) { EXPECT_FLOAT_EQ(p.reverb.preDelay, 200.0f); } },
        { R"({"name": "a", "preDelay": -5})", [](const FxPreset& p) { EXPECT_FLOAT_EQ(p.reverb.preDelay, 0.0f); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.element);
        // The brackets make the element a one-element list.
        storeText(juce::String("[") + c.element + "]");
        const auto read = loadFxPresets(*settings);
        ASSERT_EQ(read.size(), 1u);
        c.check(read[0]);
    }
}

TEST_F(FxPresets, ElementsWithoutANameAreSkippedAndDroppedOnTheNextStore)
{
    // Of six elements only the last two have a usable name: the object without one, the string,
    // the number and the blank name are all skipped.
    storeText(R"([{"speed": 0.8}, "text", 7, {"name": "   "}, {"name": "Kept", "speed": 0.9}, {"name": "Kept"}])");
    EXPECT_EQ(names(loadFxPresets(*settings)), (std::vector<std::string> { "Kept", "Kept" }))
        << "duplicates in the stored text stay";
    saveFxPreset(*settings, preset("New", 1.0f, 0.1f));
    // The save writes back only the readable presets plus the new one, so the skipped elements are
    // gone from the file.
    EXPECT_EQ(juce::JSON::parse(settings->getValue("fxPresets")).size(), 3) << "Kept, Kept and New";
}

TEST_F(FxPresets, ADamagedListReadsAsNoneAndTheNextSaveStartsAValidOne)
{
    // An unterminated string, a lone object, a bare number and plain text: none of them is a list.
    for (const char* text : { "[{\"name\": \"cut off", "{\"name\": \"an object, not a list\"}", "42", "not JSON at all" })
    {
        SCOPED_TRACE(text);
        storeText(text);
        EXPECT_TRUE(fxPresetsDamaged(*settings));
        EXPECT_TRUE(loadFxPresets(*settings).empty());
        // Saving over a damaged list succeeds and starts a new list that holds only the new
        // preset.
        ASSERT_TRUE(saveFxPreset(*settings, preset("Fresh", 0.8f, 0.3f)));
        EXPECT_EQ(names(loadFxPresets(*settings)), std::vector<std::string> { "Fresh" });
        EXPECT_FALSE(fxPresetsDamaged(*settings));
    }
    settings->removeValue("fxPresets");
    EXPECT_FALSE(fxPresetsDamaged(*settings)) << "no list at all is not damage";
}

TEST_F(FxPresets, ADeeplyNestedListInTheFileIsRefusedUnparsed)
{
    // A million opening brackets, none of them closed.
    const auto deep = juce::String::repeatedString("[", 1000000);
    // The second text starts a plausible first object, with a double quote inside single quotes,
    // before the nesting begins; both texts must be reported as damaged.
    for (const auto& text : { deep, "[{\"name\":\"a\",\"b\":'\"',\"c\":" + deep })
    {
        SCOPED_TRACE(text.substring(0, 30));
        storeText(text);
        // storeText changed only memory, so the text is saved explicitly before the file is
        // reopened.
        ASSERT_TRUE(settings->saveIfNeeded());
        settings = open(); // the text as it comes back from the disk
        EXPECT_TRUE(fxPresetsDamaged(*settings));
        EXPECT_TRUE(loadFxPresets(*settings).empty());
        ASSERT_TRUE(saveFxPreset(*settings, preset("Fresh", 0.8f, 0.3f)));
        EXPECT_EQ(names(loadFxPresets(*settings)), std::vector<std::string> { "Fresh" });
    }
}

TEST_F(FxPresets, SavingByANameInAnyCaseReplacesInPlaceAndNewNamesGoLast)
{
    saveFxPreset(*settings, preset("First", 1.0f, 0.0f));
    saveFxPreset(*settings, preset("TAPE", 0.9f, 0.1f));
    saveFxPreset(*settings, preset("Last", 0.8f, 0.2f));
    // "Tape" equals "TAPE" regardless of case, so it replaces that entry in second place, taking
    // the new spelling and speed 0.7, instead of adding a fourth.
    saveFxPreset(*settings, preset("Tape", 0.7f, 0.4f));
    auto read = loadFxPresets(*settings);
    EXPECT_EQ(names(read), (std::vector<std::string> { "First", "Tape", "Last" }));
    EXPECT_FLOAT_EQ(read[1].speed, 0.7f);

    saveFxPreset(*settings, preset("Another", 1.0f, 0.5f));
    EXPECT_EQ(names(loadFxPresets(*settings)), (std::vector<std::string> { "First", "Tape", "Last", "Another" }));

    // A name that is blank after trimming is refused: save returns false and the list keeps its
    // four presets.
    EXPECT_FALSE(saveFxPreset(*settings, preset("   ", 1.0f, 0.5f)));
    EXPECT_EQ(loadFxPresets(*settings).size(), 4u);
}

TEST_F(FxPresets, DeletingANameRemovesEveryEntryOfItInAnyCase)
{
    storeText(R"([{"name": "Tape"}, {"name": "Hall"}, {"name": "TAPE"}])");
    // The name is trimmed and compared without case, so both "Tape" and "TAPE" go and "Hall"
    // stays.
    deleteFxPreset(*settings, " tape ");
    EXPECT_EQ(names(loadFxPresets(*settings)), std::vector<std::string> { "Hall" });
    // Deleting a name that is not there leaves the list as it was.
    deleteFxPreset(*settings, "nothing of that name");
    EXPECT_EQ(names(loadFxPresets(*settings)), std::vector<std::string> { "Hall" });
}

TEST_F(FxPresets, AMixMatchesWithinAFractionOfEachValue)
{
    // An immediately called lambda lets p be const.
    const FxPreset p = [] {
        FxPreset q;
        q.name = "x";
        q.speed = 0.85f;
        q.pitch = 10.0f;
        return q;
    }();
    // A preset applied to a default mix must match that mix.
    TrackMix mix = p.appliedTo({});
    EXPECT_TRUE(p.matches(mix));
    // 0.0002 off a speed of 0.85 still matches; 0.001 off does not.
    mix.speed = 0.8502f;
    EXPECT_TRUE(p.matches(mix));
    mix.speed = 0.851f;
    EXPECT_FALSE(p.matches(mix));
    mix.speed = 0.85f;
    mix.pitch = 10.004f; // 10 is matched within 0.005
    EXPECT_TRUE(p.matches(mix));
    mix.pitch = 10.006f;
    EXPECT_FALSE(p.matches(mix));
    mix.pitch = 10.0f;
    // pitchKeepTempo has no tolerance: any difference fails the match.
    mix.pitchKeepTempo = false;
    EXPECT_FALSE(p.matches(mix));

    FxPreset flat = p;
    flat.pitch = 0.0f;
    TrackMix level = flat.appliedTo({});
    level.pitch = 0.0004f; // 0 is matched within 0.0005
    EXPECT_TRUE(flat.matches(level));
    level.pitch = 0.0006f;
    EXPECT_FALSE(flat.matches(level));
}
} // namespace
} // namespace wendloft::test
