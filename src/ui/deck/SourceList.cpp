/*
 * Builds the RECORD FROM entries in a fixed order: program sources (advanced view with loopback
 * only), then output devices, then audio inputs, each section under a disabled heading. Each
 * selectable entry maps its id to a RecordSource in sources, and add marks an entry selected when
 * that source equals the offer's current one. The id ranges keep the sections apart: 1 for
 * everything, 98, 99 and 100 upward for programs, 1 or 1000 upward for outputs, and 20000 upward
 * for inputs. A current source that the offer no longer contains gets an extra entry, so it stays
 * selected.
 */
#include "ui/deck/SourceList.h"

#include "model/PlatformText.h"

namespace wendloft::ui
{
namespace
{
constexpr int everythingId = 1;
// Program ids are 100 plus the app's position in offer.apps, so the third app gets 102.
constexpr int firstAppId = 100;
constexpr int absentAppId = 99;
constexpr int noAppsId = 98;
constexpr int firstInputId = 20000;

RecordSource input(const juce::String& device, int channel, int channels)
{
    RecordSource source;
    source.kind = RecordSource::audioInput;
    source.device = device;
    source.channel = channel;
    source.channels = channels;
    return source;
}
} // namespace

// Every add compares its source with current, so when several entries equal it, the last one added
// is the one selected.
void SourceList::add(int id, const juce::String& text, const RecordSource& source, const RecordSource& current)
{
    entries.push_back({ id, text, true });
    sources[id] = source;
    if (source == current)
        selected = id;
}

SourceList SourceList::build(const Offer& offer)
{
    SourceList list;
    if (offer.view == Session::View::advanced && offer.loopbackAvailable)
        list.addPrograms(offer);
    list.addOutputs(offer);
    list.addInputs(offer);
    // Nothing matched current: fall back to the first entry that is not a heading, since headings
    // carry id 0.
    if (list.selected == 0)
        for (const auto& entry : list.entries)
            if (entry.id != 0)
            {
                list.selected = entry.id;
                break;
            }
    return list;
}

void SourceList::addPrograms(const Offer& offer)
{
    RecordSource everything;
    everything.kind = RecordSource::everything;
    add(everythingId, platformText("Everything the PC plays (not Wendloft)"), everything, offer.current);

    heading("One program");
    bool matched = false;
    for (size_t i = 0; i < offer.apps.size(); ++i)
    {
        RecordSource app;
        app.kind = RecordSource::oneApp;
        app.app = offer.apps[i].bundleId;
        app.appName = offer.apps[i].name;
        matched = matched || app == offer.current;
        add(firstAppId + (int) i, "Only " + offer.apps[i].name, app, offer.current);
    }
    // matched tells whether current is among the playing apps; a current app that is not playing
    // gets its own entry, whose source is current itself, so add selects it.
    const bool currentIsApp = offer.current.kind == RecordSource::oneApp;
    if (currentIsApp && ! matched)
        add(absentAppId, "Only " + offer.current.appName + " (not playing now)", offer.current, offer.current);
    // The hint appears only when no app plays and current is no app; a remembered app already
    // fills the section.
    if (offer.apps.empty() && ! currentIsApp)
        note(noAppsId, "(start a program playing, and it shows here)");
}

void SourceList::addOutputs(const Offer& offer)
{
    // The simple view has no program entries, so its outputs can start at id 1 without meeting
    // everythingId; the advanced view starts them at 1000.
    int first = 1;
    if (offer.view == Session::View::advanced)
    {
        heading("One output, all of it");
        first = 1000;
    }
    juce::String defaultName;
    for (const auto& output : offer.outputs)
        if (output.isDefault)
            defaultName = output.name;

    // A default-constructed source stands for the system default output. Each device then gets id
    // first + 1 + its index, so with first 1000 the second device is 1002.
    RecordSource systemOutput;
    auto systemText = platformText("Windows default");
    if (defaultName.isNotEmpty())
        systemText << " (" << defaultName << ")";
    add(first, systemText, systemOutput, offer.current);
    for (size_t j = 0; j < offer.outputs.size(); ++j)
    {
        RecordSource output;
        output.device = offer.outputs[j].uid;
        add(first + 1 + (int) j, offer.outputs[j].name, output, offer.current);
    }
}

void SourceList::addInputs(const Offer& offer)
{
    heading("Microphone / audio interface");
    int id = firstInputId;
    bool matched = false;
    auto addInput = [&](const juce::String& text, const RecordSource& source) {
        matched = matched || source == offer.current;
        add(id++, text, source, offer.current);
    };
    for (const auto& device : offer.inputs)
    {
        const int n = device.channelNames.size();
        // Default-device entries use an empty device name and channel 0, so they follow whichever
        // device is the default; a device without channels is skipped.
        if (! device.isDefault || n < 1)
            continue;
        addInput("Default input: " + device.name + " (mono)", input({}, 0, 1));
        if (n >= 2)
            addInput("Default input: " + device.name + " (stereo 1-2)", input({}, 0, 2));
    }
    for (const auto& device : offer.inputs)
    {
        const auto& names = device.channelNames;
        for (int c = 0; c < names.size(); ++c)
        {
            addInput(device.name + ": " + names[c] + " (mono)", input(device.id, c, 1));
            // A stereo pair starts at each even channel that has a partner. With three channels
            // the entries run: first mono, first and second as stereo, second mono, third mono;
            // the third has no partner.
            if (c % 2 == 0 && c + 1 < names.size())
                addInput(device.name + ": " + names[c] + " / " + names[c + 1] + " (stereo)", input(device.id, c, 2));
        }
    }
    // matched covers the default entries as well, so a current input gets an unavailable entry
    // only when no entry built above equals it; an empty device name reads as Default input.
    if (offer.current.kind == RecordSource::audioInput && ! matched)
    {
        const auto name = offer.current.device.isNotEmpty() ? offer.current.device : juce::String("Default input");
        addInput(name + " (unavailable)", offer.current);
    }
    // The note takes the next unused input id.
    if (offer.inputs.empty())
        note(id, "No microphone or interface inputs found");
}
} // namespace wendloft::ui
