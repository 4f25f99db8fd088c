// Opens arbitrary bytes as a tape file, as opening a ".wendloft" file from anywhere does.
#include "io/TapeFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                   .getChildFile("wendloft-tapefile-fuzz-" + juce::String(juce::Time::currentTimeMillis()));
    folder.createDirectory();
    const auto file = folder.getChildFile("input.wendloft");
    if (file.replaceWithData(data, size))
    {
        wendloft::TapeState tape;
        wendloft::TapeFile::load(file, tape, {});
    }
    file.deleteFile();
    folder.deleteFile(); // empty now: nothing is left behind when the run ends
    return 0;
}
