/*
 * Designs a Kaiser-windowed sinc low-pass for a pair of rates and lays it out as a table of
 * coefficient rows, then applies rows to audio through dot products. The constructor runs `design`
 * (cutoff, window shape, length), picks an exact or interpolated phase count, then fills the
 * table; `forSlowing` also fills a fine table that `kernelAt` and `stretchedRow` read for widened
 * kernels. Each dot product has a plain loop and an AVX2 loop, chosen once at start-up by a
 * processor check, and both sum in the same eight-lane order so they give identical samples.
 */
#include "model/PolyphaseFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace wendloft
{
namespace
{
// Sets both the window shape (`beta`) and the kernel length in `design`.
constexpr double stopBandDecibels = 100.0;
constexpr double passBandEnd = 0.88; // of the lower Nyquist frequency
constexpr int fineSteps = 512;       // fine kernel samples per source frame

// The power series of I0: each term is the previous one times (x / 2k)^2, so term k is ((x/2)^k /
// k!)^2. It stops once a term no longer changes the sum at double precision, or after 63 terms.
double besselI0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 64; ++k)
    {
        const double factor = x / (2.0 * k);
        term *= factor * factor;
        sum += term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

// Rejects NaN, infinity, zero, negatives and values of 1e9 or more before the int64 casts and gcd;
// 44100.0 passes, 44100.5 does not.
bool isWholeNumber(double value)
{
    return std::isfinite(value) && value > 0 && value < 1e9 && std::floor(value) == value;
}

// Every dot product below keeps eight running sums, sum k taking taps k, k + 8, k + 16 and so
// on (each product rounded, then added), and adds them up in one fixed order at the end. A
// register of eight floats holds exactly those sums, so the wide loops give the same samples
// as the plain ones bit for bit, on any processor.
float sumOfEight(const float* s)
{
    return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

void dotPairPlain(const float* left, const float* right, const float* c, int count, float* out)
{
    float l[8] = {};
    float r[8] = {};
    int i = 0;
    for (; i + 8 <= count; i += 8)
        for (int k = 0; k < 8; ++k)
        {
            l[k] += left[i + k] * c[i + k];
            r[k] += right[i + k] * c[i + k];
        }
    // The main loop leaves i at a multiple of 8, so `i & 7` puts each leftover tap on the same sum
    // it would have had in a full group, starting on sum 0.
    for (; i < count; ++i)
    {
        l[i & 7] += left[i] * c[i];
        r[i & 7] += right[i] * c[i];
    }
    out[0] = sumOfEight(l);
    out[1] = sumOfEight(r);
}

void blendedDotPairPlain(const float* left, const float* right, const float* lower, const float* upper, float weight,
                         int count, float* out)
{
    float l[8] = {};
    float r[8] = {};
    int i = 0;
    for (; i + 8 <= count; i += 8)
        for (int k = 0; k < 8; ++k)
        {
            // The same expression `blendRow` uses, so blending inline gives the coefficients a
            // blended row would hold.
            const float c = lower[i + k] + (upper[i + k] - lower[i + k]) * weight;
            l[k] += left[i + k] * c;
            r[k] += right[i + k] * c;
        }
    for (; i < count; ++i)
    {
        const float c = lower[i] + (upper[i] - lower[i]) * weight;
        l[i & 7] += left[i] * c;
        r[i & 7] += right[i] * c;
    }
    out[0] = sumOfEight(l);
    out[1] = sumOfEight(r);
}

#if defined(__x86_64__)
// The same two loops eight taps to a register. No fused multiply-add: a product is rounded
// before it is added, as in the plain loops. The last taps (fewer than eight, starting on sum
// 0) are read through a mask, so nothing past them is touched, and added to their own sums
// only; the other sums are kept as they are (adding a zero could turn a -0 into a +0).
struct Tail
{
    __m256i lanes;
    __m256 kept;
};

__attribute__((target("avx2"))) Tail tailOf(int rest)
{
    // Lane j is all ones when rest > j: for rest 3, lanes 0 to 2 are set and lanes 3 to 7 are
    // zero.
    const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(rest), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    return { lanes, _mm256_castsi256_ps(lanes) };
}

__attribute__((target("avx2"))) __m256 addTail(__m256 sums, __m256 samples, __m256 c, const Tail& tail)
{
    // Picks the updated sum only in lanes whose mask sign bit is set; the others keep their old
    // value untouched.
    return _mm256_blendv_ps(sums, _mm256_add_ps(sums, _mm256_mul_ps(samples, c)), tail.kept);
}

// Both totals in the order of `sumOfEight`: neighbours first, then pairs, then halves.
__attribute__((target("avx2"))) void storeTotals(__m256 l, __m256 r, float* out)
{
    const __m256 pairs = _mm256_hadd_ps(l, r);          // l01 l23 r01 r23 | l45 l67 r45 r67
    const __m256 quads = _mm256_hadd_ps(pairs, pairs);  // l0-3 r0-3 . . | l4-7 r4-7 . .
    // Adding the two halves gives lane 0 = (l01 + l23) + (l45 + l67), the order of `sumOfEight`,
    // and lane 1 the same for r; the store writes just those two floats to out[0] and out[1].
    const __m128 totals = _mm_add_ps(_mm256_castps256_ps128(quads), _mm256_extractf128_ps(quads, 1));
    _mm_storel_pi(reinterpret_cast<__m64*>(out), totals);
}

__attribute__((target("avx2"))) void dotPairWide(const float* left, const float* right, const float* c, int count,
                                                 float* out)
{
    __m256 l = _mm256_setzero_ps();
    __m256 r = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        const __m256 k = _mm256_loadu_ps(c + i);
        l = _mm256_add_ps(l, _mm256_mul_ps(_mm256_loadu_ps(left + i), k));
        r = _mm256_add_ps(r, _mm256_mul_ps(_mm256_loadu_ps(right + i), k));
    }
    if (i < count)
    {
        const Tail tail = tailOf(count - i);
        const __m256 k = _mm256_maskload_ps(c + i, tail.lanes);
        l = addTail(l, _mm256_maskload_ps(left + i, tail.lanes), k, tail);
        r = addTail(r, _mm256_maskload_ps(right + i, tail.lanes), k, tail);
    }
    storeTotals(l, r, out);
}

__attribute__((target("avx2"))) __m256 blend(__m256 lower, __m256 upper, __m256 weight)
{
    return _mm256_add_ps(lower, _mm256_mul_ps(_mm256_sub_ps(upper, lower), weight));
}

__attribute__((target("avx2"))) void blendedDotPairWide(const float* left, const float* right, const float* lower,
                                                        const float* upper, float weight, int count, float* out)
{
    const __m256 w = _mm256_set1_ps(weight);
    __m256 l = _mm256_setzero_ps();
    __m256 r = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        const __m256 k = blend(_mm256_loadu_ps(lower + i), _mm256_loadu_ps(upper + i), w);
        l = _mm256_add_ps(l, _mm256_mul_ps(_mm256_loadu_ps(left + i), k));
        r = _mm256_add_ps(r, _mm256_mul_ps(_mm256_loadu_ps(right + i), k));
    }
    if (i < count)
    {
        const Tail tail = tailOf(count - i);
        const __m256 k = blend(_mm256_maskload_ps(lower + i, tail.lanes), _mm256_maskload_ps(upper + i, tail.lanes), w);
        l = addTail(l, _mm256_maskload_ps(left + i, tail.lanes), k, tail);
        r = addTail(r, _mm256_maskload_ps(right + i, tail.lanes), k, tail);
    }
    storeTotals(l, r, out);
}

// Checked once during static initialization; the `target` attributes let only these functions use
// AVX2 instructions.
const bool wide = __builtin_cpu_supports("avx2");
#else
constexpr bool wide = false;
#endif
} // namespace

