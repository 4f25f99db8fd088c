// Inspecting files for the batch converter: the messages for files that cannot be converted,
// the description line, and every readable extension really opening.
#include "io/BatchSources.h"

#include "BatchFixtures.h"

#include <gtest/gtest.h>

namespace wendloft::batch
{
namespace
{
class BatchSourcesTest : public ::testing::Test
{
protected:
    // An empty block goes through create(), so a zero-byte file still exists on disk.
    juce::File bytes(const char* name, const juce::MemoryBlock& data)
    {
        const auto file = scratch.file(name);
        if (data.getSize() == 0)
            file.create();
        else
            file.replaceWithData(data.getData(), data.getSize());
        return file;
    }

    // Builds a 16-bit stereo PCM WAV: a 44-byte header, an optional "junk" chunk before "data",
    // and dataBytes of silence. Byte rate is rate * 4 and block align is 4, since each frame is 2
    // channels of 2 bytes. The RIFF size is 36 plus the junk chunk plus the data, so
    // wavHeader(44100, 0) gives 36 and a 44-byte file.
    juce::MemoryBlock wavHeader(int rate, juce::uint32 dataBytes, juce::uint32 junkBytes = 0)
    {
        juce::MemoryOutputStream out;
        // The junk chunk adds 8 bytes for its id and length fields on top of its body: junkBytes
        // 5000000 adds 5000008.
        const juce::uint32 junk = junkBytes > 0 ? 8 + junkBytes : 0;
        out.write("RIFF", 4);
        out.writeInt(static_cast<int>(36 + junk + dataBytes));
        out.write("WAVEfmt ", 8);
        out.writeInt(16);
        out.writeShort(1);
        out.writeShort(2);
        out.writeInt(rate);
        out.writeInt(rate * 4);
        out.writeShort(4);
        out.writeShort(16);
        if (junkBytes > 0)
        {
            out.write("junk", 4);
            out.writeInt(static_cast<int>(junkBytes));
            out.writeRepeatedByte(0, junkBytes);
        }
        out.write("data", 4);
        out.writeInt(static_cast<int>(dataBytes));
        out.writeRepeatedByte(0, dataBytes);
        return out.getMemoryBlock();
    }

