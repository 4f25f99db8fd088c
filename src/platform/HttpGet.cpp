/*
 * Performs one blocking GET through a libcurl multi handle that lives as long as the object, so
 * cancel() on another thread can wake a waiting poll. get() fixes one deadline, then calls
 * fetchOnce() for each hop. Each hop builds a fresh easy handle, drives it until it is done or
 * cancelled, and maps the curl result, status and overflow flag to an Outcome. libcurl's own
 * redirect following is off, so get() follows redirects itself, and only while the target's origin
 * matches the first URL's, for at most maxRedirects hops.
 */
#include "platform/HttpGet.h"

#include <curl/curl.h>

namespace wendloft::platform
{
struct HttpGet::Step
{
    Outcome outcome = Outcome::unreachable;
    int status = 0;
    juce::MemoryBlock body;
    juce::String location; // where a redirect points, absolute
};

namespace
{
void initialiseCurlOnce()
{
    // A function-local static makes curl_global_init run once per process, even when HttpGet
    // objects are made on several threads.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    juce::ignoreUnused(initialised);
}

// The body as it arrives; refused (the transfer ends with a write error) once it would pass
// the cap.
struct Collector
{
    juce::MemoryBlock* body = nullptr;
    size_t maxBytes = 0;
    bool overflow = false;
};

size_t collect(char* data, size_t size, size_t count, void* user)
{
    auto& collector = *static_cast<Collector*>(user);
    const size_t bytes = size * count;
    // Checked before appending, so the body never grows past maxBytes; returning fewer bytes than
    // offered makes libcurl end the transfer with a write error.
    if (collector.body->getSize() + bytes > collector.maxBytes)
    {
        collector.overflow = true;
        return 0;
    }
    collector.body->append(data, bytes);
    return bytes;
}

int millisecondsLeftUntil(uint32_t deadline)
{
    // Both sides are widened to 64 bits so that a deadline already past gives a negative number
    // instead of wrapping: deadline 1000 at counter 1500 gives -500.
    return (int) (int64_t(deadline) - int64_t(juce::Time::getMillisecondCounter()));
}

juce::String urlPart(CURLU* handle, CURLUPart part)
{
    char* text = nullptr;
    if (curl_url_get(handle, part, &text, CURLU_DEFAULT_PORT) != CURLUE_OK || text == nullptr)
        return {};
    // Lower-cased so that origins compare equal regardless of case; CURLU_DEFAULT_PORT fills in
    // the scheme's port (443 or 80) when the URL names none.
    juce::String result = juce::String::fromUTF8(text).toLowerCase();
    curl_free(text);
    return result;
}

bool connected(CURL* easy)
{
    curl_off_t connectTime = 0;
    // A nonzero connect time separates a timeout after connecting from one that never reached the
    // server.
    return curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connectTime) == CURLE_OK && connectTime > 0;
}

// One easy handle with its header list, freed together.
struct Request
{
    CURL* easy = curl_easy_init();
    curl_slist* headerList = nullptr;

    ~Request()
    {
        curl_slist_free_all(headerList);
        curl_easy_cleanup(easy);
    }

    bool configure(const juce::String& url, const juce::StringArray& headers, int timeoutMs, Collector& collector)
    {
        for (const auto& header : headers)
            headerList = curl_slist_append(headerList, header.toRawUTF8());
        return easy != nullptr && curl_easy_setopt(easy, CURLOPT_URL, url.toRawUTF8()) == CURLE_OK
               && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK
               && curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK
               && curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
               // A name look-up still running when the transfer ends (cancelled, or out of
               // time) is left to finish on its own thread instead of being waited for: on a
               // network whose name server is silent that wait lasts until the look-up gives up.
               && curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK
               && curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, (long) timeoutMs) == CURLE_OK
               && curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, (long) timeoutMs) == CURLE_OK
               && curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect) == CURLE_OK
               && curl_easy_setopt(easy, CURLOPT_WRITEDATA, &collector) == CURLE_OK
               && curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList) == CURLE_OK;
    }
};
} // namespace

HttpGet::HttpGet()
{
    initialiseCurlOnce();
    multi = curl_multi_init();
}

HttpGet::~HttpGet()
{
    curl_multi_cleanup(static_cast<CURLM*>(multi));
}

void HttpGet::cancel()
{
    cancelled = true;
    if (multi != nullptr)
        curl_multi_wakeup(static_cast<CURLM*>(multi));
}

