/*
 * Makes a cleaned copy of a take in two phases. The analysis settles the hum frequency to notch
 * and learns a per-channel hiss profile; either step can be stopped through progress. ChunkedPass
 * then reads the source in 60-second chunks, each padded by a margin of one second on both sides.
 * It runs hum removal, click repair and hiss reduction over each channel of the padded window and
 * appends only the chunk's middle to the new take. A stop or a memory failure ends in nullptr with
 * a note left in the report.
 */
#include "model/CleanUp.h"

#include "model/ClickRepair.h"
#include "model/HissReduction.h"
#include "model/HumRemoval.h"
#include "model/Take.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <vector>

namespace wendloft
{
namespace
{
using Progress = std::function<bool(double)>;

// The analysis takes the first 2 % of progress and the chunk pass maps linearly onto the rest;
// half-way through the frames, progress is 0.02 + 0.98 x 0.5 = 0.51.
constexpr double analysisShare = 0.02;
const char* const humTooShort = "The take is too short to find the hum in: choose 50 HZ or 60 HZ.";
// Made when the program starts, so saying that memory ran short needs none.
const juce::String outOfMemoryText("There is not enough memory for the cleaned take; the take is as it was.");

// A check that asks progress with a fixed fraction; empty when there is no progress.
std::function<bool()> askingAt(const Progress& progress, double fraction)
{
    if (!progress)
        return {};
    // progress is captured by reference, so the check must not outlive the caller's function
    // object.
    return [&progress, fraction] { return progress(fraction); };
}

// The hum frequency to notch, 0 for none; nullopt when stopped.
std::optional<double> humFrequency(const Take& source, const CleanUpSettings& settings, CleanUpReport& report,
                                   const Progress& progress)
{
    // Off leaves humOn false and humHz 0.
    if (settings.hum == 0)
        return 0.0;
    report.humOn = true;

    // Any setting other than 2 or 3 leaves fixed at 0, which means the mains frequency is
    // measured.
    const int fixed = settings.hum == 2 ? 50 : settings.hum == 3 ? 60 : 0;
    const auto keepGoing = askingAt(progress, 0.0);
    if (keepGoing && !keepGoing())
        return std::nullopt;

    // An empty result means the take is too short to analyse; a fixed mains frequency is then used
    // as it stands, without refining.
    const auto windows = hum::analysisWindows(source);
    if (windows.empty())
    {
        if (fixed == 0)
        {
            report.message = humTooShort;
            return 0.0;
        }
        report.humHz = fixed;
        return static_cast<double>(fixed);
    }

    int base = fixed;
    if (base == 0)
    {
        // A measured 0 means no mains hum was found: nothing is notched, yet humOn stays true.
        const auto found = hum::pickMains(windows, source.sampleRate, keepGoing);
        if (!found)
            return std::nullopt;
        base = *found;
    }
    if (base == 0)
        return 0.0;

    const auto refined = hum::refine(windows, source.sampleRate, base, keepGoing);
    if (!refined)
        return std::nullopt;
    // The report keeps the mains base (50 or 60), while the notch uses the refined frequency that
    // was measured.
    report.humHz = base;
    return *refined;
}

// The learned hiss profile per channel, empty for none; nullopt when stopped.
std::optional<std::vector<std::vector<float>>> hissProfile(const Take& source, const CleanUpSettings& settings,
                                                           double humHz, CleanUpReport& report, const Progress& progress)
{
    // Written as a negation so that NaN and negative amounts also turn hiss reduction off.
    if (!(settings.hissDb > 0.0f))
        return std::vector<std::vector<float>> {};

    // Progress is asked at 0.01, half-way through the analysis share.
    const auto keepGoing = askingAt(progress, analysisShare / 2);
    if (keepGoing && !keepGoing())
        return std::nullopt;

    const hiss::LearnRequest request { settings.learnStart, settings.learnEnd, humHz, settings.harmonics };
    auto learned = hiss::learn(source, request, keepGoing);
    if (!learned)
        return std::nullopt;

    report.hissLearned = learned->learned;
    report.hissFromSelection = learned->fromSelection;
    report.hissLevelDb = learned->levelDb;
    // A note from the hiss stage replaces one left by the hum stage.
    if (learned->message.isNotEmpty())
        report.message = learned->message;
    return std::move(learned->profile);
}

// A take of the source's rate and channels whose capacity is the source's.
std::shared_ptr<Take> emptyCopyOf(const Take& source)
{
    // Take derives its capacity from seconds, and rounding can give one frame more than the source
    // has. After 8 nudges the last take is kept whatever its capacity.
    double seconds = source.sampleRate > 0.0 ? static_cast<double>(source.capacity) / source.sampleRate : 0.0;
    auto take = std::make_shared<Take>(source.sampleRate, source.channels, seconds);
    // Rounding in capacity / rate x rate can land one frame above; step the seconds down.
    for (int tries = 0; tries < 8 && take->capacity > source.capacity; ++tries)
    {
        seconds = std::nextafter(seconds, 0.0);
        take = std::make_shared<Take>(source.sampleRate, source.channels, seconds);
    }
    return take;
}

class ChunkedPass
{
public:
    // chunk is 60 seconds of frames, at least 1, and margin is one second. At 48 kHz, window is
    // 2,880,000 + 2 x 48,000 = 2,976,000 floats for each of the two buffers.
    ChunkedPass(const Take& src, const CleanUpSettings& s, double humAt, const std::vector<std::vector<float>>& hissProfile,
                CleanUpReport& r)
        : source(src),
          settings(s),
          humHz(humAt),
          profile(hissProfile),
          report(r),
          length(src.getLength()),
          channels(std::min(src.channels, 2)),
          chunk(std::max<int64_t>(1, static_cast<int64_t>(60.0 * src.sampleRate))),
          margin(static_cast<int64_t>(src.sampleRate)),
          window(static_cast<int>(chunk + 2 * margin)),
          left(static_cast<size_t>(window)),
          right(static_cast<size_t>(window))
    {
    }

