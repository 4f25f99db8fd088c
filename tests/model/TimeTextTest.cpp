/*
 * Checks the time text helpers: formatTime and describeSeconds turn seconds into display text,
 * TimeText::parseClock and parseLength read typed times and lengths and return −1 for refused
 * text, and nextAt and sameTimeTomorrow step through local time. Those last two run inside a
 * TimeZone guard that switches the process's TZ variable to a zone with daylight saving and
 * restores it afterwards.
 */
#include "model/TimeText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

namespace wendloft
{
TEST(TimeText, FormatTime)
{
    const struct
    {
        double seconds;
        const char* plain;
        const char* withTenths;
    } cases[] = {
        { 0.0, "00:00", "00:00.0" },
        { 75.36, "01:15", "01:15.3" },
        { 3599.96, "59:59", "59:59.9" },
        { 3600.0, "1:00:00", "1:00:00.0" },
        { 36000.0, "10:00:00", "10:00:00.0" },
        { 360000.0, "100:00:00", "100:00:00.0" },
        { -5.0, "00:00", "00:00.0" },
        { 0.29999999, "00:00", "00:00.3" },
        { 86399.9, "23:59:59", "23:59:59.9" },
        { std::numeric_limits<double>::quiet_NaN(), "00:00", "00:00.0" },
    };
    // Times are cut, not rounded: 75.36 shows 01:15.3 and 3599.96 stays 59:59.9, yet 0.29999999
    // still shows .3; hours appear only from 3600 s, unpadded, and negatives and NaN show zero.
    for (const auto& c : cases)
    {
        EXPECT_EQ(formatTime(c.seconds, false), c.plain) << c.seconds;
        EXPECT_EQ(formatTime(c.seconds, true), c.withTenths) << c.seconds;
    }
    // An infinite input must still give some text.
    EXPECT_TRUE(formatTime(std::numeric_limits<double>::infinity(), false).isNotEmpty());
}

TEST(TimeText, DescribeSeconds)
{
    const struct
    {
        double seconds;
        const char* text;
    } cases[] = {
        { 0.4, "0 s" },   { 59.4, "59 s" },   { 59.5, "1 min" },         { 60.5, "1 min" },
        { 61.5, "1 min 2 s" }, { 90.0, "1 min 30 s" }, { 120.0, "2 min" }, { 3661.0, "61 min 1 s" },
        { -3.0, "-3 s" }, { 44.5, "44 s" }, { 45.5, "46 s" },
    };
    // Seconds round to the nearest whole number with halves going to the even one (44.5 → 44, 45.5
    // → 46, 60.5 → 60), zero seconds are left out, and minutes never become hours.
    for (const auto& c : cases)
        EXPECT_EQ(describeSeconds(c.seconds), c.text) << c.seconds;
}

TEST(TimeText, ParseClock)
{
    const struct
    {
        const char* text;
        int minutes;
    } cases[] = {
        { "7:05", 425 },   { "07:05", 425 },  { "7.05", 425 },   { "  7:05 ", 425 }, { "0730", 450 },
        { "23:59", 1439 }, { "0:00", 0 },     { "24:00", -1 },   { "7:60", -1 },     { "7:5", -1 },
        { "730", -1 },     { "123:00", -1 },  { ":30", -1 },     { "7:05:00", -1 },  { "ab:cd", -1 },
        { "", -1 },        { "2400", -1 },    { "-1:00", -1 },   { "7:0a", -1 },
    };
    // A clock is H:MM or HH:MM with a colon or dot, or four bare digits, spaces trimmed; the
    // result is minutes since midnight, so 0730 gives 7 × 60 + 30 = 450, while hour 24, minute 60,
    // one-digit minutes or three digits give −1.
    for (const auto& c : cases)
        EXPECT_EQ(TimeText::parseClock(c.text), c.minutes) << '"' << c.text << '"';
}

TEST(TimeText, ParseLength)
{
    const struct
    {
        const char* text;
        double seconds;
    } cases[] = {
        { "90", 5400.0 },     { "1:30", 5400.0 }, { "1.30", 5400.0 }, { "1:30:15", 5415.0 },
        { "0:45", 2700.0 },   { " 2 ", 120.0 },   { "100:00", 360000.0 }, { "0", 0.0 },
        { "2:60", -1.0 },     { "", -1.0 },       { "   ", -1.0 },   { "1:", -1.0 },
        { ":30", -1.0 },      { "1:2:3:4", -1.0 }, { "abc", -1.0 },  { "1:30:60", -1.0 },
        { "-5", -1.0 },       { "1:3a", -1.0 },
    };
    // A bare number counts minutes (90 → 5400 s); with colons the fields are H:MM or H:MM:SS,
    // later fields must stay below 60, and the first has no upper limit (100:00 → 360000 s).
    for (const auto& c : cases)
        EXPECT_EQ(TimeText::parseLength(c.text), c.seconds) << '"' << c.text << '"';
}

TEST(TimeText, ParseLengthNeverOverflows)
{
    // The largest minute count whose seconds still fit in 64 bits, and the first that does not.
    EXPECT_EQ(TimeText::parseLength("153722867280912930"), static_cast<double>(int64_t { 153722867280912930 } * 60));
    EXPECT_EQ(TimeText::parseLength("153722867280912931"), -1.0);
    EXPECT_EQ(TimeText::parseLength("99999999999999999999999999999999"), -1.0);
    EXPECT_EQ(TimeText::parseLength("2562047788015215:00"), static_cast<double>(int64_t { 2562047788015215 } * 3600));
    EXPECT_EQ(TimeText::parseLength("2562047788015215:30:07"), static_cast<double>(std::numeric_limits<int64_t>::max()));
    EXPECT_EQ(TimeText::parseLength("2562047788015216:00"), -1.0);
    EXPECT_EQ(TimeText::parseLength("2562047788015215:30:08"), -1.0);
    // Forty zeros are read as a minute field of 0 rather than refused for their length.
    EXPECT_EQ(TimeText::parseLength("1:" + std::string(40, '0')), 3600.0) << "leading zeros are digits too";
    EXPECT_EQ(TimeText::parseLength(juce::String::repeatedString("9", 5000)), -1.0);
}

namespace
{
// Runs a test body in a time zone with daylight-saving time, then restores the old one.
class TimeZone
{
public:
    explicit TimeZone(const char* zone)
    {
        // previous stays empty when TZ was unset, so the destructor unsets it again instead of
        // leaving an empty value.
        if (const char* old = std::getenv("TZ"))
            previous = old;
        setenv("TZ", zone, 1);
        // tzset makes the C library re-read TZ, so local-time conversions after this use the new
        // zone.
        tzset();
    }
    ~TimeZone()
    {
        if (previous)
            setenv("TZ", previous->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> previous;
};

juce::Time local(int year, int month, int day, int hours, int minutes, int seconds = 0, int ms = 0)
{
    // juce::Time counts months from 0, hence month − 1; the final true asks for the fields as
    // local time.
    return { year, month - 1, day, hours, minutes, seconds, ms, true };
}
} // namespace

TEST(TimeText, NextAt)
{
    const TimeZone zone("Europe/Berlin");
    EXPECT_EQ(TimeText::nextAt(450, local(2024, 6, 11, 7, 0)), local(2024, 6, 11, 7, 30));
    // The result is strictly later: asking at exactly 07:30 gives tomorrow, one millisecond
    // earlier still gives today, and midnight asked late on a year's last day rolls into the next
    // year.
    EXPECT_EQ(TimeText::nextAt(450, local(2024, 6, 11, 7, 30)), local(2024, 6, 12, 7, 30));
    EXPECT_EQ(TimeText::nextAt(450, local(2024, 6, 11, 8, 0)), local(2024, 6, 12, 7, 30));
    EXPECT_EQ(TimeText::nextAt(450, local(2024, 6, 11, 7, 29, 59, 999)), local(2024, 6, 11, 7, 30));
    EXPECT_EQ(TimeText::nextAt(0, local(2024, 12, 31, 23, 0)), local(2025, 1, 1, 0, 0));
}

TEST(TimeText, SameTimeTomorrowAcrossDaylightSavingChanges)
{
    const TimeZone zone("Europe/Berlin");
    // Clocks go forward at 02:00 on 31 March 2024 and back at 03:00 on 27 October 2024.
    const struct
    {
        juce::Time from;
        juce::Time to;
    } cases[] = {
        { local(2024, 3, 31, 1, 30), local(2024, 4, 1, 1, 30) },
        { local(2024, 3, 30, 1, 30), local(2024, 3, 31, 1, 30) },
        { local(2024, 3, 30, 23, 45, 10, 500), local(2024, 3, 31, 23, 45, 10) },
        { local(2024, 10, 26, 0, 15), local(2024, 10, 27, 0, 15) },
        { local(2024, 10, 27, 23, 0), local(2024, 10, 28, 23, 0) },
        { local(2024, 2, 28, 21, 0), local(2024, 2, 29, 21, 0) },
    };
    // The result keeps the wall-clock time across both changeover days instead of adding 24 hours,
    // drops milliseconds (23:45:10.500 gives 23:45:10) and steps onto a leap day.
    for (const auto& c : cases)
        EXPECT_EQ(TimeText::sameTimeTomorrow(c.from), c.to)
            << c.from.toString(true, true) << " gave " << TimeText::sameTimeTomorrow(c.from).toString(true, true);
}
} // namespace wendloft
