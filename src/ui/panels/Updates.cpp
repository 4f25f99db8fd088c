/*
 * Fetches the update server's latest-version document and turns it into a Latest record or one
 * sentence for the user. fetchLatest sends the GET, turns the transport outcome into a message
 * and, on success, hands the body to readAnswer. readAnswer checks that the bytes are UTF-8 before
 * parseLatest reads and vets the JSON object's fields. isNewer compares dotted version strings and
 * works apart from the fetch; an empty returned string means success.
 */
#include "ui/panels/Updates.h"

#include "model/JsonFromOutside.h"
#include "platform/HttpGet.h"

#include <cstdlib>

#ifndef WENDLOFT_UPDATE_HOST
#error "WENDLOFT_UPDATE_HOST names the update server; the build sets it"
#endif

namespace wendloft::updates
{
namespace
{
const char* const unreachable = "The update server could not be reached. Are you online?";
const char* const tooSlow = "The update server took too long to answer.";
const char* const unexpected = "The update server's answer is not what Wendloft expects.";
const char* const unreadable = "The update server's answer could not be read.";
const char* const noVersion = "The update server's answer has no version number.";

// Only these two schemes pass, in any letter case; any other link, such as a local file path, is
// cleared by parseLatest.
bool isWebAddress(const juce::String& url)
{
    return url.startsWithIgnoreCase("https://") || url.startsWithIgnoreCase("http://");
}

juce::String versionPart(const juce::StringArray& parts, int index)
{
    return index < parts.size() ? parts[index].trim() : juce::String();
}

// A part's leading digits as a number (none gives 0); long runs of digits saturate.
int64_t partValue(const juce::String& part)
{
    int64_t value = 0;
    // Capping at 2^53 keeps value * 10 from overflowing int64_t; "007" gives 7 and "3rc1" gives 3.
    for (auto p = part.getCharPointer(); ! p.isEmpty() && juce::CharacterFunctions::isDigit(*p); ++p)
        value = std::min<int64_t>(value * 10 + (*p - '0'), int64_t(1) << 53);
    return value;
}
} // namespace

juce::String readAnswer(const juce::MemoryBlock& body, Latest& latest)
{
    const auto* bytes = static_cast<const char*>(body.getData());
    const int size = (int) body.getSize();
    // An empty body skips the check and goes on to the JSON reader.
    if (size > 0 && ! juce::CharPointer_UTF8::isValidString(bytes, size))
        return unreadable;
    return parseLatest(juce::String::createStringFromData(bytes, size), latest);
}

juce::String latestUrl()
{
#ifdef WENDLOFT_TEST_HOOKS
    // An empty variable counts as unset, so the build's host is used.
    if (const char* testUrl = std::getenv("WENDLOFT_TEST_UPDATE_URL"); testUrl != nullptr && *testUrl != 0)
        return testUrl;
#endif
    return juce::String("https://") + WENDLOFT_UPDATE_HOST + "/api/wendloft/latest";
}

juce::String fetchLatest(Latest& latest, int timeoutMs, platform::HttpGet& connection)
{
    const juce::StringArray headers { juce::String("User-Agent: Wendloft/") + currentVersion,
                                      "Accept: application/json" };
    const auto answer = connection.get(latestUrl(), headers, timeoutMs, maxAnswerBytes);
    using Outcome = platform::HttpGet::Outcome;
    // Only an ok outcome reads the body; a too-large answer gets the same message as a malformed
    // one, and a cancelled request the same as an unreachable server.
    switch (answer.outcome)
    {
        case Outcome::ok:
            return readAnswer(answer.body, latest);
        case Outcome::timedOut:
            return tooSlow;
        case Outcome::tooLarge:
        case Outcome::unexpected:
            return unexpected;
        case Outcome::unreachable:
        case Outcome::cancelled:
            break;
    }
    return unreachable;
}

juce::String parseLatest(const juce::String& text, Latest& latest)
{
    const auto parsed = parseJsonFromOutside(text, maxJsonDepth);
    if (! parsed.has_value())
        return unexpected;
    const auto& document = *parsed;
    const auto* object = document.getDynamicObject();
    if (! document.isObject() || object == nullptr)
        return unreadable;

    // Absent keys give an empty string, so a missing version surfaces as noVersion below; every
    // field is written before the checks, so latest is changed even when an error is returned.
    const auto field = [object](const char* key) { return object->getProperty(key).toString().trim(); };
    latest.version = field("version");
    latest.downloadUrl = field("downloadUrl");
    latest.releaseNotesUrl = field("releaseNotesUrl");
    latest.sha256 = field("sha256");
    latest.macDownloadUrl = field("macDownloadUrl");
    latest.macSha256 = field("macSha256");

    // "1.4.15" passes; "v1.4" or "1.4-beta" fail.
    if (latest.version.isEmpty() || ! latest.version.containsOnly("0123456789."))
        return noVersion;
    // Bad links are dropped, not reported, and the answer stays usable without them; the sha256
    // fields are kept as sent.
    for (auto* url : { &latest.downloadUrl, &latest.releaseNotesUrl, &latest.macDownloadUrl })
        if (url->isNotEmpty() && ! isWebAddress(*url))
            url->clear();
    return {};
}

bool isNewer(const juce::String& candidate, const juce::String& current)
{
    const auto candidateParts = juce::StringArray::fromTokens(candidate, ".", "");
    const auto currentParts = juce::StringArray::fromTokens(current, ".", "");
    const int count = std::max(candidateParts.size(), currentParts.size());
    for (int i = 0; i < count; ++i)
    {
        const auto a = partValue(versionPart(candidateParts, i));
        const auto b = partValue(versionPart(currentParts, i));
        // The first differing part decides: "1.4.16" against "1.4.15" stops at the third part, 16
        // > 15, true; equal versions and "1.4" against "1.4.0" return false.
        if (a != b)
            return a > b;
    }
    return false;
}
} // namespace wendloft::updates
