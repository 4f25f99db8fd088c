// Colour files: the written format, reading back, hostile files, pictures and the reloaded list.
#include "UiTestSupport.h"

#include "support/ScratchFolder.h"
#include "ui/look/ColourFiles.h"
#include "ui/look/SkinList.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wendloft::ui
{
namespace
{
// Each test writes its colour files into its own scratch folder; loaded skins join a list shared
// by the whole program, so the fixture must empty that list again before the next test runs.
class ColourFilesTest : public test::UiTest
{
protected:
    // Loading an empty folder list leaves only the ten built-ins (indices 0 to 9; the tests find
    // loaded files from index 10). It runs before the base TearDown so that no test's files or
    // chosen skin reach the next test.
    void TearDown() override
    {
        loadSkinFiles({});
        test::UiTest::TearDown();
    }

    // A colour file named `name` in the scratch folder holding `text` as UTF-8.
    juce::File writeFile(const juce::String& name, const juce::String& text)
    {
        // A failed write is recorded with EXPECT, not ASSERT, so the test is marked failed but
        // still gets the file back.
        auto file = scratch.file(name);
        EXPECT_TRUE(file.replaceWithText(text));
        return file;
    }

    // The folder member is what the tests hand to loadSkinFiles; file() names entries inside it.
    test::ScratchFolder scratch;
};

TEST_F(ColourFilesTest, WrittenFileHasTheExactLayout)
{
    const auto file = scratch.file("silver.tapecolors");
    // Silver (built-in skin 0) is saved and read back as raw bytes rather than as text, so the
    // first byte can be checked for a byte-order mark before any decoding could hide one.
    ASSERT_TRUE(saveSkinFile(getSkin(0), file));
    juce::MemoryBlock bytes;
    ASSERT_TRUE(file.loadFileAsData(bytes));
    const juce::String text = juce::String::fromUTF8(static_cast<const char*>(bytes.getData()), static_cast<int>(bytes.getSize()));

    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), '{'); // no byte-order mark
    // The prefix fixes the key order, the two-space indenting, upper-case #AARRGGBB colours and
    // the CRLF line endings. The middle of the file is checked by contains and its end by
    // endsWith.
    EXPECT_TRUE(text.startsWith("{\r\n  \"name\": \"Silver\",\r\n  \"blurb\": \"Brushed aluminium, as it came\",\r\n"
                                "  \"face\": \"brushed\",\r\n  \"woodCheeks\": false,\r\n"
                                "  \"stripes\": [\r\n    \"#FFE36D2C\",\r\n    \"#FFC2362A\",\r\n    \"#FF8F2420\"\r\n  ],\r\n"
                                "  \"colours\": {\r\n    \"desk\": \"#FF15120F\",\r\n    \"faceLight\": \"#FFE6E7E5\",\r\n"))
        << text;
    EXPECT_TRUE(text.contains("    \"engravingShadow\": \"#99FFFFFF\",\r\n"));
    EXPECT_TRUE(text.endsWith("    \"vuBezelDark\": \"#FF0B0B0B\"\r\n  },\r\n  \"_about\": \"A Wendloft skin. Colours are "
                              "#RRGGBB or #AARRGGBB. face: brushed, champagne, matte, hammered or glass. A picture named "
                              "like this file with .png is stretched over the face.\"\r\n}"))
        << text;
    // With every CRLF pair removed, a remaining LF would be a bare newline. The next check rules
    // out a doubled CR such as "\r\r\n".
    EXPECT_EQ(text.replace("\r\n", "").indexOfChar('\n'), -1); // every line ends in CRLF
    EXPECT_EQ(text.indexOf("\r\r"), -1);
    EXPECT_EQ(text.retainCharacters("#").length(), 44 + 2); // the colours and the two in the help text
}

