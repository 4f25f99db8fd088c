#pragma once

#include "io/Tags.h"
#include "model/Edit.h"
#include "model/Mixer.h"
#include "model/Take.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace wendloft
{
// The formats a sound file is saved in. Kept as int values in settings; a value outside
// 0..7 is written like wav32Float.
enum class SaveFormat : int
{
    wav16 = 0,
    wav24 = 1,
    wav32Float = 2,
    mp3 = 3,
    ogg = 4,
    aac = 5,
    flac16 = 6,
    flac24 = 7,
};

// The options of one save.
struct SaveOptions
{
    SaveFormat format = SaveFormat::wav24;
    int kbps = 320;          // MP3, Ogg Vorbis and AAC only
    SongTags tags;
    bool dither = true;      // TPDF dither wherever 16-bit samples are made
};

// What encodeFrames pulls from: `read` fills `count` frames of each destination channel
// with the frames that begin at `start` (0 = the first frame written); false when the
// source could not be read.
//
// A source whose audio can end before `frames` (a sound file whose measured length counts
// frames its data never delivers) sets `endedAt`, asked after a read that answered false:
// the frame where the audio ended when that read delivered the frames before it and the
// audio simply ends there, so the file written ends there too; nothing when the read failed.
struct FrameSource
{
    double sampleRate = 48000.0;
    int channels = 2;
    juce::int64 frames = 0;
    std::function<bool(juce::int64 start, int count, float* const* destination)> read;
    std::function<std::optional<juce::int64>()> endedAt;
};

// Receives the fraction done (0..1) after each block; returning false cancels the save.
using SaveProgress = std::function<bool(double)>;

// How a finished file takes its name.
enum class Placement
{
    replace,   // over whatever has the name: a file the user chose and agreed to replace
    keepOthers // never over anything: a name taken meanwhile gives "name (2)", "name (3)"...
};

juce::String extensionFor(SaveFormat format);
bool keepsAnySampleRate(SaveFormat format);
juce::String describeFormat(const SaveOptions& options);
// The rate of an MP3 (32000, 44100 or 48000) or AAC (44100 or 48000) file made from a
// source at sourceRate.
int mp3RateFor(double sourceRate, SaveFormat format);
juce::String cancelledError();

// Each returns the empty text on success, else one sentence for the user.

// Writes exactly `target`, which must not exist yet, with the in-stream tags (RIFF INFO,
// Vorbis comments); no part file and no file-level tags. Leaves what it wrote on failure.
// A source whose audio ends early (FrameSource::endedAt) gives a file that ends there.
juce::String encodeFrames(const FrameSource& source, const juce::File& target, const SaveOptions& options,
                          const SaveProgress& progress);

// Saves without ever harming what is on disk: writes a part file beside the target
// (Song.mp3 -> Song.wendloft-part.mp3), adds the file-level tags, syncs it and only then
// renames it over the target in one step, or, with keepOthers, to the target's name or the
// first free name after it without ever replacing a file. After any failure or a cancel the
// target is as it was and no part file is left.
juce::String writeSafely(const FrameSource& source, const juce::File& target, const SaveOptions& options,
                         const SaveProgress& progress, Placement placement = Placement::replace);

// Saves frames range.start .. range.end - 1 of a tape, rendered in stereo by a renderer of
// its own: scope take at the first track's take rate (range in its frames), mix and track at
// the tape's rate; the mix's master delay is rendered and dropped first.
juce::String saveMix(const TapeState& tape, MixRenderer::Scope scope, int trackId, juce::Range<juce::int64> range,
                     const juce::File& target, const SaveOptions& options, const SaveProgress& progress,
                     Placement placement = Placement::replace);

// Saves the trimmed range of an edited take at the take's rate and channel count.
juce::String saveEdit(const Take& take, const EditState& edit, const juce::File& target, const SaveOptions& options,
                      const SaveProgress& progress);
} // namespace wendloft
