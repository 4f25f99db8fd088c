// The skin list: the ten built-in skins, clamped selection and selection by name.
#include "UiTestSupport.h"

#include "ui/look/ColourFiles.h"
#include "ui/look/SkinList.h"
#include "support/ScratchFolder.h"

namespace wendloft::ui
{
namespace
{
// Reloads an empty folder list after each test, so skins loaded from colour files don't leak into
// the next test.
class SkinListTest : public test::UiTest
{
protected:
    void TearDown() override
    {
        loadSkinFiles({});
        test::UiTest::TearDown();
    }
};

TEST_F(SkinListTest, BuiltInSkinsComeInTheirOrderWithTheirOwnColours)
{
    // Each name's position is its index in the list.
    const juce::StringArray names{ "Silver", "Walnut", "Studio", "Cherry", "8-Track",
                                   "Interrogation", "Polygraph", "Future Tech", "Alien", "1940s Studio" };
    ASSERT_EQ(getNumSkins(), 10);
    for (int i = 0; i < names.size(); ++i)
    {
        EXPECT_EQ(getSkin(i).name, names[i]);
        EXPECT_TRUE(getSkin(i).builtIn);
        // Built-in skins have no file and no picture.
        EXPECT_EQ(getSkin(i).file, juce::File());
        EXPECT_TRUE(getSkin(i).picture.isNull());
    }
    // A few values from each end of the colour table, face colours, stripes and meters.
    EXPECT_EQ(getSkin(0).desk.getARGB(), 0xFF15120Fu);
    EXPECT_EQ(getSkin(0).engravingShadow.getARGB(), 0x99FFFFFFu);
    EXPECT_EQ(getSkin(1).stripes[2].getARGB(), 0xFF8A3A24u);
    EXPECT_EQ(getSkin(2).wave.getARGB(), 0xFFFFA047u);
    EXPECT_EQ(getSkin(4).vuBezelLight.getARGB(), 0xFF8A8580u);
    EXPECT_EQ(getSkin(7).faceEdge.getARGB(), 0xFF2EE6FFu);
    EXPECT_EQ(getSkin(8).vfdGhost.getARGB(), 0x1AB04BFFu);
    EXPECT_EQ(getSkin(9).vuBezelDark.getARGB(), 0xFF1E120Bu);
    EXPECT_EQ(getSkin(9).blurb, "Before tape: Bakelite, brass and the warm glow of valves");
    EXPECT_EQ(getSkin(1).getFace(), SkinFace::champagne);
    EXPECT_TRUE(getSkin(4).woodCheeks);
    EXPECT_EQ(getSkin(5).getFace(), SkinFace::hammered);
    EXPECT_EQ(getSkin(9).getFace(), SkinFace::glass);
}

TEST_F(SkinListTest, NoBuiltInColourIsLeftUnset)
{
    // Every colour of every skin is given; an unset one would still be 00000000.
    for (int i = 0; i < 10; ++i)
    {
        // A colour given nowhere would be written as transparent black, so its text must not
        // appear in the JSON.
        const auto json = skinToJson(getSkin(i));
        EXPECT_FALSE(json.contains("#00000000")) << getSkin(i).name;
    }
}

TEST_F(SkinListTest, IndexesAreClampedIntoTheList)
{
    // A fresh test starts on the first skin.
    EXPECT_EQ(getSkinIndex(), 0);
    EXPECT_EQ(skin().name, "Silver");
    // Out-of-range reads clamp: -3 gives skin 0 and 1000 gives the last, 9.
    EXPECT_EQ(getSkin(-3).name, "Silver");
    EXPECT_EQ(getSkin(1000).name, "1940s Studio");
    setSkin(-1);
    EXPECT_EQ(getSkinIndex(), 0);
    setSkin(1000);
    EXPECT_EQ(getSkinIndex(), 9);
    EXPECT_EQ(skin().name, "1940s Studio");
}

// Matching is case-sensitive; a failed match leaves the selection unchanged.
TEST_F(SkinListTest, NamesAreMatchedExactly)
{
    setSkin(3);
    EXPECT_FALSE(setSkinByName("silver"));
    EXPECT_EQ(getSkinIndex(), 3);
    EXPECT_TRUE(setSkinByName("Walnut"));
    EXPECT_EQ(getSkinIndex(), 1);
}

TEST_F(SkinListTest, AColourFileNamedLikeABuiltInSkinComesAfterIt)
{
    test::ScratchFolder scratch;
    Skin mine = getSkin(0);
    mine.name = "Studio";
    mine.builtIn = false;
    // The file copies skin 0 but takes a built-in's name.
    ASSERT_TRUE(saveSkinFile(mine, scratch.file("studio.tapecolors")));
    // loadSkinFiles returns how many skins it loaded; here that is the one file.
    EXPECT_EQ(loadSkinFiles({ scratch.folder }), 1);
    ASSERT_EQ(getNumSkins(), 11);
    EXPECT_EQ(getSkin(10).name, "Studio");
    EXPECT_FALSE(getSkin(10).builtIn);
    // The search finds the built-in "Studio" at index 2 before the loaded copy at index 10.
    EXPECT_TRUE(setSkinByName("Studio"));
    EXPECT_EQ(getSkinIndex(), 2);
}
} // namespace
} // namespace wendloft::ui
