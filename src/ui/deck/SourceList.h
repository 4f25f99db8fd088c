#pragma once

#include "capture/InputRecorder.h"
#include "capture/OutputDevices.h"
#include "capture/RecordSource.h"
#include "session/Session.h"

#include <map>
#include <vector>

namespace wendloft::ui
{
// The entries of the RECORD FROM box for one view: what the system offers now, with the
// current source kept selectable when the system no longer offers it.
struct SourceList
{
    struct Entry
    {
        int id = 0;          // 0 for a section heading
        juce::String text;
        bool enabled = true; // headings and notes are not
    };

    // What the list is built from.
    struct Offer
    {
        Session::View view = Session::View::simple;
        RecordSource current;
        std::vector<OutputDevice> outputs;
        std::vector<AudioApp> apps;
        std::vector<InputDevice> inputs;
        bool loopbackAvailable = true;
    };

    static SourceList build(const Offer& offer);

    std::vector<Entry> entries;
    std::map<int, RecordSource> sources; // the source behind each id
    int selected = 0;                    // the id of the current source, else the first item's

private:
    void add(int id, const juce::String& text, const RecordSource& source, const RecordSource& current);
    void heading(const juce::String& text) { entries.push_back({ 0, text, false }); }
    void note(int id, const juce::String& text) { entries.push_back({ id, text, false }); }
    void addPrograms(const Offer& offer);
    void addOutputs(const Offer& offer);
    void addInputs(const Offer& offer);
};
} // namespace wendloft::ui