    test::ScratchFolder scratch;
};

TEST_F(BatchSourcesTest, FilesThatCannotBeConvertedSayWhy)
{
    // 35 is the length of the text without its terminator.
    const juce::MemoryBlock noise("not a sound file at all, just words", 35);
    const auto cannotRead =
        "Wendloft can't read this file, or it is damaged. Try WAV, AIFF, FLAC, Ogg Vorbis, MP3 or M4A / AAC / ALAC.";
    struct Case
    {
        juce::File file;
        juce::String error;
    };
    // The same unreadable message covers random bytes, an empty file and a .txt. Header-only,
    // zero-padded and 1 MHz WAVs each get their own message. Every other extension named here has
    // its own wording.
    const Case cases[] = {
        { scratch.file("gone.wav"), "The file is not there any more." },
        { bytes("noise.wav", noise), cannotRead },
        { bytes("empty.wav", {}), cannotRead },
        { bytes("noise.txt", noise), cannotRead },
        { bytes("noise.mpc", noise), "MPC files can't be read by Wendloft." },
        { bytes("noise.ape", noise), "APE files can't be read by Wendloft." },
        { bytes("noise.wma", noise), "WMA files can't be read on this computer. Convert this file to WAV or FLAC first." },
        { bytes("noise.opus", noise),
          "This computer could not decode this Opus file. Convert it to WAV, FLAC or Ogg Vorbis first." },
        { bytes("noise.m4a", noise),
          "The system decoder could not decode this file - it may be damaged, or use an unsupported codec." },
        { bytes("noise.caf", noise),
          "The system decoder could not decode this file - it may be damaged, or use an unsupported codec." },
        { bytes("header.wav", wavHeader(44100, 0)), "It holds no audio." },
        { bytes("padded.wav", wavHeader(44100, 0, 5000000)),
          "It has no audio Wendloft can read - it may be cut off or damaged." },
        { bytes("fast.wav", wavHeader(1000000, 4000)), "The file's header doesn't make sense - it may be damaged." },
    };
    // Every case must fail, and its error text must match exactly.
    for (const auto& c : cases)
    {
        const auto info = inspect(c.file);
        EXPECT_FALSE(info.ok) << c.file.getFileName();
        EXPECT_EQ(info.error, c.error) << c.file.getFileName();
    }
    // Inspecting a file that fails still reports the sample rate from its header.
    EXPECT_EQ(inspect(scratch.file("header.wav")).sampleRate, 44100.0);
}

TEST_F(BatchSourcesTest, CutOffWavIsDamagedButALossyFileIsNotMeasured)
{
    const auto wav = scratch.file("full.wav");
    ASSERT_TRUE(test::makeTone(wav, 44100, 2, 16, 1.0));
    juce::MemoryBlock data;
    ASSERT_TRUE(wav.loadFileAsData(data));
    // Keeps the 44-byte header and half of the rest, so the header still claims the full length.
    // For example, a 176444-byte file is cut to 44 + 88200 bytes.
    data.setSize(44 + (data.getSize() - 44) / 2);
    const auto cut = bytes("cut.wav", data);
    EXPECT_EQ(inspect(cut).error, "It is shorter than its header says - it has been cut off or damaged.");

    const auto mp3 = scratch.file("tone.mp3");
    ASSERT_TRUE(test::transcode(wav, mp3, { "-c:a", "libmp3lame" }));
    juce::MemoryBlock mp3Data;
    ASSERT_TRUE(mp3.loadFileAsData(mp3Data));
    // An mp3 cut to three quarters still inspects as ok, because a lossy file's length is not
    // checked against its header.
    mp3Data.setSize(mp3Data.getSize() * 3 / 4);
    EXPECT_TRUE(inspect(bytes("cut.mp3", mp3Data)).ok);
}

TEST_F(BatchSourcesTest, Descriptions)
{
    SourceInfo wav;
    wav.format = "WAV";
    wav.bits = 24;
    wav.sampleRate = 48000;
    wav.channels = 2;
    // 48000 * 180 samples at 48 kHz is 180 seconds, shown as 03:00.
    wav.length = 48000 * 180;
    EXPECT_EQ(wav.describe(), "WAV 24-bit, 48 kHz, stereo, 03:00");
    wav.isFloat = true;
    wav.bits = 32;
    wav.channels = 6;
    wav.sampleRate = 22050;
    wav.length = 22050 * 5;
    // Float adds "float" after the bits, 22050 Hz shows as 22.05 kHz while 48000 shows as 48 kHz,
    // and more than two channels are shown as a count.
    EXPECT_EQ(wav.describe(), "WAV 32-bit float, 22.05 kHz, 6 channels, 00:05");

    const auto tone = scratch.file("tone.wav");
    ASSERT_TRUE(test::makeTone(tone, 44100, 1, 16, 2.0));
    const auto mp3 = scratch.file("tone.mp3");
    ASSERT_TRUE(test::transcode(tone, mp3, { "-c:a", "libmp3lame" }));
    EXPECT_EQ(inspect(tone).describe(), "WAV 16-bit, 44.1 kHz, mono, 00:02");
    const auto mp3Info = inspect(mp3);
    EXPECT_TRUE(mp3Info.lossy);
    // Only the start of the mp3 description is fixed, and the length still reads 00:02.
    EXPECT_TRUE(mp3Info.describe().startsWith("MP3, 44.1 kHz, mono, 00:02")) << mp3Info.describe();
}

// A file name whose extension is under test, the ffmpeg arguments that make it, and the format
// label inspect must report.
struct OpenCase
{
    const char* name;
    juce::StringArray codec;
    const char* format;
};

// Each case is transcoded from one stereo tone. A failed transcode stops the remaining cases.
void expectOpens(const test::ScratchFolder& scratch, std::initializer_list<OpenCase> cases)
{
    const auto tone = scratch.file("tone.wav");
    ASSERT_TRUE(test::makeTone(tone, 44100, 2, 16));
    for (const auto& c : cases)
    {
        const auto file = scratch.file(c.name);
        ASSERT_TRUE(test::transcode(tone, file, c.codec)) << c.name;
        const auto info = inspect(file);
        EXPECT_TRUE(info.ok) << c.name << ": " << info.error;
        EXPECT_EQ(info.format, c.format) << c.name;
        EXPECT_EQ(info.channels, 2) << c.name;
        // ".bwf" opens when added itself, but is not among the extensions taken from folders.
        EXPECT_EQ(looksLikeSound(file), ! file.hasFileExtension("bwf")) << c.name;
    }
}

TEST_F(BatchSourcesTest, ExtensionsOfOtherNamesOpen)
{
    expectOpens(scratch, {
                             { "plain.wave", { "-c:a", "pcm_s16le", "-f", "wav" }, "WAV" },
                             { "adpcm.wave", { "-c:a", "adpcm_ima_wav", "-f", "wav" }, "IMA ADPCM" },
                             { "broadcast.bwf", { "-c:a", "pcm_s24le", "-f", "wav" }, "WAV" },
                             { "compressed.aifc", { "-c:a", "pcm_s16be", "-f", "aiff" }, "AIFF" },
                             { "vorbis.oga", { "-c:a", "libvorbis", "-f", "ogg" }, "OGG" },
                             { "opus.oga", { "-c:a", "libopus", "-f", "ogg" }, "Opus" },
                             // The system decoder names codecs it has no label for "AAC".
                             { "flac.oga", { "-c:a", "flac", "-f", "ogg" }, "AAC" },
                         });
    // The AIFF-C that sox writes (compression type NONE) under its own extension.
    const auto aifc = scratch.file("sox.aifc");
    // Unlike the ffmpeg AIFF written under .aifc above, this file comes from sox.
    ASSERT_TRUE(test::runTool({ "sox", scratch.file("tone.wav").getFullPathName(), "-t", "aifc", aifc.getFullPathName() }));
    EXPECT_TRUE(inspect(aifc).ok) << inspect(aifc).error;
}

TEST_F(BatchSourcesTest, EveryOtherReadableExtensionOpens)
{
    expectOpens(scratch, {
                             { "sound.aif", { "-c:a", "pcm_s16be", "-f", "aiff" }, "AIFF" },
                             { "sound.flac", { "-c:a", "flac" }, "FLAC" },
                             { "sound.ogg", { "-c:a", "libvorbis" }, "OGG" },
                             { "sound.mp3", { "-c:a", "libmp3lame" }, "MP3" },
                             { "sound.m4a", { "-c:a", "alac" }, "ALAC" },
                             { "sound.m4b", { "-c:a", "aac", "-f", "ipod" }, "AAC" },
                             { "sound.aac", { "-c:a", "aac", "-f", "adts" }, "AAC" },
                             { "sound.caf", { "-c:a", "pcm_s16le" }, "CAF" },
                             { "sound.opus", { "-c:a", "libopus" }, "Opus" },
                         });
}

TEST_F(BatchSourcesTest, ExtensionLists)
{
    // The wildcard's order and contents are fixed. ".mpc", ".ape" and ".bwf" are not in it.
    EXPECT_EQ(readableWildcard(), "*.wav;*.wave;*.aif;*.aiff;*.aifc;*.flac;*.ogg;*.oga;*.mp3;*.m4a;*.aac;*.mp4;"
                                  "*.m4b;*.wma;*.opus;*.caf");
    // Extensions are matched without regard to case. ".MPC" counts as sound even though it cannot
    // be read, so a folder scan lists it and reports why.
    EXPECT_TRUE(looksLikeSound(juce::File("/x/Song.MPC")));
    EXPECT_TRUE(looksLikeSound(juce::File("/x/Song.Wav")));
    EXPECT_FALSE(looksLikeSound(juce::File("/x/notes.txt")));
    EXPECT_FALSE(needsOpusCodec("This computer could not decode this Opus file."));
    EXPECT_EQ(opusCodecStoreUrl(), "");
}
} // namespace
} // namespace wendloft::batch