// `design` runs first because `buildTable` needs `halfTaps`. Example: 44100 into 48000 gives gcd
// 300, so 160 phases (at most 4096) with step 147: exact. Rates that are not whole, or reduce to
// too many phases, keep step 1 and take `interpolatedPhases`.
PolyphaseFilter::PolyphaseFilter(double sourceRate, double targetRate, int64_t maxExactPhases, int64_t interpolatedPhases)
{
    design(sourceRate, targetRate);
    if (isWholeNumber(sourceRate) && isWholeNumber(targetRate))
    {
        const auto source = static_cast<int64_t>(sourceRate);
        const auto target = static_cast<int64_t>(targetRate);
        const auto divisor = std::gcd(source, target);
        if (target / divisor <= maxExactPhases)
        {
            exact = true;
            step = source / divisor;
            phases = target / divisor;
        }
    }
    if (!exact)
        phases = interpolatedPhases;
    buildTable();
}

std::shared_ptr<const PolyphaseFilter> PolyphaseFilter::forSlowing()
{
    static const std::shared_ptr<const PolyphaseFilter> shared = [] {
        // Rates of 1 and 1 give a cutoff set by the source's Nyquist frequency; a limit of 0 exact
        // phases forces the interpolated layout, since 1 / 1 = 1 phase exceeds it.
        auto filter = std::make_shared<PolyphaseFilter>(1.0, 1.0, 0, slowingPhases);
        filter->buildFineTable();
        return std::shared_ptr<const PolyphaseFilter>(std::move(filter));
    }();
    return shared;
}

void PolyphaseFilter::design(double sourceRate, double targetRate)
{
    // Example, 48000 into 44100: lower Nyquist 22050, cutoff 0.94 x 22050 / 48000 ≈ 0.432,
    // transition ≈ 0.0551 cycles per source frame. Beta is 0.1102 x 91.3 ≈ 10.06; length ≈ 92.05 /
    // (14.357 x 0.0551) ≈ 116.3, so halfWidth ≈ 58.2 and halfTaps = 59 + 1 = 60 (120 taps).
    const double lowerNyquist = std::min(sourceRate, targetRate) / 2.0;
    const double transition = (1.0 - passBandEnd) * lowerNyquist / sourceRate; // cycles per source frame
    cutoff = (1.0 + passBandEnd) / 2.0 * lowerNyquist / sourceRate;
    beta = 0.1102 * (stopBandDecibels - 8.7);
    besselBeta = besselI0(beta);
    const double length = (stopBandDecibels - 7.95) / (2.285 * 2.0 * std::numbers::pi * transition);
    halfWidth = length / 2.0;
    halfTaps = static_cast<int>(std::ceil(halfWidth)) + 1;
}

