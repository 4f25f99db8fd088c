// The tape file's element tree: writing a tape as elements and reading it back with the
// file's defaults and clamps.
#include "io/TapeFile.h"
#include "model/FiniteOr.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace wendloft::TapeFile
{
namespace
{
// The root element is named by version: version n uses entry n - 1, so toTree relies on versionFor
// returning 1 through 5.
const juce::StringArray rootNames { "WendloftTape", "WendloftTape2", "WendloftTape3", "WendloftTape4", "WendloftTape5" };

// ---- writing ----

juce::var floatVar(float value)
{
    // Widened to double so the attribute holds a double; every float converts to double exactly,
    // so readFloat returns the same float when the tape is read back.
    return static_cast<double>(value);
}

// Cast to juce::int64 so the var's 64-bit integer overload is chosen, whatever type int64_t is on
// the platform.
juce::var int64Var(int64_t value)
{
    return static_cast<juce::int64>(value);
}

bool hasDefaultChannels(const Clip& clip)
{
    return clip.channels == ClipChannels {};
}

// Picks the lowest version that holds the tape's features by scanning every track, and the highest
// feature found wins: per-clip channels give 5, clip playback 4, track pitch 3, and clips or fade
// origins 2; otherwise the result is 1. For example, one track with a pitch of 2, no clips, no
// fade origins and no take gives 3.
int versionFor(const TapeState& tape)
{
    bool channels = false, playback = false, trackPitch = false, layout = false;
    for (const auto& track : tape.tracks)
    {
        // Written as a negated equality so that a NaN pitch also counts as set.
        trackPitch = trackPitch || ! (track.mix.pitch == 0.0f);
        if (! track.clips.empty() || track.edit.fadeInOrigin >= 0 || track.edit.fadeOutOrigin >= 0)
            layout = true;
        // Clip channel and playback settings only raise the version on tracks that hold a take.
        if (track.take == nullptr)
            continue;
        // Visits clips.size() + 1 indices through track.clip, one more than the clips vector
        // holds.
        for (int i = 0; i <= static_cast<int>(track.clips.size()); ++i)
        {
            const auto& clip = track.clip(i);
            channels = channels || ! hasDefaultChannels(clip);
            playback = playback || ! (clip.playback.pitch == 0.0f) || ! clip.playback.keepTempo
                       || ! (clip.playback.speed == 1.0f);
        }
    }
    return channels ? 5 : playback ? 4 : trackPitch ? 3 : layout ? 2 : 1;
}

juce::ValueTree eqTree(const EqSettings& eq)
{
    return juce::ValueTree("Eq", { { "low", floatVar(eq.low) }, { "mid", floatVar(eq.mid) },
                                   { "midHz", floatVar(eq.midHz) }, { "high", floatVar(eq.high) },
                                   { "lowCut", eq.lowCut } });
}

juce::ValueTree compTree(const CompSettings& comp)
{
    return juce::ValueTree("Comp", { { "threshold", floatVar(comp.threshold) }, { "ratio", floatVar(comp.ratio) },
                                     { "attack", floatVar(comp.attack) }, { "release", floatVar(comp.release) },
                                     { "makeup", floatVar(comp.makeup) } });
}

juce::ValueTree reverbTree(const ReverbSettings& r)
{
    return juce::ValueTree("Reverb", { { "mix", floatVar(r.mix) }, { "size", floatVar(r.size) },
                                       { "decay", floatVar(r.decay) }, { "preDelay", floatVar(r.preDelay) },
                                       { "damping", floatVar(r.damping) }, { "lowCut", floatVar(r.lowCut) },
                                       { "highCut", floatVar(r.highCut) }, { "width", floatVar(r.width) } });
}

juce::ValueTree mixTree(const TrackMix& mix)
{
    juce::ValueTree tree("Mix", { { "volume", floatVar(mix.volume) }, { "pan", floatVar(mix.pan) },
                                  { "mute", mix.mute }, { "solo", mix.solo }, { "speed", floatVar(mix.speed) },
                                  { "pitch", floatVar(mix.pitch) }, { "pitchKeepTempo", mix.pitchKeepTempo } });
    tree.appendChild(reverbTree(mix.reverb), nullptr);
    tree.appendChild(eqTree(mix.eq), nullptr);
    tree.appendChild(compTree(mix.comp), nullptr);
    return tree;
}

juce::ValueTree editTree(const EditState& edit)
{
    juce::ValueTree tree("Edit", { { "trimIn", int64Var(edit.trimIn) }, { "trimOut", int64Var(edit.trimOut) },
                                   { "fadeIn", int64Var(edit.fadeIn) }, { "fadeOut", int64Var(edit.fadeOut) },
                                   { "fadeInOrigin", int64Var(edit.fadeInOrigin) },
                                   { "fadeOutOrigin", int64Var(edit.fadeOutOrigin) },
                                   { "fadeInShape", static_cast<int>(edit.fadeInShape) },
                                   { "fadeOutShape", static_cast<int>(edit.fadeOutShape) },
                                   { "gain", floatVar(edit.gain) } });
    for (const auto& s : edit.segments)
        tree.appendChild(juce::ValueTree("Segment", { { "start", int64Var(s.start) }, { "end", int64Var(s.end) },
                                                      { "reversed", s.reversed } }),
                         nullptr);
    for (const auto& g : edit.gains)
        tree.appendChild(juce::ValueTree("Gain", { { "from", int64Var(g.from) }, { "to", int64Var(g.to) },
                                                   { "db", floatVar(g.db) } }),
                         nullptr);
    return tree;
}

// Shared by Track and Clip elements, so a track's own clip fields sit on the Track element beside
// its id and name.
void writeClipAttributes(juce::ValueTree& tree, const Clip& clip, const std::function<juce::String(const Clip&)>& audioName)
{
    tree.setProperty("takeName", clip.takeName, nullptr);
    tree.setProperty("clipPitch", floatVar(clip.playback.pitch), nullptr);
    tree.setProperty("clipKeepTempo", clip.playback.keepTempo, nullptr);
    tree.setProperty("clipSpeed", floatVar(clip.playback.speed), nullptr);
    // Default channels are left out, and readClip then falls back to 0 for leftSource and 1 for
    // rightSource.
    if (! hasDefaultChannels(clip))
    {
        tree.setProperty("leftSource", clip.channels.leftSource, nullptr);
        tree.setProperty("rightSource", clip.channels.rightSource, nullptr);
    }
    tree.setProperty("offset", int64Var(clip.offset), nullptr);
    // The audio entry name is asked for only when the clip holds a take and a callback was given.
    if (clip.take != nullptr && audioName)
        tree.setProperty("audio", audioName(clip), nullptr);
}

// Children come as Mix, then Edit, then one Clip element per clip in order; readTrack finds Mix
// and Edit by name and reads the Clip elements in document order.
juce::ValueTree trackTree(const Track& track, const std::function<juce::String(const Clip&)>& audioName)
{
    juce::ValueTree tree("Track");
    tree.setProperty("id", track.id, nullptr);
    tree.setProperty("name", track.name, nullptr);
    writeClipAttributes(tree, track, audioName);
    tree.appendChild(mixTree(track.mix), nullptr);
    tree.appendChild(editTree(track.edit), nullptr);
    for (const auto& clip : track.clips)
    {
        juce::ValueTree clipTree("Clip");
        writeClipAttributes(clipTree, clip, audioName);
        clipTree.appendChild(editTree(clip.edit), nullptr);
        tree.appendChild(clipTree, nullptr);
    }
    return tree;
}

// ---- reading ----
// Attribute texts come from files made anywhere: numbers are parsed here with saturation,
// never with arithmetic that can overflow.

juce::String textOf(const juce::ValueTree& tree, const juce::Identifier& name)
{
    return tree.getProperty(name).toString().trim();
}

// The leading integer of a text as JUCE would read it ("12abc" is 12, "abc" is 0), held at
// the ends of the 64-bit range instead of overflowing.
int64_t parseInteger(const juce::String& text)
{
    // from_chars accepts no leading '+', so one is skipped first. from_chars also stops at the
    // first non-digit, which gives the leading-integer reading. Callers trim whitespace
    // beforehand.
    const std::string s = text.toStdString();
    const char* begin = s.c_str();
    if (*begin == '+')
        ++begin;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(begin, s.c_str() + s.size(), value);
    // A number too large for 64 bits saturates by sign: "99999999999999999999" gives the int64
    // maximum, and the same digits after '-' give the minimum.
    if (error == std::errc::result_out_of_range)
        return *begin == '-' ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    // Text with no leading digits, such as "", "abc" or "+-5", reads as 0.
    if (error != std::errc())
        return 0;
    (void) end;
    return value;
}

// A missing attribute gives the fallback. Strings go through parseInteger, integer and boolean
// vars convert directly, and any other var is read as a double.
int64_t readInt64(const juce::ValueTree& tree, const juce::Identifier& name, int64_t fallback)
{
    if (! tree.hasProperty(name))
        return fallback;
    const auto& value = tree.getProperty(name);
    if (value.isString())
        return parseInteger(value.toString().trim());
    if (value.isInt() || value.isInt64() || value.isBool())
        return static_cast<int64_t>(static_cast<juce::int64>(value));
    const double d = value;
    // NaN and infinities read as 0. Finite doubles are clamped to ±9.2e18, inside the int64 range,
    // so the cast is defined; fractions truncate toward zero, so 3.7 gives 3 and 1e30 gives
    // 9.2e18.
    if (! std::isfinite(d))
        return 0;
    return static_cast<int64_t>(std::clamp(d, -9.2e18, 9.2e18));
}

int readInt(const juce::ValueTree& tree, const juce::Identifier& name, int fallback)
{
    const auto value = readInt64(tree, name, fallback);
    // Saturates to the int range: "5000000000" gives 2147483647.
    return static_cast<int>(std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Not clamped: the result may be NaN, infinite or out of range, so callers such as readPitch and
// readClip clamp where a range matters.
double readDouble(const juce::ValueTree& tree, const juce::Identifier& name, double fallback)
{
    if (! tree.hasProperty(name))
        return fallback;
    const auto& value = tree.getProperty(name);
    if (value.isString())
        return value.toString().getDoubleValue();
    return static_cast<double>(value);
}

float readFloat(const juce::ValueTree& tree, const juce::Identifier& name, float fallback)
{
    return static_cast<float>(readDouble(tree, name, fallback));
}

bool readBool(const juce::ValueTree& tree, const juce::Identifier& name, bool fallback)
{
    if (! tree.hasProperty(name))
        return fallback;
    const auto& value = tree.getProperty(name);
    if (! value.isString())
        return static_cast<bool>(value);
    const auto text = textOf(tree, name);
    // A string is true when its leading integer is non-zero or it reads "true" or "yes" in any
    // case: "2" and "Yes" are true, while "no" and "0" are false.
    return parseInteger(text) != 0 || text.equalsIgnoreCase("true") || text.equalsIgnoreCase("yes");
}

// Each field falls back to its default-constructed EqSettings value. A missing Eq child is an
// invalid tree with no properties, so every field then keeps its default; readComp and readReverb
// behave the same way.
EqSettings readEq(const juce::ValueTree& tree)
{
    EqSettings eq;
    eq.low = readFloat(tree, "low", eq.low);
    eq.mid = readFloat(tree, "mid", eq.mid);
    eq.midHz = readFloat(tree, "midHz", eq.midHz);
    eq.high = readFloat(tree, "high", eq.high);
    eq.lowCut = readBool(tree, "lowCut", eq.lowCut);
    return eq;
}

CompSettings readComp(const juce::ValueTree& tree)
{
    CompSettings comp;
    comp.threshold = readFloat(tree, "threshold", comp.threshold);
    comp.ratio = readFloat(tree, "ratio", comp.ratio);
    comp.attack = readFloat(tree, "attack", comp.attack);
    comp.release = readFloat(tree, "release", comp.release);
    comp.makeup = readFloat(tree, "makeup", comp.makeup);
    return comp;
}

ReverbSettings readReverb(const juce::ValueTree& tree)
{
    ReverbSettings r;
    r.mix = readFloat(tree, "mix", r.mix);
    r.size = readFloat(tree, "size", r.size);
    r.decay = readFloat(tree, "decay", r.decay);
    r.preDelay = readFloat(tree, "preDelay", r.preDelay);
    r.damping = readFloat(tree, "damping", r.damping);
    r.lowCut = readFloat(tree, "lowCut", r.lowCut);
    r.highCut = readFloat(tree, "highCut", r.highCut);
    r.width = readFloat(tree, "width", r.width);
    return r;
}

float readPitch(const juce::ValueTree& tree, const juce::Identifier& name)
{
    // A missing pitch reads as 0. After finiteOr, whose fallback is 0, the value is held to
    // -12..12, so 30 reads as 12.
    return std::clamp(finiteOr(readFloat(tree, name, 0.0f), 0.0f), -12.0f, 12.0f);
}

// Only pitch is range-checked here; the other mix values are taken as stored.
TrackMix readMix(const juce::ValueTree& tree)
{
    TrackMix mix;
    mix.volume = readFloat(tree, "volume", mix.volume);
    mix.pan = readFloat(tree, "pan", mix.pan);
    mix.mute = readBool(tree, "mute", mix.mute);
    mix.solo = readBool(tree, "solo", mix.solo);
    mix.speed = readFloat(tree, "speed", mix.speed);
    mix.pitch = readPitch(tree, "pitch");
    mix.pitchKeepTempo = readBool(tree, "pitchKeepTempo", mix.pitchKeepTempo);
    mix.reverb = readReverb(tree.getChildWithName("Reverb"));
    mix.eq = readEq(tree.getChildWithName("Eq"));
    mix.comp = readComp(tree.getChildWithName("Comp"));
    return mix;
}

FadeShape readShape(const juce::ValueTree& tree, const juce::Identifier& name)
{
    // A missing shape reads as 1, and other values are held to 0..3, so 7 gives 3 and -2 gives 0.
    return static_cast<FadeShape>(std::clamp(readInt(tree, name, 1), 0, 3));
}

EditState readEdit(const juce::ValueTree& tree)
{
    EditState edit;
    edit.trimIn = readInt64(tree, "trimIn", 0);
    edit.trimOut = readInt64(tree, "trimOut", 0);
    edit.fadeIn = readInt64(tree, "fadeIn", 0);
    edit.fadeOut = readInt64(tree, "fadeOut", 0);
    // Origins default to -1, which versionFor's non-negative test treats as no origin.
    edit.fadeInOrigin = readInt64(tree, "fadeInOrigin", -1);
    edit.fadeOutOrigin = readInt64(tree, "fadeOutOrigin", -1);
    edit.fadeInShape = readShape(tree, "fadeInShape");
    edit.fadeOutShape = readShape(tree, "fadeOutShape");
    edit.gain = readFloat(tree, "gain", 0.0f);
    // Segment and Gain children keep document order; children of any other type are ignored.
    for (const auto& child : tree)
    {
        if (child.hasType("Segment"))
            edit.segments.push_back({ readInt64(child, "start", 0), readInt64(child, "end", 0), readBool(child, "reversed", false) });
        else if (child.hasType("Gain"))
            edit.gains.push_back({ readInt64(child, "from", 0), readInt64(child, "to", 0), readFloat(child, "db", 0.0f) });
    }
    return edit;
}

void readClip(const juce::ValueTree& tree, Clip& clip)
{
    // The take name is taken untrimmed, and no take is attached here.
    clip.takeName = tree.getProperty("takeName").toString();
    clip.playback.pitch = readPitch(tree, "clipPitch");
    clip.playback.keepTempo = readBool(tree, "clipKeepTempo", true);
    const float speed = readFloat(tree, "clipSpeed", 1.0f);
    // Speed defaults to 1 and is held to 0.5..2, so 3 gives 2; NaN or infinite values read as 1.
    clip.playback.speed = std::isfinite(speed) ? std::clamp(speed, 0.5f, 2.0f) : 1.0f;
    // Only an exact 1 selects source 1 for the left channel, and only an exact 0 selects source 0
    // for the right. Anything else, such as 3, falls back to 0 and 1 respectively.
    clip.channels.leftSource = readDouble(tree, "leftSource", 0.0) == 1.0 ? 1 : 0;
    clip.channels.rightSource = readDouble(tree, "rightSource", 1.0) == 0.0 ? 0 : 1;
    clip.offset = readInt64(tree, "offset", 0);
    // Reads the first Edit child of this element. Edit elements inside Clip children are not
    // direct children, so a track never picks one of them up.
    clip.edit = readEdit(tree.getChildWithName("Edit"));
}

// Track ids outside what a tape can ever hand out read as 0 (and are then renumbered), so
// that raising the next id past them cannot overflow.
constexpr int largestTrackId = 1000000;

// The mixer keeps each track's effect state and stem under its id, and id 0 marks a free slot
// there: every track gets an id of its own. The first track holding a valid id keeps it; the
// others (repeated, 0, or out of range) get fresh ones after the highest id kept.
void giveUniqueIds(TapeState& tape)
{
    // Tracks are checked in document order, so the earlier of two equal ids keeps it. nextTrackId
    // is at most largestTrackId + 1 and kept ids are at most largestTrackId, so track.id + 1
    // cannot overflow.
    std::set<int> kept;
    std::vector<Track*> renumbered;
    for (auto& track : tape.tracks)
    {
        if (track.id >= 1 && kept.insert(track.id).second)
            tape.nextTrackId = std::max(tape.nextTrackId, track.id + 1);
        else
            renumbered.push_back(&track);
    }
    // Fresh ids are handed out only after every kept id has raised nextTrackId. Example: ids 3, 3,
    // 0 with nextTrackId 1 keep the first 3, raise nextTrackId to 4, then give the others 4 and 5.
    // The pointers stay valid because tape.tracks is not resized in between.
    for (auto* track : renumbered)
        track->id = tape.nextTrackId++;
}

Track readTrack(const juce::ValueTree& tree)
{
    Track track;
    const auto id = readInt64(tree, "id", 0);
    // Negative ids and ids above largestTrackId read as 0, which giveUniqueIds then renumbers.
    track.id = (id >= 0 && id <= largestTrackId) ? static_cast<int>(id) : 0;
    track.name = tree.getProperty("name").toString();
    // The track's own clip fields are read from the Track element itself.
    readClip(tree, track);
    track.mix = readMix(tree.getChildWithName("Mix"));
    for (const auto& child : tree)
        if (child.hasType("Clip"))
        {
            Clip clip;
            readClip(child, clip);
            track.clips.push_back(std::move(clip));
        }
    return track;
}
} // namespace

juce::ValueTree toTree(const TapeState& tape, const std::function<juce::String(const Clip&)>& audioName)
{
    const int version = versionFor(tape);
    juce::ValueTree root(rootNames[version - 1]);
    // The version is also written as an attribute beside the root's name; fromTree reads neither.
    root.setProperty("version", version, nullptr);
    root.setProperty("rate", tape.rate, nullptr);
    root.setProperty("nextTrackId", tape.nextTrackId, nullptr);

    juce::ValueTree master("Master", { { "volume", floatVar(tape.master.volume) }, { "tape", floatVar(tape.master.tape) } });
    master.appendChild(eqTree(tape.master.eq), nullptr);
    master.appendChild(compTree(tape.master.comp), nullptr);
    root.appendChild(master, nullptr);

    for (const auto& track : tape.tracks)
        root.appendChild(trackTree(track, audioName), nullptr);
    return root;
}

void fromTree(const juce::ValueTree& root, TapeState& tape)
{
    // Resetting first means nothing of the previous tape survives, including its takes and tracks.
    tape = TapeState {};
    tape.rate = readDouble(root, "rate", 48000.0);
    // Held to 1..largestTrackId + 1 so that giveUniqueIds can raise it without overflow; -5 gives
    // 1.
    tape.nextTrackId = std::clamp(readInt(root, "nextTrackId", 1), 1, largestTrackId + 1);

    const auto master = root.getChildWithName("Master");
    // Missing master values fall back to 0 here, not to TapeState's own defaults.
    tape.master.volume = readFloat(master, "volume", 0.0f);
    tape.master.tape = readFloat(master, "tape", 0.0f);
    tape.master.eq = readEq(master.getChildWithName("Eq"));
    tape.master.comp = readComp(master.getChildWithName("Comp"));

    for (const auto& child : root)
        if (child.hasType("Track"))
            tape.tracks.push_back(readTrack(child));
    // Ids are made unique only after every track is read, so the renumbering sees all ids at once.
    giveUniqueIds(tape);
}
} // namespace wendloft::TapeFile
