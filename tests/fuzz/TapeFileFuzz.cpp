// Opens arbitrary bytes as a tape file, as opening a ".wendloft" file from anywhere does.
#include "io/TapeFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const auto folder = [] {
        auto f = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("wendloft-tapefile-fuzz-" + juce::String(juce::Time::currentTimeMillis()));
        f.createDirectory();
        return f;
    }();
    const auto file = folder.getChildFile("input.wendloft");
    if (! file.replaceWithData(data, size))
        return 0;

    wendloft::TapeState tape;
    wendloft::TapeFile::load(file, tape, {});
    return 0;
}
