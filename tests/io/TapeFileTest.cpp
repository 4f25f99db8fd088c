/*
 * Tests reading and writing tape archives through TapeFile: tapes built in memory are saved,
 * checked from outside with a python script, opened again and compared field by field. Damaged and
 * crafted archives are written by python or assembled byte by byte, and each must fail with one
 * exact sentence or open with clamped values. Helpers at the top build takes, clips and tapes;
 * helpers in the later anonymous namespaces write ZIPs and WAVs whose headers claim sizes their
 * contents do not hold. Other tests cover progress reporting, cancellation, id assignment on
 * reading and leaving the target file untouched when a save stops.
 */
#include "io/TapeFile.h"

#include "support/Processes.h"
#include "support/ScratchFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace wendloft
{
namespace
{
using test::ScratchFolder;

// Builds a take of `frames` frames from a sine on the left and a cosine on the right, so different
// seeds give different samples; with frames 0 the take stays empty.
std::shared_ptr<Take> seededTake(int channels, int frames, double rate = 48000.0, float seed = 0.1f)
{
    auto take = std::make_shared<Take>(rate, channels, 86400.0);
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    for (int f = 0; f < frames; ++f)
    {
        left[static_cast<size_t>(f)] = std::sin(static_cast<float>(f) * seed) * 0.5f;
        right[static_cast<size_t>(f)] = std::cos(static_cast<float>(f) * seed * 1.3f) * 0.25f;
    }
    const float* source[2] = { left.data(), right.data() };
    take->append(source, frames);
    return take;
}

// Puts the whole take on the track as one clip starting `offset` frames in, its edit made from the
// take's full length.
void putOn(Track& track, const std::shared_ptr<Take>& take, int64_t offset = 0)
{
    Clip clip;
    clip.take = take;
    clip.takeName = "Take";
    clip.edit = EditState::whole(take->getLength());
    clip.offset = offset;
    track.appendClip(clip);
}

// Compares rate, channel count, length and then every sample bit for bit with memcmp, so NaN or
// negative zero must match exactly. Frame f of channel c sits in block blockFor(f) at c *
// blockFrames + f % blockFrames.
bool sameSamples(const Take& a, const Take& b)
{
    if (a.sampleRate != b.sampleRate || a.channels != b.channels || a.getLength() != b.getLength())
        return false;
    for (int c = 0; c < a.channels; ++c)
        for (int64_t f = 0; f < a.getLength(); ++f)
            if (std::memcmp(&a.blockFor(f)->samples[static_cast<size_t>(c) * Take::blockFrames + static_cast<size_t>(f % Take::blockFrames)],
                            &b.blockFor(f)->samples[static_cast<size_t>(c) * Take::blockFrames + static_cast<size_t>(f % Take::blockFrames)], sizeof(float)) != 0)
                return false;
    return true;
}

// Two tapes hold the same document when every field matches, takes holding the same
// samples and shared where the other's are shared.
void expectSameTape(const TapeState& saved, const TapeState& opened)
{
    ASSERT_EQ(saved.tracks.size(), opened.tracks.size());
    // Both tapes are copied because the loop below clears their takes; clearing only the saved
    // preview means the opened tape's preview must equal a default one.
    TapeState a = saved, b = opened;
    a.preview = {};
    // Maps each saved take to the opened take first seen with it.
    std::map<const Take*, const Take*> pairs;
    for (size_t t = 0; t < a.tracks.size(); ++t)
    {
        ASSERT_EQ(a.tracks[t].clips.size(), b.tracks[t].clips.size());
        // The loop runs through clip(i) for i from 0 up to clips.size() inclusive.
        for (int i = 0; i <= static_cast<int>(a.tracks[t].clips.size()); ++i)
        {
            auto& ca = a.tracks[t].clip(i);
            auto& cb = b.tracks[t].clip(i);
            ASSERT_EQ(ca.take == nullptr, cb.take == nullptr);
            if (ca.take != nullptr)
            {
                EXPECT_TRUE(sameSamples(*ca.take, *cb.take)) << "track " << t << " clip " << i;
                // emplace keeps the first pairing, so a saved take met again must point at the
                // same opened take it did before; a copy where the saved tape shared one fails
                // here.
                auto [it, fresh] = pairs.emplace(ca.take.get(), cb.take.get());
                EXPECT_EQ(it->second, cb.take.get()) << "a shared take stays shared";
                (void) fresh;
            }
            // With the takes compared already, they are cleared so operator== judges every other
            // field without comparing pointers.
            ca.take = cb.take = nullptr;
        }
    }
    EXPECT_TRUE(a == b);
}

// Prints the archive's entry names with 'stored' or 'deflated' (compress_type 0 is stored), then
// the root tag and version of tape.xml; testzip returns None only when every entry's checksum
// holds. A failing assertion exits nonzero, which comes back prefixed "failed: ".
juce::String pythonCheck(const juce::File& archive)
{
    const auto result = test::runPython(
        "import sys, zipfile, xml.etree.ElementTree as ET\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "names = [(i.filename, 'stored' if i.compress_type == 0 else 'deflated') for i in z.infolist()]\n"
        "root = ET.fromstring(z.read('tape.xml'))\n"
        "print(names, root.tag, root.get('version'))\n",
        { archive.getFullPathName() });
    return result.exitCode == 0 ? result.output.trim() : "failed: " + result.output;
}

// Lets a case in an aggregate initializer build its tape inside a lambda.
TapeState tapeWith(std::function<void(TapeState&)> build)
{
    TapeState tape;
    build(tape);
    return tape;
}
} // namespace

TEST(TapeFile, SavedTapesOpenBackEqual)
{
    const auto a = seededTake(2, 70000);
    const auto b = seededTake(1, 1000, 44100.0, 0.3f);
    // A take with no frames, saved and opened like any other.
    const auto empty = seededTake(2, 0);
    const struct
    {
        const char* name;
        TapeState tape;
        const char* expected;
    } cases[] = {
        { "empty", TapeState {}, "[('tape.xml', 'deflated')] WendloftTape 1" },
        { "one take", tapeWith([&](TapeState& t) { putOn(t.addTrack(), a); }),
          "[('audio/1.wav', 'stored'), ('tape.xml', 'deflated')] WendloftTape 1" },
        { "take shared by two clips", tapeWith([&](TapeState& t) {
              auto& track = t.addTrack();
              putOn(track, a);
              putOn(track, a, 100000);
              putOn(t.addTrack(), b);
          }),
          "[('audio/1.wav', 'stored'), ('audio/2.wav', 'stored'), ('tape.xml', 'deflated')] WendloftTape2 2" },
        { "track pitch without audio", tapeWith([&](TapeState& t) {
              t.addTrack().mix.pitch = 2.0f;
              putOn(t.addTrack(), b);
          }),
          "[('audio/1.wav', 'stored'), ('tape.xml', 'deflated')] WendloftTape3 3" },
        { "clip playback", tapeWith([&](TapeState& t) {
              auto& track = t.addTrack();
              putOn(track, b);
              track.playback.speed = 1.5f;
              track.mix.reverb.mix = 0.3f;
              track.mix.eq.lowCut = true;
              track.name = "Drums & <bass>";
          }),
          "[('audio/1.wav', 'stored'), ('tape.xml', 'deflated')] WendloftTape4 4" },
        { "swapped channels and an empty take", tapeWith([&](TapeState& t) {
              auto& track = t.addTrack();
              putOn(track, a);
              track.channels = { 1, 0 };
              putOn(t.addTrack(), empty);
              t.master.tape = 0.7f;
              t.master.comp.threshold = -12.5f;
          }),
          "[('audio/1.wav', 'stored'), ('audio/2.wav', 'stored'), ('tape.xml', 'deflated')] WendloftTape5 5" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        const auto file = scratch.folder.getChildFile("t.wendloft");
        int finals = 0;
        // The callback counts calls reporting exactly 1.0 and returns false for any value outside
        // 0 to 1, so a stray value would cancel the save and fail the assertion.
        ASSERT_EQ(TapeFile::save(c.tape, file, [&](double p) { finals += p == 1.0; return p >= 0.0 && p <= 1.0; }), "");
        EXPECT_EQ(finals, 1);
        EXPECT_EQ(pythonCheck(file), c.expected);

        TapeState opened;
        ASSERT_EQ(TapeFile::load(file, opened, {}), "");
        expectSameTape(c.tape, opened);
        // After saving and opening, only the tape itself is left in the scratch folder.
        EXPECT_EQ(scratch.folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1) << "no part file left";
    }
}

TEST(TapeFile, TreeReadingClampsAndDefaults)
{
    // Every number here is out of range or unusable: the assertions below show what each one reads
    // as.
    const auto xml = juce::parseXML(
        "<WendloftTape2 version=\"9\" nextTrackId=\"4\">"
        " <Track id=\"9\" clipPitch=\"30\" clipSpeed=\"5\" leftSource=\"2\" rightSource=\"7\">"
        "  <Edit fadeInShape=\"9\" fadeOutShape=\"-2\"><Segment start=\"0\" end=\"5\"/><Gain from=\"1\" to=\"2\" db=\"3\"/>"
        "   <Segment start=\"5\" end=\"9\" reversed=\"1\"/></Edit>"
        "  <Clip clipSpeed=\"0.1\"/><Clip clipSpeed=\"fast\"/>"
        " </Track>"
        " <Track/>"
        " <Track id=\"99999999999999999999999\" clipPitch=\"nan\"/>"
        "</WendloftTape2>");
    ASSERT_NE(xml, nullptr);
    TapeState tape;
    TapeFile::fromTree(juce::ValueTree::fromXml(*xml), tape);

    ASSERT_EQ(tape.tracks.size(), 3u);
    const auto& t = tape.tracks[0];
    EXPECT_EQ(t.id, 9);
    EXPECT_EQ(tape.nextTrackId, 12) << "past 9, then the two tracks without a usable id";
    EXPECT_EQ(tape.rate, 48000.0);
    // A clip pitch of 30 clamps to 12 and a clip speed of 5 to 2, while 0.1 rises to 0.5.
    EXPECT_EQ(t.playback.pitch, 12.0f);
    EXPECT_EQ(t.playback.speed, 2.0f);
    // Sources 2 and 7 name no channel of a stereo take, so the channels read as left then right.
    EXPECT_EQ(t.channels, (ClipChannels { 0, 1 }));
    EXPECT_EQ(t.edit.fadeInShape, FadeShape::exponential);
    EXPECT_EQ(t.edit.fadeOutShape, FadeShape::linear);
    EXPECT_EQ(t.edit.fadeInOrigin, -1);
    EXPECT_EQ(t.edit.segments, (std::vector<Segment> { { 0, 5, false }, { 5, 9, true } }));
    EXPECT_EQ(t.edit.gains, (std::vector<GainRegion> { { 1, 2, 3.0f } }));
    ASSERT_EQ(t.clips.size(), 2u);
    EXPECT_EQ(t.clips[0].playback.speed, 0.5f);
    EXPECT_EQ(t.clips[1].playback.speed, 0.5f) << "text that is no number reads as 0, then clamps";
    EXPECT_EQ(tape.tracks[1].mix.reverb, ReverbSettings {});
    EXPECT_EQ(tape.tracks[2].playback.pitch, 0.0f);
}

// Every track read gets an id of its own: the mixer keeps a track's effect state and stem by
// its id, and id 0 marks a free mixer slot. The first track holding an id keeps it.
TEST(TapeFile, TracksReadGetUniqueValidIds)
{
    const struct
    {
        const char* name;
        const char* tracks;
        std::vector<int> ids;
        int nextTrackId;
    } cases[] = {
        { "two with one id", R"(<Track id="5"/><Track id="5"/>)", { 5, 6 }, 7 },
        { "missing, zero, negative and too large", R"(<Track/><Track id="0"/><Track id="-3"/><Track id="99999999999"/>)", { 1, 2, 3, 4 }, 5 },
        { "a later track keeps its own id", R"(<Track id="2"/><Track id="2"/><Track/><Track id="3"/>)", { 2, 4, 5, 3 }, 6 },
        { "the stored next id is kept when higher", R"(<Track id="1"/><Track id="1"/>)", { 1, 9 }, 10 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Only the case whose name contains "stored" gets a nextTrackId attribute, 9, on the tape
        // element.
        const juce::String next = juce::String(c.name).contains("stored") ? "nextTrackId=\"9\"" : "";
        // In the third case the second "2" is taken, and 3 belongs to a later track, so the
        // duplicate gets 4, the track without an id 5, and the next id is 6.
        const auto xml = juce::parseXML("<WendloftTape " + next + ">" + c.tracks + "</WendloftTape>");
        ASSERT_NE(xml, nullptr);
        TapeState tape;
        TapeFile::fromTree(juce::ValueTree::fromXml(*xml), tape);
        std::vector<int> ids;
        for (const auto& track : tape.tracks)
            ids.push_back(track.id);
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(tape.nextTrackId, c.nextTrackId);
    }
}

// ---- hostile and damaged files ----

namespace
{
using ZipEntries = std::vector<std::pair<juce::String, juce::String>>;

// Writes one ZIP per list of (name, text) pairs, each as "hostile.wendloft" in a folder of its
// own, with a single run of python (starting it is most of the time these tests take); a name
// starting with "link:" becomes a symbolic link entry, one starting with "file:" takes the
// named file.
std::vector<juce::File> writeZips(const juce::File& folder, const std::vector<ZipEntries>& archives)
{
    std::vector<juce::File> files;
    juce::StringArray args;
    for (const auto& entries : archives)
    {
        // Each archive lives in a folder of its own so entry text files never collide and every
        // error sentence names the same "hostile.wendloft".
        const auto own = folder.getChildFile("archive" + juce::String(static_cast<int>(files.size())));
        own.createDirectory();
        files.push_back(own.getChildFile("hostile.wendloft"));
        args.add("--archive");
        args.add(files.back().getFullPathName());
        int n = 0;
        for (const auto& [name, text] : entries)
        {
            // These pass through unchanged: the text is a link target or the path of a file to
            // take.
            if (name.startsWith("file:") || name.startsWith("link:"))
            {
                args.add(name);
                args.add(text);
                continue;
            }
            // Texts go through files: some are larger than a command line may be.
            const auto textFile = own.getChildFile("entry" + juce::String(n++));
            textFile.replaceWithText(text);
            args.add("file:" + name);
            args.add(textFile.getFullPathName());
        }
    }
    // Arguments come in pairs; "--archive" closes the archive being written and starts the next. A
    // link entry is marked as made on Unix (create_system 3) with a symbolic link mode in the high
    // bits of external_attr, its content the link target.
    const auto result = test::runPython(
        "import sys, zipfile\n"
        "a = sys.argv[1:]\n"
        "z = None\n"
        "for name, text in zip(a[0::2], a[1::2]):\n"
        "    if name == '--archive':\n"
        "        if z: z.close()\n"
        "        z = zipfile.ZipFile(text, 'w')\n"
        "    elif name.startswith('link:'):\n"
        "        i = zipfile.ZipInfo(name[5:]); i.create_system = 3; i.external_attr = 0o120777 << 16\n"
        "        z.writestr(i, text)\n"
        "    elif name.startswith('file:'):\n"
        "        z.write(text, name[5:])\n"
        "    else:\n"
        "        z.writestr(name, text)\n"
        "if z: z.close()\n",
        args);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return files;
}

juce::File writeZip(const juce::File& folder, const ZipEntries& entries)
{
    return writeZips(folder, { entries }).front();
}

// Builds a tape root with `tracks` tracks, each holding clipsPerTrack empty clips; the attributes
// are pasted in as written, so tests can add names, audio references or broken values.
juce::String tracksXml(int tracks, const juce::String& trackAttributes = {}, int clipsPerTrack = 0, const juce::String& clipAttributes = {})
{
    juce::String xml = "<WendloftTape2>";
    for (int t = 0; t < tracks; ++t)
    {
        xml << "<Track " << trackAttributes << ">";
        for (int c = 0; c < clipsPerTrack; ++c)
            xml << "<Clip " << clipAttributes << "/>";
        xml << "</Track>";
    }
    return xml + "</WendloftTape2>";
}

juce::File writeSteadyWav(const juce::File& file, double rate, int channels, int frames)
{
    juce::WavAudioFormat wav;
    // The writer, once made, owns the stream and finishes the file when it is destroyed as the
    // function returns.
    auto* stream = new juce::FileOutputStream(file);
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream, rate, static_cast<unsigned>(channels), 32, {}, 0));
    juce::AudioBuffer<float> buffer(channels, frames);
    // Channel c holds the constant (c + 1) / 10 in every frame, so channel 1 reads 0.2.
    for (int c = 0; c < channels; ++c)
        for (int f = 0; f < frames; ++f)
            buffer.setSample(c, f, static_cast<float>(c + 1) / 10.0f);
    writer->writeFromAudioSampleBuffer(buffer, 0, frames);
    return file;
}
} // namespace

TEST(TapeFile, HostileFilesAreRefusedWithASentence)
{
    ScratchFolder scratch;
    const auto wav = writeSteadyWav(scratch.folder.getChildFile("a.wav"), 48000.0, 2, 100).getFullPathName();
    const auto badRate = writeSteadyWav(scratch.folder.getChildFile("r.wav"), 48000.0, 1, 10);
    {
        // A header claiming a rate of zero.
        juce::MemoryBlock bytes;
        badRate.loadFileAsData(bytes);
        const std::string raw(static_cast<const char*>(bytes.getData()), bytes.getSize());
        const auto fmt = raw.find("fmt ");
        ASSERT_NE(fmt, std::string::npos);
        // The sample rate sits 12 bytes into the fmt chunk, after the 4-byte id, the 4-byte size
        // and two 2-byte fields; zeroing those 4 bytes leaves a rate of zero.
        std::memset(static_cast<char*>(bytes.getData()) + fmt + 12, 0, 4);
        badRate.replaceWithData(bytes.getData(), bytes.getSize());
    }
    const juce::String ok = "audio=\"audio/1.wav\"";
    // One element deeper than the reader takes (64 levels, the tape's own element the first).
    const juce::String deep = juce::String::repeatedString("<a>", 64) + juce::String::repeatedString("</a>", 64);
    // Each "/>" after "<Track>" is text, so 70 Track elements nest inside one another, 71 levels
    // with the root, more than the reader takes.
    const juce::String slashInText = juce::String::repeatedString("<Track>/>", 70) + juce::String::repeatedString("</Track>", 70);

    const struct
    {
        const char* name;
        ZipEntries entries;
        juce::String expected;
    } cases[] = {
        { "no tape description", { { "other.txt", "x" } }, "hostile.wendloft is not a Wendloft tape." },
        { "wrong root", { { "tape.xml", "<Tape/>" } }, "hostile.wendloft could not be read." },
        { "not xml", { { "tape.xml", "\x01\x02garbage" } }, "hostile.wendloft could not be read." },
        { "entities", { { "tape.xml", "<!DOCTYPE x [<!ENTITY a \"aaaa\">]><WendloftTape name=\"&a;\"/>" } }, "hostile.wendloft could not be read." },
        { "processing instructions", { { "tape.xml", "<WendloftTape>" + juce::String::repeatedString("<?p ", 50000) + "</WendloftTape>" } }, "hostile.wendloft could not be read." },
        { "comment", { { "tape.xml", "<WendloftTape><!-- x --></WendloftTape>" } }, "hostile.wendloft could not be read." },
        { "deep nesting", { { "tape.xml", "<WendloftTape>" + deep + "</WendloftTape>" } }, "hostile.wendloft could not be read." },
        { "'/>' in text closes nothing", { { "tape.xml", "<WendloftTape>" + slashInText + "</WendloftTape>" } }, "hostile.wendloft could not be read." },
        { "huge description", { { "tape.xml", "<WendloftTape a=\"" + juce::String::repeatedString("x", 9 * 1024 * 1024) + "\"/>" } }, "hostile.wendloft could not be read." },
        { "17 tracks", { { "tape.xml", tracksXml(17) } }, "This tape has too many tracks." },
        { "257 audio references", { { "tape.xml", tracksXml(1, ok, 256, ok) }, { "file:audio/1.wav", wav } }, "This tape has too many clips." },
        { "parent path", { { "tape.xml", tracksXml(1, "audio=\"audio/../x.wav\"") } }, "The tape contains an invalid audio path." },
        { "backslash", { { "tape.xml", tracksXml(1, "audio=\"audio\\1.wav\"") } }, "The tape contains an invalid audio path." },
        { "colon", { { "tape.xml", tracksXml(1, "audio=\"audio/c:1.wav\"") } }, "The tape contains an invalid audio path." },
        { "outside audio/", { { "tape.xml", tracksXml(1, "audio=\"Audio/1.wav\"") } }, "The tape contains an invalid audio path." },
        { "symbolic link", { { "tape.xml", tracksXml(1, "name=\"T\" " + ok) }, { "link:audio/1.wav", "/etc/passwd" } }, "The tape contains an invalid audio path." },
        { "missing entry", { { "tape.xml", tracksXml(1, "name=\"Drums\" " + ok) } }, "Audio is missing from Drums." },
        { "not a wav", { { "tape.xml", tracksXml(1, "name=\"Drums\" " + ok) }, { "audio/1.wav", "RIFFnonsense" } }, "The audio of Drums could not be read." },
        { "rate of zero", { { "tape.xml", tracksXml(1, "name=\"Drums\" " + ok) }, { "file:audio/1.wav", badRate.getFullPathName() } }, "The audio of Drums could not be read." },
        { "clip without primary", { { "tape.xml", tracksXml(1, {}, 1, ok) }, { "file:audio/1.wav", wav } }, "The tape has a clip without its primary audio." },
        { "clip without audio", { { "tape.xml", tracksXml(1, ok, 1) }, { "file:audio/1.wav", wav } }, "A clip is missing its audio." },
    };

    std::vector<ZipEntries> archives;
    for (const auto& c : cases)
        archives.push_back(c.entries);
    const auto files = writeZips(scratch.folder, archives);
    ASSERT_EQ(files.size(), std::size(cases));
    for (size_t i = 0; i < files.size(); ++i)
    {
        SCOPED_TRACE(cases[i].name);
        TapeState tape;
        EXPECT_EQ(TapeFile::load(files[i], tape, {}), cases[i].expected);
    }
    TapeState tape;
    // A plain WAV is not a ZIP, so it is refused like an archive without tape.xml.
    EXPECT_EQ(TapeFile::load(scratch.folder.getChildFile("a.wav"), tape, {}), "a.wav is not a Wendloft tape.");
}

// Every input a fuzzer ever crashed the tape reader on is kept beside the fuzz targets and
// opened here again, under the sanitizers of the ordinary test build.
TEST(TapeFile, InputsThatOnceCrashedTheReaderOpenCleanly)
{
    // The kept inputs lie in fuzz/crashes/TapeFile beside the test data folder.
    const auto kept = juce::File(WENDLOFT_TEST_DATA_DIR).getParentDirectory().getChildFile("fuzz/crashes/TapeFile");
    const auto inputs = kept.findChildFiles(juce::File::findFiles, false);
    ASSERT_FALSE(inputs.isEmpty()) << kept.getFullPathName();
    for (const auto& input : inputs)
    {
        SCOPED_TRACE(input.getFileName());
        TapeState tape;
        // For every other input only the return matters: opening must finish, whatever message it
        // gives.
        const auto message = TapeFile::load(input, tape, {});
        // 200,000 elements nested by "<Track>/>" (the "/>" is text) and closed at the end.
        if (input.getFileName() == "slash-close-in-text-nests-deep")
        {
            EXPECT_EQ(message, input.getFileName() + " could not be read.");
        }
    }
}

namespace
{
// A PCM WAV file whose header claims `claimedFrames` while only `realFrames` follow it.
juce::MemoryBlock wavClaiming(double rate, int channels, int bits, int64_t claimedFrames, int realFrames)
{
    // Worked sizes: two 16-bit channels make 4-byte frames, so 100000 claimed frames claim 400000
    // data bytes behind a 44-byte header.
    const int frameBytes = channels * bits / 8;
    juce::MemoryOutputStream out;
    out.write("RIFF", 4);
    // The RIFF size is capped at the largest int so a huge claim still writes.
    out.writeInt(static_cast<int>(std::min<int64_t>(36 + claimedFrames * frameBytes, 0x7fffffff)));
    out.write("WAVEfmt ", 8);
    out.writeInt(16);
    out.writeShort(1);
    out.writeShort(static_cast<short>(channels));
    out.writeInt(static_cast<int>(rate));
    out.writeInt(static_cast<int>(rate) * frameBytes);
    out.writeShort(static_cast<short>(frameBytes));
    out.writeShort(static_cast<short>(bits));
    out.write("data", 4);
    // The data size is cut to 32 bits, as the field holds; 1100000000 one-byte frames still fit.
    out.writeInt(static_cast<int>(static_cast<uint32_t>(claimedFrames * frameBytes)));
    for (int i = 0; i < realFrames * frameBytes; ++i)
        out.writeByte(static_cast<char>(bits == 8 ? 0x90 : (i % 2 == 0 ? 0 : 0x10)));
    return out.getMemoryBlock();
}

// A tape archive of stored entries, made here rather than with python: the tests below need
// many. With claimedBytes above 0, the archive's directory and the entry's local header claim
// that many bytes for the entry named "audio/1.wav", as a damaged or crafted tape may.
juce::File storedTape(const juce::File& file, const juce::String& xml, const juce::MemoryBlock& wav, int64_t claimedBytes = 0)
{
    // Compression level 0 on each entry writes it stored, so its sizes in the headers equal the
    // WAV's byte count.
    juce::ZipFile::Builder builder;
    const auto time = juce::Time(2026, 0, 1, 0, 0);
    builder.addEntry(new juce::MemoryInputStream(xml.toRawUTF8(), xml.getNumBytesAsUTF8(), true), 0, "tape.xml", time);
    builder.addEntry(new juce::MemoryInputStream(wav, true), 0, "audio/1.wav", time);
    juce::MemoryOutputStream out;
    EXPECT_TRUE(builder.writeToStream(out, nullptr));
    juce::MemoryBlock bytes = out.getMemoryBlock();
    auto* data = static_cast<uint8_t*>(bytes.getData());
    const auto size = static_cast<uint32_t>(claimedBytes);
    const struct
    {
        uint32_t signature;
        size_t sizes, nameLength, name;
    } headers[] = { { 0x04034b50, 18, 26, 30 }, { 0x02014b50, 20, 28, 46 } };
    // With claimedBytes 0 the loop never runs and the archive stays as built.
    for (size_t i = 0; claimedBytes > 0 && i + 46 < bytes.getSize(); ++i)
        for (const auto& h : headers)
            if (juce::ByteOrder::littleEndianInt(data + i) == h.signature
                && std::string(reinterpret_cast<const char*>(data + i + h.name), juce::ByteOrder::littleEndianShort(data + i + h.nameLength)) == "audio/1.wav")
            {
                // The compressed size, then the uncompressed size (stored: the same).
                std::memcpy(data + i + h.sizes, &size, 4);
                std::memcpy(data + i + h.sizes + 4, &size, 4);
            }
    file.replaceWithData(bytes.getData(), bytes.getSize());
    return file;
}
} // namespace

// An audio entry is read whole or the tape does not open: the takes' memory is counted before
// reading (an 8-bit sample becomes a 4-byte float), and an entry that ends before the length its
// header or the archive claims is damaged, not padded with silence.
TEST(TapeFile, AudioThatCannotBeReadWholeKeepsTheTapeShut)
{
    ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile("t.wendloft");
    const auto tapeXml = tracksXml(1, "name=\"Drums\" audio=\"audio/1.wav\"");
    const auto cannotRead = juce::String("The audio of Drums could not be read.");

    const struct
    {
        const char* name;
        juce::MemoryBlock wav;
        int64_t claimedEntryBytes; // 0: the entry's real size
    } cases[] = {
        { "16-bit data cut short", wavClaiming(48000.0, 1, 16, 1000, 100), 0 },
        { "an archive entry claiming more than the archive holds", wavClaiming(48000.0, 2, 16, 100000, 10), 44 + 400000 },
        { "8-bit frames that come to more than 4 GB as floats", wavClaiming(48000.0, 1, 8, 1100000000, 100), 44 + 1100000000 },
        { "one frame more than a take holds", wavClaiming(1.0, 1, 8, 86401, 86401), 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        storedTape(file, tapeXml, c.wav, c.claimedEntryBytes);
        TapeState tape;
        int calls = 0;
        // The callback cancels from its 50th call on; expecting the read failure rather than
        // cancellation shows the damage is reported before then.
        EXPECT_EQ(TapeFile::load(file, tape, [&](double) { return ++calls < 50; }), cannotRead);
    }

    // The same entries read whole open.
    storedTape(file, tapeXml, wavClaiming(1.0, 1, 8, 86400, 86400));
    TapeState tape;
    ASSERT_EQ(TapeFile::load(file, tape, {}), "");
    EXPECT_EQ(tape.tracks[0].take->getLength(), 86400);
}

// Opening reports progress while a long entry is read, and stops there when told to.
TEST(TapeFile, OpeningReportsProgressWithinAnEntryAndStopsWhenTold)
{
    ScratchFolder scratch;
    TapeState saved;
    // Just over four times 65536 frames of two channels, so the first track's entry is long enough
    // to report progress while being read.
    putOn(saved.addTrack(), seededTake(2, 4 * 65536 + 5));
    putOn(saved.addTrack(), seededTake(1, 1000));
    const auto file = scratch.folder.getChildFile("t.wendloft");
    ASSERT_EQ(TapeFile::save(saved, file, {}), "");

    std::vector<double> values;
    TapeState opened;
    ASSERT_EQ(TapeFile::load(file, opened, [&](double p) { values.push_back(p); return true; }), "");
    ASSERT_GE(values.size(), 5u);
    EXPECT_GT(values[0], 0.0);
    EXPECT_LT(values[2], 0.9) << "the first track's long entry alone reports its blocks";
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_EQ(values.back(), 1.0);

    int calls = 0;
    // The callback allows its first call and refuses the second; calls staying at 2 shows opening
    // stops at the first refusal.
    EXPECT_EQ(TapeFile::load(file, opened, [&](double) { return ++calls < 2; }), "Opening was cancelled.");
    EXPECT_EQ(calls, 2);
}

TEST(TapeFile, DamagedNumbersOpenAsSafeValues)
{
    ScratchFolder scratch;
    const auto wav = writeSteadyWav(scratch.folder.getChildFile("a.wav"), 48000.0, 2, 100).getFullPathName();
    const auto file = writeZip(scratch.folder, {
        { "tape.xml", "<WendloftTape rate=\"nan\" nextTrackId=\"-4\"><Master volume=\"inf\"/>"
                      "<Track id=\"3\" offset=\"-99999999999999999999\" audio=\"audio/1.wav\">"
                      "<Mix volume=\"nan\" pan=\"7\" speed=\"0\"/>"
                      "<Edit trimIn=\"-5\" trimOut=\"999999\" gain=\"nan\"><Segment start=\"-10\" end=\"5000\"/>"
                      "<Segment start=\"0\" end=\"100\"/><Gain from=\"0\" to=\"50\" db=\"nan\"/></Edit></Track></WendloftTape>" },
        { "file:audio/1.wav", wav } });
    TapeState tape;
    ASSERT_EQ(TapeFile::load(file, tape, {}), "");
    EXPECT_EQ(tape.rate, 48000.0);
    EXPECT_EQ(tape.nextTrackId, 4);
    EXPECT_EQ(tape.master.volume, 0.0f);
    const auto& track = tape.tracks[0];
    EXPECT_EQ(track.mix.volume, 0.0f);
    // A pan of 7 clamps to 1, a speed of 0 reads as 1 and an infinite volume as 0.
    EXPECT_EQ(track.mix.pan, 1.0f);
    EXPECT_EQ(track.mix.speed, 1.0f);
    EXPECT_EQ(track.edit.segments, (std::vector<Segment> { { 0, 100, false } })) << "segments outside the take are dropped";
    EXPECT_EQ(track.edit.trimIn, 0);
    EXPECT_EQ(track.edit.trimOut, 100);
    EXPECT_TRUE(std::isfinite(track.edit.gain));
    EXPECT_TRUE(track.edit.gains.empty());
    EXPECT_LT(track.offset, 0);
    EXPECT_TRUE(std::isfinite(static_cast<double>(track.offset)));
}

TEST(TapeFile, SharedEntriesAndLimitsThatStillOpen)
{
    ScratchFolder scratch;
    const auto wav = writeSteadyWav(scratch.folder.getChildFile("a.wav"), 48000.0, 6, 50).getFullPathName();
    const juce::String ok = "audio=\"audio/1.wav\"";
    // 16 tracks, 256 audio references (16 x (1 + 15)), all naming one six-channel entry.
    const auto file = writeZip(scratch.folder, { { "tape.xml", tracksXml(16, ok, 15, ok) }, { "file:audio/1.wav", wav } });
    TapeState tape;
    ASSERT_EQ(TapeFile::load(file, tape, {}), "");
    ASSERT_EQ(tape.tracks.size(), 16u);
    const auto take = tape.tracks[0].take;
    ASSERT_NE(take, nullptr);
    // Of the six channels only the first two are kept; channel 1 reads 0.2 from writeSteadyWav.
    EXPECT_EQ(take->channels, 2) << "the first two of six channels";
    EXPECT_FLOAT_EQ(take->getSample(1, 10), 0.2f);
    EXPECT_EQ(tape.tracks[15].clips[14].take, take);
}

TEST(TapeFile, CancelledOrFailedSavesLeaveTheTargetAsItWas)
{
    ScratchFolder scratch;
    const auto target = scratch.folder.getChildFile("t.wendloft");
    target.replaceWithText("the old tape");
    // A leftover part file from an earlier save, which a stopped save must not leave behind.
    scratch.folder.getChildFile("t.wendloft-part").replaceWithText("stale");

    TapeState tape;
    putOn(tape.addTrack(), seededTake(2, 200000));
    // The two saves are cancelled at different points, once before progress reaches 0.2 and once
    // before 0.7; neither may touch the target.
    EXPECT_EQ(TapeFile::save(tape, target, [](double p) { return p < 0.2; }), "Saving was cancelled.");
    EXPECT_EQ(TapeFile::save(tape, target, [](double p) { return p < 0.7; }), "Saving was cancelled.");
    EXPECT_EQ(target.loadFileAsString(), "the old tape");
    EXPECT_FALSE(scratch.folder.getChildFile("t.wendloft-part").exists());

    // The parent "file" is an ordinary file, so the folder for the target cannot be made.
    const auto blocked = scratch.folder.getChildFile("file").getChildFile("t.wendloft");
    scratch.folder.getChildFile("file").replaceWithText("a file, not a folder");
    EXPECT_EQ(TapeFile::save(tape, blocked, {}), "The folder could not be made: " + blocked.getParentDirectory().getFullPathName());

    ASSERT_EQ(TapeFile::save(tape, target, {}), "");
    TapeState opened;
    // A callback refusing its first call stops opening at once.
    EXPECT_EQ(TapeFile::load(target, opened, [](double) { return false; }), "Opening was cancelled.");
    ASSERT_EQ(TapeFile::load(target, opened, {}), "");
    expectSameTape(tape, opened);
}

TEST(TapeFile, ScratchFolderNames)
{
    // Naming a scratch folder does not make it: it sits in the temporary directory under a name
    // starting "Wendloft save ".
    const auto folder = scratchFolder("save");
    EXPECT_TRUE(folder.getFileName().startsWith("Wendloft save "));
    EXPECT_FALSE(folder.exists());
    EXPECT_EQ(folder.getParentDirectory(), juce::File::getSpecialLocation(juce::File::tempDirectory));
}
} // namespace wendloft