juce::String HttpGet::originOf(const juce::String& url)
{
    CURLU* handle = curl_url();
    juce::String origin;
    if (handle != nullptr && curl_url_set(handle, CURLUPART_URL, url.toRawUTF8(), 0) == CURLUE_OK)
    {
        const auto scheme = urlPart(handle, CURLUPART_SCHEME);
        const auto host = urlPart(handle, CURLUPART_HOST);
        if ((scheme == "https" || scheme == "http") && host.isNotEmpty())
            origin = scheme + "://" + host + ":" + urlPart(handle, CURLUPART_PORT);
    }
    curl_url_cleanup(handle);
    return origin;
}

HttpGet::Result HttpGet::get(const juce::String& url, const juce::StringArray& headers, int timeoutMs, size_t maxBytes)
{
    // One deadline covers every hop, so a redirect gets only the time the earlier requests left; a
    // timeoutMs of 0 or below still gives 1 ms.
    const uint32_t deadline = juce::Time::getMillisecondCounter() + (uint32_t) std::max(timeoutMs, 1);
    const auto origin = originOf(url);
    Result result;
    // A URL that is not http or https, or a multi handle that could not be made, returns the
    // default unreachable result.
    if (origin.isEmpty() || multi == nullptr)
        return result;

    auto address = url;
    for (int redirects = 0; redirects <= maxRedirects; ++redirects)
    {
        auto step = fetchOnce(address, headers, deadline, maxBytes);
        result.outcome = step.outcome;
        result.status = step.status;
        // With no Location this hop is final, whether or not its status was 2xx; the outcome and
        // status are those of the last hop.
        if (step.location.isEmpty())
        {
            result.body = std::move(step.body);
            return result;
        }
        // A redirect to another scheme, host or port, or running out of hops, ends as unexpected
        // with an empty body.
        if (originOf(step.location) != origin)
            break;
        address = step.location;
    }
    result.outcome = Outcome::unexpected;
    return result;
}

HttpGet::Step HttpGet::fetchOnce(const juce::String& url, const juce::StringArray& headers, uint32_t deadline,
                                 size_t maxBytes)
{
    Step step;
    const int remaining = millisecondsLeftUntil(deadline);
    // Checked before each hop, so a cancel or an expired deadline between redirects stops the
    // chain without sending another request.
    if (cancelled || remaining <= 0)
    {
        step.outcome = cancelled ? Outcome::cancelled : Outcome::timedOut;
        return step;
    }

    Collector collector { &step.body, maxBytes };
    Request request;
    if (! request.configure(url, headers, remaining, collector))
        return step;

    auto* multiHandle = static_cast<CURLM*>(multi);
    curl_multi_add_handle(multiHandle, request.easy);
    int running = 1;
    // Each poll waits at most one second, and curl_multi_wakeup from cancel() ends it early, so a
    // cancel is seen within one pass.
    while (running > 0 && ! cancelled)
    {
        if (curl_multi_perform(multiHandle, &running) != CURLM_OK)
            break;
        if (running > 0)
            curl_multi_poll(multiHandle, nullptr, 0, 1000, nullptr);
    }

    // Stays a receive error if the loop was cut short before libcurl reported this transfer done.
    CURLcode code = CURLE_RECV_ERROR;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multiHandle, &queued))
        if (message->msg == CURLMSG_DONE && message->easy_handle == request.easy)
            code = message->data.result;
    const bool wasConnected = connected(request.easy);

    // The order decides which cause wins: cancellation, then overflow, then timeout; any other
    // curl error leaves the step unreachable.
    if (cancelled)
        step.outcome = Outcome::cancelled;
    else if (collector.overflow)
        step.outcome = Outcome::tooLarge;
    else if (code == CURLE_OPERATION_TIMEDOUT)
        step.outcome = wasConnected ? Outcome::timedOut : Outcome::unreachable;
    else if (code == CURLE_OK)
    {
        long status = 0;
        curl_easy_getinfo(request.easy, CURLINFO_RESPONSE_CODE, &status);
        step.status = (int) status;
        char* location = nullptr;
        // Only a 3xx with a redirect URL from libcurl sets a location, which makes get() follow
        // it.
        if (status >= 300 && status < 400 && curl_easy_getinfo(request.easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK
            && location != nullptr)
            step.location = juce::String::fromUTF8(location);
        step.outcome = status >= 200 && status < 300 ? Outcome::ok : Outcome::unexpected;
    }
    // Removed before the Request destructor frees the easy handle.
    curl_multi_remove_handle(multiHandle, request.easy);
    return step;
}
} // namespace wendloft::platform
