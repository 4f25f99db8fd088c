#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace wendloft::platform
{
// One GET of a small document over HTTPS (or HTTP), through libcurl. The whole exchange keeps
// one deadline, the answer is refused as soon as it grows past its cap, and a redirect is
// followed only to the same scheme, host and port. cancel() may be called from any thread
// and makes a running get() return at once, even from a name look-up that hangs (and any
// later one: one object, one errand).
class HttpGet
{
public:
    enum class Outcome
    {
        ok,              // a 2xx answer; its body is in `body`
        unreachable,     // no connection could be made
        timedOut,        // connected, but the answer was not complete by the deadline
        tooLarge,        // the body grew past the cap
        unexpected,      // another status, or a redirect elsewhere (or too many)
        cancelled
    };

    struct Result
    {
        Outcome outcome = Outcome::unreachable;
        int status = 0;
        juce::MemoryBlock body;
    };

    HttpGet();
    ~HttpGet();
    HttpGet(const HttpGet&) = delete;
    HttpGet& operator=(const HttpGet&) = delete;

    // Blocking. `headers` are whole header lines ("Accept: application/json").
    Result get(const juce::String& url, const juce::StringArray& headers, int timeoutMs, size_t maxBytes);
    void cancel();

    // "scheme://host:port" in lower case with the scheme's port filled in; empty for an
    // address that is not http or https.
    static juce::String originOf(const juce::String& url);

    static constexpr int maxRedirects = 5;

private:
    struct Step;
    Step fetchOnce(const juce::String& url, const juce::StringArray& headers, uint32_t deadline, size_t maxBytes);

    void* multi = nullptr; // CURLM*, kept for the object's lifetime so cancel() can wake it
    std::atomic<bool> cancelled { false };
};
} // namespace wendloft::platform
