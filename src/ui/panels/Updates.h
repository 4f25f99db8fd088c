#pragma once

#include <juce_core/juce_core.h>

namespace wendloft::platform
{
class HttpGet;
}

// Asking the maker's update server which version is the latest. The program's only network
// connection, made only when the user asks.
namespace wendloft::updates
{
// The version this program is.
inline const char* const currentVersion = "1.4.15";

// The server's answer: each field is the JSON key of the same name, as a trimmed string.
struct Latest
{
    juce::String version;
    juce::String downloadUrl;
    juce::String releaseNotesUrl;
    juce::String sha256;
    juce::String macDownloadUrl;
    juce::String macSha256;
};

// Limits on what the server may send: bigger or deeper answers are refused unread.
constexpr size_t maxAnswerBytes = 65536;
constexpr int maxJsonDepth = 16;

// "https://" + the update host chosen at build time + "/api/wendloft/latest". Builds with the
// test hooks on take the whole address from $WENDLOFT_TEST_UPDATE_URL when it is set.
juce::String latestUrl();

// Fetches and reads the document into `latest`: empty when it is usable, else one sentence
// for the user. Blocking (a worker thread's call); `connection` lets another thread cancel it.
juce::String fetchLatest(Latest& latest, int timeoutMs, platform::HttpGet& connection);

// Reads the server's answer as it arrived: UTF-8 text (a byte-order mark is skipped; other
// bytes are no document) read by parseLatest.
juce::String readAnswer(const juce::MemoryBlock& body, Latest& latest);

// Reads the document's text into `latest`: empty when usable, else one sentence.
juce::String parseLatest(const juce::String& text, Latest& latest);

// Whether `candidate` is a later version than `current` (dotted numbers, missing parts 0).
bool isNewer(const juce::String& candidate, const juce::String& current);
} // namespace wendloft::updates