    // False when stopped or when the cleaned take could not take the audio.
    bool run(Take& cleaned, const Progress& progress)
    {
        float* buffers[] = { left.data(), right.data() };
        // The last chunk may be shorter; n covers only the frames left.
        for (int64_t s = 0; s < length; s += chunk)
        {
            const int n = static_cast<int>(std::min(chunk, length - s));
            const double done = analysisShare + (1.0 - analysisShare) * static_cast<double>(s) / static_cast<double>(length);
            // The window starts one margin before the chunk, so the effects have context on both
            // sides of the n frames that are kept.
            source.read(s - margin, window, buffers);
            for (int c = 0; c < channels; ++c)
                if (!treat(c, s, n, progress, done))
                    return false;

            // The margins are thrown away, so each take frame is delivered exactly once, from the
            // chunk that owns it.
            const float* delivered[] = { left.data() + margin, right.data() + margin };
            // A short append means the cleaned take could not grow; the memory note is kept, and
            // stopped does not overwrite it.
            if (cleaned.append(delivered, n) != n)
            {
                report.message = outOfMemoryText;
                return false;
            }
            if (progress && !progress(analysisShare + (1.0 - analysisShare) * static_cast<double>(s + n) / static_cast<double>(length)))
                return false;
        }
        return true;
    }

private:
    // Hum, clicks, then hiss over one channel of the window; between the stages the user may stop.
    bool treat(int channel, int64_t s, int n, const Progress& progress, double done)
    {
        // channels is at most 2, so only the first two channels are processed.
        float* x = channel == 0 ? left.data() : right.data();
        const auto stillGoing = [&] { return !progress || progress(done); };
        // The hum notch runs over the whole padded window anew in every chunk, and a harmonics
        // count of 0 disables it.
        if (humHz > 0.0 && settings.harmonics > 0)
            hum::removeHum(x, window, humHz, settings.harmonics, source.sampleRate);

        if (settings.clicks > 0)
        {
            if (!stillGoing())
                return false;
            // takeStart and takeEnd are the window indices of take frame 0 and one past the last
            // frame. For the first chunk (s = 0) takeStart equals margin, so no clicks are looked
            // for before the take begins.
            const clicks::WindowPlace place { window, static_cast<int>(margin), n, margin - s, length - s + margin };
            // ClickRepair counts only clicks that begin in the delivered part, so clicks in the
            // overlapping margins are not counted twice.
            report.clicksRepaired += clicks::repairClicks(x, place, settings.clicks, source.sampleRate);
        }

        const auto c = static_cast<size_t>(channel);
        if (c < profile.size() && !profile[c].empty())
        {
            if (!stillGoing())
                return false;
            // spectral is one member reused for every channel and every chunk.
            hiss::reduce(x, window, profile[c], settings.hissDb, spectral);
        }
        return true;
    }

    const Take& source;
    const CleanUpSettings& settings;
    const double humHz;
    const std::vector<std::vector<float>>& profile;
    CleanUpReport& report;
    const int64_t length;
    const int channels;
    const int64_t chunk;
    const int64_t margin;
    const int window;
    std::vector<float> left, right;
    hiss::Spectral spectral;
};

std::shared_ptr<Take> stopped(CleanUpReport& report)
{
    // The memory note is more useful than the stop note, so it is kept.
    if (report.message != outOfMemoryText)
        report.message = cleanUpStoppedMessage;
    return nullptr;
}
} // namespace

std::shared_ptr<Take> cleanUp(const Take& source, const CleanUpSettings& settings, CleanUpReport& report,
                              const std::function<bool(double)>& progress)
{
    try
    {
        const auto humHz = humFrequency(source, settings, report, progress);
        if (!humHz)
            return stopped(report);

        const auto profile = hissProfile(source, settings, *humHz, report, progress);
        if (!profile)
            return stopped(report);

        // Asked even when both analysis steps were skipped, so progress always sees 0.02 before
        // the chunks.
        if (progress && !progress(analysisShare))
            return stopped(report);

        auto cleaned = emptyCopyOf(source);
        // An empty source gives an empty copy without building the pass and its window buffers.
        if (source.getLength() > 0)
        {
            ChunkedPass pass(source, settings, *humHz, *profile, report);
            if (!pass.run(*cleaned, progress))
                return stopped(report);
        }
        return cleaned;
    }
    catch (const std::bad_alloc&)
    {
        // Scratch for a window, or the cleaned take's table, could not be had: the source
        // stays as it was and nothing half-made is handed on.
        report.message = outOfMemoryText;
        return nullptr;
    }
}
} // namespace wendloft