// Scaled by 2 x cutoff so the taps sum to about 1 (unit gain at DC); `u == 0` avoids dividing zero
// by zero at the centre.
double PolyphaseFilter::kernel(double x) const
{
    if (std::abs(x) >= halfWidth)
        return 0.0;
    const double r = x / halfWidth;
    const double window = besselI0(beta * std::sqrt(1.0 - r * r)) / besselBeta;
    const double u = 2.0 * cutoff * x;
    const double sinc = u == 0.0 ? 1.0 : std::sin(std::numbers::pi * u) / (std::numbers::pi * u);
    return 2.0 * cutoff * sinc * window;
}

void PolyphaseFilter::buildTable()
{
    // An interpolated table gets the extra row at fraction 1 so that blending from the last phase
    // still has an upper row to read.
    const int64_t rows = exact ? phases : phases + 1;
    const int width = getTaps();
    table.assign(static_cast<size_t>(rows * width), 0.0f);
    for (int64_t p = 0; p < rows; ++p)
    {
        const double fraction = static_cast<double>(p) / static_cast<double>(phases);
        // Tap m multiplies source frame base - halfTaps + 1 + m, which lies fraction + halfTaps -
        // 1 - m before the output; the outermost taps fall at or past halfWidth and come out 0.
        for (int m = 0; m < width; ++m)
            table[static_cast<size_t>(p * width + m)] = static_cast<float>(kernel(fraction + halfTaps - 1 - m));
    }
}

void PolyphaseFilter::buildFineTable()
{
    // Two samples beyond the half width so that `kernelAt` has an upper neighbour up to the
    // kernel's edge.
    const auto count = static_cast<size_t>(std::ceil(halfWidth * fineSteps)) + 2;
    fine.resize(count);
    for (size_t i = 0; i < count; ++i)
        fine[i] = static_cast<float>(kernel(static_cast<double>(i) / fineSteps));
}

void PolyphaseFilter::blendRow(int64_t p, float weight, float* out) const
{
    const int width = getTaps();
    const float* lower = row(p);
    const float* upper = lower + width;
    for (int m = 0; m < width; ++m)
        out[m] = lower[m] + (upper[m] - lower[m]) * weight;
}

float PolyphaseFilter::kernelAt(double distance) const
{
    // Symmetric through the absolute value, then linear between the two nearest fine samples:
    // distance 1.25 reads index 640 with weight 0.
    const double at = std::abs(distance) * fineSteps;
    const auto index = static_cast<size_t>(at);
    if (index + 1 >= fine.size())
        return 0.0f;
    const auto weight = static_cast<float>(at - static_cast<double>(index));
    return fine[index] + (fine[index + 1] - fine[index]) * weight;
}

int PolyphaseFilter::stretchedHalfTaps(double stretch) const
{
    // Example: the slowing design's halfWidth ≈ 53.4 widened by 2 gives ceil(106.9) + 1 = 108, so
    // `stretchedRow` writes 216 coefficients and `out` must hold that many.
    return static_cast<int>(std::ceil(halfWidth * stretch)) + 1;
}

void PolyphaseFilter::stretchedRow(double fraction, double stretch, float* out) const
{
    const int half = stretchedHalfTaps(stretch);
    // Dividing distances by the stretch widens the kernel and lowers its cutoff by that factor;
    // the 1 / stretch gain keeps the DC gain at 1.
    const double scale = 1.0 / stretch;
    const auto gain = static_cast<float>(scale);
    for (int m = 0; m < 2 * half; ++m)
    {
        const double distance = fraction + static_cast<double>(half - 1 - m);
        out[m] = kernelAt(distance * scale) * gain;
    }
}

void PolyphaseFilter::dotPair(const float* left, const float* right, const float* coefficients, int count, float* out)
{
#if defined(__x86_64__)
    if (wide)
    {
        dotPairWide(left, right, coefficients, count, out);
        return;
    }
#endif
    dotPairPlain(left, right, coefficients, count, out);
}

void PolyphaseFilter::blendedDotPair(const float* left, const float* right, const float* lower, const float* upper,
                                     float weight, int count, float* out)
{
#if defined(__x86_64__)
    if (wide)
    {
        blendedDotPairWide(left, right, lower, upper, weight, count, out);
        return;
    }
#endif
    blendedDotPairPlain(left, right, lower, upper, weight, count, out);
}

// Single-channel form of `dotPairPlain`, summing in the same eight-lane order; it has no wide
// path.
float PolyphaseFilter::dot(const float* a, const float* b, int count)
{
    float s[8] = {};
    int i = 0;
    for (; i + 8 <= count; i += 8)
        for (int k = 0; k < 8; ++k)
            s[k] += a[i + k] * b[i + k];
    for (; i < count; ++i)
        s[i & 7] += a[i] * b[i];
    return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}
} // namespace wendloft
