/*
 * Turns seconds into clock or spoken text, and reads the clock times and lengths typed for the
 * record timer. Formatting clamps its input first. Parsing turns dots into colons, then checks
 * digit runs and sums them with overflow-checked arithmetic. A `parseClock` result can be passed
 * to `nextAt`, which uses `sameTimeTomorrow` to move a local time to the next day.
 */
#include "model/TimeText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace wendloft
{
namespace
{
// Far beyond any take (a few million years), but small enough that tenths of it still fit
// a 64-bit count.
constexpr double longestTimeSeconds = 1.0e15;

// NaN reads as 0. The clamp keeps `seconds` × 10 far below the 64-bit limit of about 9.2e18.
double clampedSeconds(double seconds)
{
    if (std::isnan(seconds))
        return 0.0;
    return std::clamp(seconds, -longestTimeSeconds, longestTimeSeconds);
}

// Only pads: 5 becomes "05", but wider values such as 123 stay whole.
juce::String twoDigits(int64_t value)
{
    return juce::String(value).paddedLeft('0', 2);
}

bool isDigits(const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly("0123456789");
}

// The value of a non-empty run of digits, or nothing when it does not fit in 64 bits.
std::optional<int64_t> digitsValue(const juce::String& text)
{
    if (! isDigits(text))
        return std::nullopt;
    int64_t value = 0;
    for (auto c : text)
    {
        // The GCC/Clang builtins report overflow instead of wrapping, so 20 nines yield nothing
        // rather than a wrong number.
        if (__builtin_mul_overflow(value, int64_t { 10 }, &value)
            || __builtin_add_overflow(value, int64_t { c - '0' }, &value))
            return std::nullopt;
    }
    return value;
}

// Splits at every ':', keeping empty pieces ("1:" gives "1" and "").
std::vector<juce::String> piecesOf(const juce::String& text)
{
    std::vector<juce::String> pieces;
    int from = 0;
    // The search resumes after the previous colon, so "1:30:" gives "1", "30" and "".
    for (int colon = text.indexOfChar(':'); colon >= 0; colon = text.indexOfChar(from, ':'))
    {
        pieces.push_back(text.substring(from, colon));
        from = colon + 1;
    }
    pieces.push_back(text.substring(from));
    return pieces;
}

// hours x 3600 + minutes x 60 + seconds, or nothing when it does not fit in 64 bits.
std::optional<int64_t> totalSeconds(int64_t hours, int64_t minutes, int64_t seconds)
{
    int64_t fromHours = 0;
    int64_t fromMinutes = 0;
    int64_t total = 0;
    if (__builtin_mul_overflow(hours, int64_t { 3600 }, &fromHours)
        || __builtin_mul_overflow(minutes, int64_t { 60 }, &fromMinutes)
        || __builtin_add_overflow(fromHours, fromMinutes, &total)
        || __builtin_add_overflow(total, seconds, &total))
        return std::nullopt;
    return total;
}

juce::String withColons(const juce::String& text)
{
    return text.trim().replaceCharacter('.', ':');
}
} // namespace

juce::String formatTime(double seconds, bool tenths)
{
    // `b` counts tenths. The tiny nudge lifts a product that falls a hair below a whole tenth onto
    // it. Example: 3725.4 s gives b = 37254, hours 1, minutes 62 % 60 = 2, seconds 3725 % 60 = 5,
    // hence "1:02:05.4".
    const auto b = static_cast<int64_t>(std::floor(std::max(clampedSeconds(seconds), 0.0) * 10.0 + 0.000001));
    const auto hours = b / 36000;
    const auto minutes = (b / 600) % 60;
    const auto secs = (b / 10) % 60;
    auto text = b < 36000 ? twoDigits(minutes) + ":" + twoDigits(secs)
                          : juce::String(hours) + ":" + twoDigits(minutes) + ":" + twoDigits(secs);
    if (tenths)
        text << "." << juce::String(b % 10);
    return text;
}

juce::String describeSeconds(double seconds)
{
    // Nearest whole second, halves to the even one.
    const auto x = clampedSeconds(seconds);
    // std::round sends halves away from zero. For halves, rounding x/2 and doubling picks the even
    // neighbour: 2.5 gives 2 and 3.5 gives 4.
    auto rounded = std::round(x);
    if (std::abs(x - std::trunc(x)) == 0.5)
        rounded = 2.0 * std::round(x / 2.0);
    const auto s = static_cast<int64_t>(rounded);

    if (s < 60)
        return juce::String(s) + " s";
    // 120 gives "2 min" and 150 gives "2 min 30 s".
    if (s % 60 == 0)
        return juce::String(s / 60) + " min";
    return juce::String(s / 60) + " min " + juce::String(s % 60) + " s";
}

int TimeText::parseClock(const juce::String& text)
{
    auto clock = withColons(text);
    // Four bare digits are read as hhmm: "0730" becomes "07:30", which gives 450.
    if (! clock.containsChar(':') && clock.length() == 4 && isDigits(clock))
        clock = clock.substring(0, 2) + ":" + clock.substring(2);
    const auto colon = clock.indexOfChar(':');
    if (colon < 0)
        return -1;

    const auto h = clock.substring(0, colon);
    const auto m = clock.substring(colon + 1);
    // A second colon leaves one in `m`, which then fails the digit check, as does a one-digit
    // minute like "7:5".
    if (h.length() < 1 || h.length() > 2 || m.length() != 2 || ! isDigits(h) || ! isDigits(m))
        return -1;
    const auto hour = h.getIntValue();
    const auto minute = m.getIntValue();
    if (hour >= 24 || minute >= 60)
        return -1;
    return hour * 60 + minute;
}

double TimeText::parseLength(const juce::String& text)
{
    const auto length = withColons(text);
    if (length.isEmpty())
        return -1.0;

    // A bare number counts as minutes: "90" gives 5400 s.
    if (isDigits(length))
    {
        const auto minutes = digitsValue(length);
        const auto total = minutes ? totalSeconds(0, *minutes, 0) : std::nullopt;
        return total ? static_cast<double>(*total) : -1.0;
    }

    const auto pieces = piecesOf(length);
    // With two pieces, `values[2]` stays 0, so "1:30" is hours and minutes. An empty piece fails
    // `digitsValue`. Hours have no upper bound; only their product is checked.
    if (pieces.size() != 2 && pieces.size() != 3)
        return -1.0;
    int64_t values[3] = { 0, 0, 0 }; // hours, minutes, seconds
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        const auto value = digitsValue(pieces[i]);
        if (! value)
            return -1.0;
        values[i] = *value;
    }
    const auto minutes = values[1];
    const auto seconds = values[2];
    if (minutes >= 60 || seconds >= 60)
        return -1.0;
    const auto total = totalSeconds(values[0], minutes, seconds);
    return total ? static_cast<double>(*total) : -1.0;
}

juce::Time TimeText::sameTimeTomorrow(juce::Time time)
{
    // Going through noon keeps a daylight-saving change from skipping a day or landing on
    // the same one.
    const juce::Time noon(time.getYear(), time.getMonth(), time.getDayOfMonth(), 12, 0, 0, 0, true);
    // Noon plus 24 hours lands between 11:00 and 13:00 of the next date even on a 23- or 25-hour
    // day. Only the date is kept from it, and milliseconds are dropped.
    const auto tomorrow = noon + juce::RelativeTime::hours(24.0);
    return { tomorrow.getYear(), tomorrow.getMonth(), tomorrow.getDayOfMonth(),
             time.getHours(), time.getMinutes(), time.getSeconds(), 0, true };
}

juce::Time TimeText::nextAt(int minutesOfDay, juce::Time now)
{
    const juce::Time today(now.getYear(), now.getMonth(), now.getDayOfMonth(),
                           minutesOfDay / 60, minutesOfDay % 60, 0, 0, true);
    // A time equal to `now` is not later, so it moves to tomorrow. Example: at 08:00, 450 (07:30)
    // gives tomorrow 07:30.
    return today > now ? today : sameTimeTomorrow(today);
}
} // namespace wendloft
