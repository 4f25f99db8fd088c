#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace wendloft
{
// The low-pass every sample-rate change of the engine runs through: a Kaiser-windowed sinc
// whose pass band ends at 88% and whose stop band (at least 100 dB down) starts at 100% of
// the lower of the two Nyquist frequencies, laid out as a polyphase table.
//
// Row p holds the coefficients for an output that lies the fraction p / phases past a source
// frame `base`; tap m multiplies source frame base - halfTaps + 1 + m. A table is either
// exact (one row for each of the `phases` positions a rational ratio visits) or
// interpolated (phases + 1 rows, neighbouring rows blended for positions between them).
// Immutable once built: one table can serve any number of streams on any thread.
class PolyphaseFilter
{
public:
    // The table for converting sourceRate to targetRate: exact when the rates are whole and
    // their ratio reduces to at most maxExactPhases positions, else interpolated with
    // interpolatedPhases rows. Allocates and takes a moment: build it outside real time.
    PolyphaseFilter(double sourceRate, double targetRate, int64_t maxExactPhases = 4096,
                    int64_t interpolatedPhases = 2048);

    // The interpolated table for any ratio up to 1 (the source's Nyquist frequency is the
    // lower one, so one design fits them all), with a phase count that makes the ratios of
    // the common rates land on rows exactly. Built once, shared.
    static std::shared_ptr<const PolyphaseFilter> forSlowing();
    static constexpr int64_t slowingPhases = 1920; // 2^7 x 3 x 5: 44.1, 32, 22.05, 16, 8 kHz into 48 kHz

    bool isExact() const { return exact; }
    int64_t getPhases() const { return phases; }
    int64_t getStep() const { return step; }  // exact: source frames advanced per `phases` outputs
    int getHalfTaps() const { return halfTaps; }
    int getTaps() const { return 2 * halfTaps; }
    double getHalfWidth() const { return halfWidth; }

    const float* row(int64_t p) const { return table.data() + p * getTaps(); }
    // The coefficients at the fraction (p + weight) / phases of an interpolated table.
    void blendRow(int64_t p, float weight, float* out) const;
    // The continuous kernel from a fine table, for any distance in source frames (0 beyond
    // the half width): what a stretched kernel is read from.
    float kernelAt(double distance) const;
    // The half length in taps of the kernel widened by `stretch` (at least 1), and its row
    // for an output that lies `fraction` past a source frame: 2 x that many coefficients,
    // read from the fine table and scaled by 1 / stretch so that the gain stays 1.
    int stretchedHalfTaps(double stretch) const;
    void stretchedRow(double fraction, double stretch, float* out) const;

    // The filter's output sample: count products of samples and coefficients, summed in a
    // fixed order so that a result never depends on where the data lies.
    static float dot(const float* samples, const float* coefficients, int count);
    // Both channels of one output at once, each summed exactly as `dot` sums it.
    static void dotPair(const float* left, const float* right, const float* coefficients, int count, float* out);
    // The same with the coefficients blended between two rows on the way, exactly as
    // `blendRow` blends them: out = dots with lower + (upper - lower) x weight.
    static void blendedDotPair(const float* left, const float* right, const float* lower, const float* upper,
                               float weight, int count, float* out);

private:
    double kernel(double x) const;
    void design(double sourceRate, double targetRate);
    void buildTable();
    void buildFineTable();

    double cutoff = 0.5;     // cycles per source frame at the middle of the transition band
    double halfWidth = 1.0;  // kernel half-length in source frames
    double beta = 10.0;
    double besselBeta = 1.0;
    int halfTaps = 1;
    bool exact = false;
    int64_t step = 1;
    int64_t phases = 1;
    std::vector<float> table;
    std::vector<float> fine; // the kernel every 1/fineSteps source frame from 0 outward
};
} // namespace wendloft