TEST_F(ColourFilesTest, WalnutIsWrittenWithItsFaceAndCheeks)
{
    // skinToJson is called without a file, to check the fields where skin 1 differs from Silver: a
    // champagne face, woodCheeks true, and a colour whose alpha byte is not FF.
    const auto text = skinToJson(getSkin(1));
    EXPECT_TRUE(text.contains("\"face\": \"champagne\",\r\n  \"woodCheeks\": true,"));
    EXPECT_TRUE(text.contains("\"vfdGhost\": \"#1AFFC46B\""));
}

TEST_F(ColourFilesTest, AFaceOutsideTheFiveIsWrittenAsBrushed)
{
    // face holds an index, and 9 is beyond the five names in the help text; writing must still
    // give a name that can be read back, not fail.
    Skin odd = getSkin(3);
    odd.face = 9;
    EXPECT_TRUE(skinToJson(odd).contains("\"face\": \"brushed\""));
}

TEST_F(ColourFilesTest, EveryBuiltInSkinReadsBackTheSame)
{
    // The round trip covers all ten built-ins. Writing the read copy again must give the same
    // text, which compares every colour without naming each one.
    for (int i = 0; i < 10; ++i)
    {
        const auto& original = getSkin(i);
        Skin read;
        ASSERT_TRUE(skinFromJson(skinToJson(original), read)) << original.name;
        // builtIn comes back false from JSON whatever skin was written, so anything read from a
        // file counts as the user's own.
        EXPECT_FALSE(read.builtIn);
        EXPECT_EQ(read.name, original.name);
        EXPECT_EQ(read.face, original.face);
        EXPECT_EQ(read.woodCheeks, original.woodCheeks);
        EXPECT_EQ(read.stripes, original.stripes);
        EXPECT_EQ(skinToJson(read), skinToJson(original)) << original.name;
    }
}

TEST_F(ColourFilesTest, NamesAndTextsSurviveEscaping)
{
    Skin named = getSkin(2);
    // The name holds double quotes, a backslash and multi-byte UTF-8 sequences, and the blurb
    // holds a newline. All of them must be escaped when written and come back unchanged when read.
    named.name = juce::String::fromUTF8("Tape \"Deck\" \\ Bl\xc3\xa5" "b\xc3\xa6r \xf0\x9f\x8e\x9b");
    named.blurb = "Line one\nline two";
    Skin read;
    ASSERT_TRUE(skinFromJson(skinToJson(named), read));
    EXPECT_EQ(read.name, named.name);
    EXPECT_EQ(read.blurb, named.blurb);
}

// One colour text read into "desk" (Silver's desk is the fallback).
juce::uint32 deskFrom(const juce::String& colourText)
{
    Skin read;
    // juce::JSON::toString quotes the colour text, so spaces and odd characters reach the colour
    // reader exactly as given. Only desk is set, so any text that is rejected leaves Silver's
    // desk.
    const juce::String text = "{\"name\": \"x\", \"colours\": {\"desk\": " + juce::JSON::toString(colourText) + "}}";
    EXPECT_TRUE(skinFromJson(text, read));
    return read.desk.getARGB();
}

