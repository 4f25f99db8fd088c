#pragma once

#include "platform/HttpGet.h"
#include "ui/panels/Updates.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <thread>

namespace wendloft::ui
{
// One update check on a worker thread of its own. The answer is posted to the message thread
// and handed to `answer` only while `owner` still exists. Deleting the check cancels the
// connection and waits for the worker, which then ends at once: no worker outlives the check.
// When no thread can be had for the worker, the answer that says so comes the same way.
class UpdateCheck
{
public:
    using Answer = std::function<void(const updates::Latest& latest, const juce::String& error)>;

    UpdateCheck(juce::Component& owner, int timeout, Answer answer);
    ~UpdateCheck();
    UpdateCheck(const UpdateCheck&) = delete;
    UpdateCheck& operator=(const UpdateCheck&) = delete;

    static constexpr int timeoutMs = 8000;

private:
    platform::HttpGet connection;
    std::thread worker;
};
} // namespace wendloft::ui