TEST_F(ColourFilesTest, ColourTextsAreReadOrFallBackToSilver)
{
    // "#abc" has three digits, not six or eight, so it falls back. "abcdef" with no '#' reads as
    // opaque 0xFFABCDEF. The spaces around "  #80FF0000 " are trimmed and its 0x80 alpha is kept.
    // "##12345678" is still read. Seven or nine digits, a "GG" and a "0x" prefix all fall back.
    // "#00000000" reads as transparent black, not as a missing colour.
    const juce::uint32 silver = 0xFF15120F;
    const std::vector<std::pair<juce::String, juce::uint32>> cases{
        { "#abc", silver },          { "abcdef", 0xFFABCDEF },    { "#ABCDEF", 0xFFABCDEF },
        { "  #80FF0000 ", 0x80FF0000 }, { "#80FF00GG", silver },  { "##12345678", 0x12345678 },
        { "", silver },              { "#1234567", silver },      { "#123456789", silver },
        { "#00000000", 0x00000000 }, { "0x123456", silver },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(deskFrom(text), expected) << text;
}

// One row of the table: a label for failure messages, the file's text, and whether skinFromJson
// must accept it.
struct HostileFile
{
    const char* what;
    juce::String text;
    bool loads;
};

// Builds an object holding depth-1 nested empty arrays, so the deepest value sits at level depth.
// For example, nested(3) gives {"name": "deep", "x": [[]]}: the object, then two arrays.
juce::String nested(int depth)
{
    return "{\"name\": \"deep\", \"x\": " + juce::String::repeatedString("[", depth - 1)
           + juce::String::repeatedString("]", depth - 1) + "}";
}

TEST_F(ColourFilesTest, BrokenAndHostileFilesAreRejectedOrReadSafely)
{
    // The blurb alone is 1024 * 1024 characters, so the whole text, with its braces and name, is
    // larger still.
    const juce::String bigBlurb = juce::String::repeatedString("a", 1024 * 1024);
    juce::MemoryOutputStream members;
    // Members are added until the text passes a million bytes. Each is a different key with a zero
    // value, and each starts with a comma so the run can follow the name member inside one flat
    // object.
    for (int i = 0; members.getDataSize() < 1000000; ++i)
        members << ",\"k" << i << "\":0";
    const auto manyMembers = members.toString();
    const std::vector<HostileFile> cases{
        { "empty", "", false },
        { "not JSON", "name = Silver", false },
        { "an array", "[{\"name\": \"x\"}]", false },
        { "a string", "\"x\"", false },
        { "no name", "{\"blurb\": \"x\"}", false },
        { "a name of spaces", "{\"name\": \"   \"}", false },
        { "cut short", "{\"name\": \"x\", \"colours\": {\"desk\": \"#FF", false },
        { "binary", juce::String::createStringFromData("\x01\x02\xff\xfe{", 5), false },
        { "over 1 MiB", "{\"name\": \"big\", \"blurb\": \"" + bigBlurb + "\"}", false },
        { "nested 16 deep", nested(16), true },
        { "nested 17 deep", nested(17), false },
        { "nested 100000 deep", juce::String::repeatedString("[", 100000), false },
        // JUCE's parser also reads single-quoted strings, in which a double quote is a character,
        // and takes any character after a minus sign as a digit: the brackets after are real.
        { "a million brackets after a quote in single quotes",
          "{\"name\":\"x\",\"a\":'\"',\"b\":" + juce::String::repeatedString("[", 1000000), false },
        { "a million brackets after a quote read as a digit",
          "{\"name\":\"x\",\"a\":-\"0,\"b\":" + juce::String::repeatedString("[", 1000000), false },
        { "a megabyte of members in one object", "{\"name\": \"x\"" + manyMembers + "}", false },
        { "brackets inside single-quoted strings", "{\"name\": '" + juce::String::repeatedString("[{\"", 40) + "'}", true },
        { "brackets inside strings", "{\"name\": \"" + juce::String::repeatedString("[{", 40) + "\"}", true },
        { "colours as an array", "{\"name\": \"x\", \"colours\": [\"#FFFFFFFF\"]}", true },
        { "stripes as an object", "{\"name\": \"x\", \"stripes\": {\"a\": \"#FFFFFFFF\"}}", true },
        { "numbers for colours", "{\"name\": \"x\", \"colours\": {\"desk\": 12345678}, \"stripes\": [1, 2]}", true },
        { "a number for a name", "{\"name\": 5}", true },
    };
    for (const auto& c : cases)
    {
        // Each case starts from skin 7 with a marker name. A refused file must leave the target as
        // it was, while an accepted one must first have reset it to Silver.
        Skin read = getSkin(7);
        read.name = "untouched";
        const bool loaded = skinFromJson(c.text, read);
        EXPECT_EQ(loaded, c.loads) << c.what;
        // faceLight is Silver's after an accepted read because no case sets it; this shows the
        // read started from skin 0 and not from skin 7.
        if (! loaded)
            EXPECT_EQ(read.name, "untouched") << c.what;
        else
            EXPECT_EQ(read.faceLight, getSkin(0).faceLight) << c.what; // started from Silver
    }
}

TEST_F(ColourFilesTest, MissingOrOddMembersTakeTheirDefaults)
{
    Skin read;
    // The name is trimmed. "Glass" with a capital does not match a face name, so the face falls
    // back to brushed. woodCheeks and blurb take false and empty, and a one-entry stripes array
    // replaces only the first stripe, leaving Silver's for the other two.
    ASSERT_TRUE(skinFromJson("{\"name\": \"  Mine  \", \"face\": \"Glass\", \"stripes\": [\"#FF010203\"]}", read));
    EXPECT_EQ(read.name, "Mine");
    EXPECT_EQ(read.getFace(), SkinFace::brushed);
    EXPECT_FALSE(read.woodCheeks);
    EXPECT_EQ(read.blurb, "");
    EXPECT_EQ(read.stripes[0].getARGB(), 0xFF010203u);
    EXPECT_EQ(read.stripes[1], getSkin(0).stripes[1]);
    EXPECT_EQ(read.stripes[2], getSkin(0).stripes[2]);
    EXPECT_FALSE(read.builtIn);
    // skinFromJson has no file to record, so file stays default-constructed; readSkinFile sets it,
    // as the saving test below shows.
    EXPECT_EQ(read.file, juce::File());

    // The same Skin is read into again. Lower-case "glass" matches, and woodCheeks is taken from
    // the text this time.
    ASSERT_TRUE(skinFromJson("{\"name\": \"G\", \"face\": \"glass\", \"woodCheeks\": true}", read));
    EXPECT_EQ(read.getFace(), SkinFace::glass);
    EXPECT_TRUE(read.woodCheeks);
}

TEST_F(ColourFilesTest, ALaterFileOfTheSameNameWinsAndGoesLast)
{
    // The folders load in order, bundle first. skipped.txt lacks the extension, broken.tapecolors
    // is refused and the missing path is ignored, so three files load. The second "Mine", from the
    // later folder, replaces the first and moves behind "Other", so the list grows from 10 to 12.
    test::ScratchFolder bundle;
    const auto first = bundle.file("a.tapecolors");
    ASSERT_TRUE(first.replaceWithText("{\"name\": \"Mine\", \"colours\": {\"desk\": \"#FF000001\"}}"));
    ASSERT_TRUE(bundle.file("other.tapecolors").replaceWithText("{\"name\": \"Other\"}"));
    ASSERT_TRUE(bundle.file("skipped.txt").replaceWithText("{\"name\": \"Not a colour file\"}"));
    writeFile("b.tapecolors", "{\"name\": \"Mine\", \"colours\": {\"desk\": \"#FF000002\"}}");
    writeFile("broken.tapecolors", "{");

    EXPECT_EQ(loadSkinFiles({ bundle.folder, scratch.folder, scratch.file("missing") }), 3);
    ASSERT_EQ(getNumSkins(), 12);
    EXPECT_EQ(getSkin(10).name, "Other");
    EXPECT_EQ(getSkin(11).name, "Mine");
    EXPECT_EQ(getSkin(11).desk.getARGB(), 0xFF000002u);
    EXPECT_EQ(getSkin(11).file, scratch.file("b.tapecolors"));
}

TEST_F(ColourFilesTest, ReloadingKeepsTheCurrentSkinByNameOrFallsBackToSilver)
{
    // The chosen skin is kept by name across a reload even after another file joins the folder.
    // Once its file is gone, the choice drops back to index 0, Silver.
    writeFile("mine.tapecolors", "{\"name\": \"Mine\"}");
    loadSkinFiles({ scratch.folder });
    ASSERT_TRUE(setSkinByName("Mine"));
    writeFile("first.tapecolors", "{\"name\": \"First\"}");
    loadSkinFiles({ scratch.folder });
    EXPECT_EQ(skin().name, "Mine");

    ASSERT_TRUE(scratch.file("mine.tapecolors").deleteFile());
    loadSkinFiles({ scratch.folder });
    EXPECT_EQ(getSkinIndex(), 0);
    EXPECT_EQ(skin().name, "Silver");
}

void writePng(const juce::File& file, int width, int height)
{
    juce::Image image(juce::Image::RGB, width, height, true);
    image.clear(image.getBounds(), juce::Colours::orange);
    juce::FileOutputStream out(file);
    ASSERT_TRUE(out.openedOk());
    juce::PNGImageFormat png;
    ASSERT_TRUE(png.writeImageToStream(image, out));
}

// A PNG whose header claims width x height, followed by nothing decodable.
void writePngHeader(const juce::File& file, juce::uint32 width, juce::uint32 height)
{
    // Writes the 8-byte PNG signature and a 13-byte IHDR chunk, giving width and height big-endian
    // and then the header's five remaining bytes. No checksum and no image data follow, so the
    // file claims a size that it cannot deliver.
    juce::MemoryOutputStream out;
    const juce::uint8 signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    out.write(signature, 8);
    out.writeIntBigEndian(13);
    out.write("IHDR", 4);
    out.writeIntBigEndian(static_cast<int>(width));
    out.writeIntBigEndian(static_cast<int>(height));
    const juce::uint8 rest[5] = { 8, 6, 0, 0, 0 };
    out.write(rest, 5);
    ASSERT_TRUE(file.replaceWithData(out.getData(), out.getDataSize()));
}

// The picture skin `name` holds once it is chosen.
juce::Image pictureOf(const juce::String& name)
{
    // Choosing the skin is what decodes its picture. A missing name fails the test and returns a
    // null image.
    if (! setSkinByName(name))
    {
        ADD_FAILURE() << name << " missing";
        return {};
    }
    return skin().picture;
}

TEST_F(ColourFilesTest, PicturesBesideTheFileAreLoadedWithinLimits)
{
    writeFile("small.tapecolors", "{\"name\": \"Small\"}");
    writePng(scratch.file("small.png"), 30, 20);
    writeFile("wide.tapecolors", "{\"name\": \"Wide\"}");
    // Wide claims 8193 pixels across and Huge 60000 by 60000. Heavy is a valid 4x4 PNG padded with
    // zero bytes to one byte over maxPictureBytes. Garbled is plain text, and None has no PNG. All
    // six colour files still load, but only Small gets a picture.
    writePngHeader(scratch.file("wide.png"), 8193, 10);
    writeFile("huge.tapecolors", "{\"name\": \"Huge\"}");
    writePngHeader(scratch.file("huge.png"), 60000, 60000);
    writeFile("heavy.tapecolors", "{\"name\": \"Heavy\"}");
    writePng(scratch.file("heavy.png"), 4, 4);
    std::filesystem::resize_file(scratch.file("heavy.png").getFullPathName().toStdString(), maxPictureBytes + 1);
    writeFile("garbled.tapecolors", "{\"name\": \"Garbled\"}");
    ASSERT_TRUE(scratch.file("garbled.png").replaceWithText("not a picture"));
    writeFile("none.tapecolors", "{\"name\": \"None\"}");

    EXPECT_EQ(loadSkinFiles({ scratch.folder }), 6);
    const auto small = pictureOf("Small");
    ASSERT_FALSE(small.isNull());
    EXPECT_EQ(small.getWidth(), 30);
    EXPECT_EQ(small.getHeight(), 20);
    for (const auto* name : { "Wide", "Huge", "Heavy", "Garbled", "None" })
        EXPECT_TRUE(pictureOf(name).isNull()) << name;
}

// A picture whose every pixel differs from its neighbours, so any change in decoding shows.
juce::Image patternPicture(int width, int height)
{
    // Red is x*7, green y*13 and blue x+y*width, each cut to a byte by the cast. For example,
    // pixel (2, 1) of a 30-wide picture is (14, 13, 32).
    juce::Image image(juce::Image::RGB, width, height, true);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt(x, y, juce::Colour(static_cast<juce::uint8>(x * 7), static_cast<juce::uint8>(y * 13),
                                                static_cast<juce::uint8>(x + y * width)));
    return image;
}

void writePicture(const juce::File& file, const juce::Image& image)
{
    // The old file is deleted first because a FileOutputStream opened on an existing file appends
    // to it. deleteFile also returns true when there was no file.
    ASSERT_TRUE(file.deleteFile());
    juce::FileOutputStream out(file);
    ASSERT_TRUE(out.openedOk());
    juce::PNGImageFormat png;
    ASSERT_TRUE(png.writeImageToStream(image, out));
}

void expectSamePixels(const juce::Image& shown, const juce::Image& written)
{
    // The bounds are compared first so the loops never read outside the shown image. The first
    // pixel that differs stops the helper and reports its coordinates.
    ASSERT_EQ(shown.getBounds(), written.getBounds());
    for (int y = 0; y < written.getHeight(); ++y)
        for (int x = 0; x < written.getWidth(); ++x)
            ASSERT_EQ(shown.getPixelAt(x, y).getARGB(), written.getPixelAt(x, y).getARGB()) << x << ", " << y;
}

int skinsHoldingAPicture()
{
    // Counts every skin in the list, built-ins included, whose picture is decoded in memory.
    int count = 0;
    for (int i = 0; i < getNumSkins(); ++i)
        count += getSkin(i).picture.isNull() ? 0 : 1;
    return count;
}

TEST_F(ColourFilesTest, OnlyTheShownSkinHoldsItsDecodedPicture)
{
    const auto pictureA = patternPicture(30, 20);
    const auto pictureB = patternPicture(17, 40);
    writeFile("a.tapecolors", "{\"name\": \"A\"}");
    writePicture(scratch.file("a.png"), pictureA);
    writeFile("b.tapecolors", "{\"name\": \"B\"}");
    writePicture(scratch.file("b.png"), pictureB);
    writeFile("c.tapecolors", "{\"name\": \"C\"}");

    EXPECT_EQ(loadSkinFiles({ scratch.folder }), 3);
    // Right after loading, Silver is shown, so no picture has been decoded yet.
    EXPECT_EQ(skinsHoldingAPicture(), 0) << "Silver is shown: nothing decoded";

    ASSERT_TRUE(setSkinByName("A"));
    EXPECT_EQ(skinsHoldingAPicture(), 1);
    expectSamePixels(skin().picture, pictureA);

    // B is chosen by index through setSkin rather than by name, so both ways of choosing are seen
    // to release the picture shown before.
    for (int i = 0; i < getNumSkins(); ++i)
        if (getSkin(i).name == "B")
            setSkin(i);
    ASSERT_EQ(skin().name, "B");
    EXPECT_EQ(skinsHoldingAPicture(), 1) << "A's picture released";
    expectSamePixels(skin().picture, pictureB);

    ASSERT_TRUE(setSkinByName("C"));
    EXPECT_EQ(skinsHoldingAPicture(), 0);
}

TEST_F(ColourFilesTest, ReloadingTheListKeepsTheShownPictureUntilItsFileChanges)
{
    writeFile("a.tapecolors", "{\"name\": \"A\"}");
    writePicture(scratch.file("a.png"), patternPicture(30, 20));
    writeFile("b.tapecolors", "{\"name\": \"B\"}");
    writePicture(scratch.file("b.png"), patternPicture(20, 20));
    loadSkinFiles({ scratch.folder });
    ASSERT_TRUE(setSkinByName("A"));
    // The pixel-data pointer identifies this one decoding: a reload that kept the picture must
    // hand back the same pointer.
    const auto* decoded = skin().picture.getPixelData();
    ASSERT_NE(decoded, nullptr);

    loadSkinFiles({ scratch.folder }); // as every opening of the COLORS menu does
    EXPECT_EQ(skin().picture.getPixelData(), decoded) << "decoded again";
    EXPECT_EQ(skinsHoldingAPicture(), 1);

    // A picture of another size replaces a.png, so the reload must notice the change and decode it
    // again. Deleting the file afterwards leaves the shown skin with no picture.
    const auto changed = patternPicture(50, 10);
    writePicture(scratch.file("a.png"), changed);
    loadSkinFiles({ scratch.folder });
    expectSamePixels(skin().picture, changed);

    ASSERT_TRUE(scratch.file("a.png").deleteFile());
    loadSkinFiles({ scratch.folder });
    EXPECT_TRUE(skin().picture.isNull());
}

// Stands by named pipes while a test reads beside them: should a reader still wait on one after
// a generous while, opens it for writing and closes it again, so that the reader sees its end
// and the test goes on to fail instead of hanging.
class PipeRescue
{
public:
    // watcher is the last member declared, so its thread starts only after the pipes, the mutex,
    // the condition variable and both flags have been made.
    explicit PipeRescue(std::vector<juce::File> pipesToWatch)
        : pipes(std::move(pipesToWatch)), watcher([this] { watch(); })
    {
    }
    // The destructor also ends the watch, so a test that stops early still joins the thread. A
    // second finish skips the join because the thread is no longer joinable.
    ~PipeRescue() { (void) finish(); }

    // Ends the watch: whether a reader had to be released.
    bool finish()
    {
        {
            // done is set under the lock, so the watcher cannot check it and then start waiting
            // just as the wake-up is sent. rescued is read only after the join, once the watcher
            // has stopped writing it.
            const std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        woken.notify_all();
        if (watcher.joinable())
            watcher.join();
        return rescued;
    }

private:
    void watch()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The first wait gives finish up to ten seconds; a test that ends in time never touches
        // any pipe.
        if (woken.wait_for(lock, std::chrono::seconds(10), [this] { return done; }))
            return;
        // After that, every 20 ms, each pipe is opened for writing without blocking. Such an open
        // fails while no reader has the pipe open, so success means a reader is waiting there.
        while (! woken.wait_for(lock, std::chrono::milliseconds(20), [this] { return done; }))
            for (const auto& pipe : pipes)
                if (const int fd = ::open(pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
                {
                    ::close(fd); // a reader was there: it now reads the end
                    // This flag makes finish return true, which the test reports as a failure.
                    rescued = true;
                }
    }

    std::vector<juce::File> pipes;
    std::mutex mutex;
    std::condition_variable woken;
    bool done = false;
    bool rescued = false;
    std::thread watcher;
};

TEST_F(ColourFilesTest, OnlyRegularFilesAreReadAsColourFilesOrPictures)
{
    // mkfifo makes a named pipe that only its owner can use. Opening one to read blocks until a
    // writer comes, which is why loading must not open it.
    const auto makePipe = [this](const char* name) {
        const auto pipe = scratch.file(name);
        EXPECT_EQ(::mkfifo(pipe.getFullPathName().toRawUTF8(), 0600), 0);
        return pipe;
    };
    // Creates a link in the scratch folder to target. One link leads to /dev/zero, which never
    // ends; the other leads to a regular JSON file.
    const auto makeLink = [this](const char* name, const juce::String& target) {
        EXPECT_EQ(::symlink(target.toRawUTF8(), scratch.file(name).getFullPathName().toRawUTF8()), 0);
    };
    writeFile("plain.tapecolors", "{\"name\": \"Plain\"}");
    writeFile("pictured.tapecolors", "{\"name\": \"Pictured\"}");
    const auto pipedPicture = makePipe("pictured.png");
    const auto pipedFile = makePipe("piped.tapecolors");
    makeLink("endless.tapecolors", "/dev/zero");
    writeFile("target.json", "{\"name\": \"Linked\"}");
    makeLink("linked.tapecolors", scratch.file("target.json").getFullPathName());

    PipeRescue rescue({ pipedPicture, pipedFile });
    // Of the five .tapecolors entries, a link to a regular file is followed, while the pipe and
    // the device are skipped. Pictured loads, but its pipe picture stays null.
    EXPECT_EQ(loadSkinFiles({ scratch.folder }), 3); // Plain, Pictured and Linked
    EXPECT_TRUE(pictureOf("Pictured").isNull());
    EXPECT_TRUE(setSkinByName("Linked"));
    EXPECT_FALSE(setSkinByName("Piped"));
    EXPECT_FALSE(rescue.finish()) << "a pipe was opened to be read and waited on";
}

TEST_F(ColourFilesTest, AMillionBracketsInAColourFileAreRefusedAtEveryStart)
{
    writeFile("plain.tapecolors", "{\"name\": \"Plain\"}");
    // The single-quote trick from the table above, now in a file: the folder load skips it, and
    // choosing it by name fails because it never joined the list.
    writeFile("deep.tapecolors", "{\"name\":\"Deep\",\"a\":'\"',\"b\":" + juce::String::repeatedString("[", 1000000));
    EXPECT_EQ(loadSkinFiles({ scratch.folder }), 1);
    EXPECT_FALSE(setSkinByName("Deep"));
}

// Editors that write a byte-order mark before UTF-8 text: the mark is skipped, and a file of
// the mark alone (or of the mark and one byte more) is text that names no skin.
TEST_F(ColourFilesTest, AByteOrderMarkIsSkippedEvenWhenNothingFollowsIt)
{
    const char* const mark = "\xef\xbb\xbf";
    // Writes the string's UTF-8 bytes as they are, with no terminator, so the mark reaches the
    // file unchanged.
    const auto writeBytes = [this](const char* name, const juce::String& bytes) {
        juce::MemoryBlock data(bytes.toRawUTF8(), bytes.getNumBytesAsUTF8());
        ASSERT_TRUE(scratch.file(name).replaceWithData(data.getData(), data.getSize()));
    };
    writeBytes("mark-only.tapecolors", juce::CharPointer_UTF8(mark));
    writeBytes("mark-and-brace.tapecolors", juce::String(juce::CharPointer_UTF8(mark)) + "{");
    writeBytes("marked.tapecolors", juce::String(juce::CharPointer_UTF8(mark)) + "{\"name\": \"Marked\"}");

    // Only Marked loads: the mark alone and the mark with a lone brace are refused, not misread.
    EXPECT_EQ(loadSkinFiles({ scratch.folder }), 1);
    EXPECT_TRUE(setSkinByName("Marked"));
}

TEST_F(ColourFilesTest, AFileOverTheSizeLimitIsNotRead)
{
    auto file = writeFile("big.tapecolors", "{\"name\": \"Big\"}");
    // The file holds a valid skin and is padded with zero bytes to one over maxColourFileBytes, so
    // only its size can make readSkinFile refuse it.
    std::filesystem::resize_file(file.getFullPathName().toStdString(), maxColourFileBytes + 1);
    Skin read;
    EXPECT_FALSE(readSkinFile(file, read));
}

TEST_F(ColourFilesTest, SavingCreatesTheFolderAndReportsFailure)
{
    // Saving creates the missing folders a and b. Reading back gives skin 4's name and records the
    // file the skin came from.
    const auto nestedFile = scratch.folder.getChildFile("a/b/skin.tapecolors");
    EXPECT_TRUE(saveSkinFile(getSkin(4), nestedFile));
    Skin read;
    ASSERT_TRUE(readSkinFile(nestedFile, read));
    EXPECT_EQ(read.name, "8-Track");
    EXPECT_EQ(read.file, nestedFile);

    // A regular file named plain stands where a folder is needed, so the folder cannot be made and
    // saving must return false.
    ASSERT_TRUE(scratch.file("plain").replaceWithText("x"));
    EXPECT_FALSE(saveSkinFile(getSkin(0), scratch.folder.getChildFile("plain/skin.tapecolors")));
}

TEST_F(ColourFilesTest, FoldersAreTheProgramsThenTheUsers)
{
    // The program's bundled Colors folder under Resources comes first and the user's folder
    // second. The order matters because a later file of the same name wins, as the test above
    // shows.
    const auto folders = skinFolders();
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0].getFileName(), "Colors");
    EXPECT_EQ(folders[0].getParentDirectory().getFileName(), "Resources");
    EXPECT_TRUE(folders[1].getFullPathName().endsWith("Pellinforth/Wendloft/Colors"));
}
} // namespace
} // namespace wendloft::ui
