// Opens and reads arbitrary bytes through the program's format list, as the take loader does.
// The first byte picks the file's extension among the loadable ones; the rest is the file.
#include "io/FfmpegAudioFormat.h"
#include "io/SoundFileOpening.h"
#include "io/TakeLoader.h"

#include "FuzzInputFile.h"

namespace
{
constexpr int blockFrames = 65536;
constexpr int maxBlocks = 4;

juce::AudioFormatManager& formatList()
{
    static auto* formats = [] {
        auto* list = new juce::AudioFormatManager(); // lives as long as the fuzzing process
        list->registerBasicFormats();
        wendloft::FfmpegAudioFormat::registerWith(*list);
        return list;
    }();
    return *formats;
}

const juce::StringArray& extensions()
{
    static const auto list = [] {
        juce::StringArray result;
        for (const auto& pattern : juce::StringArray::fromTokens(wendloft::TakeLoader::wildcard(), ";", ""))
            if (pattern.isNotEmpty())
                result.add(pattern.fromFirstOccurrenceOf("*", false, false));
        return result;
    }();
    return list;
}

void readSome(juce::AudioFormatReader& reader, juce::int64 frames)
{
    juce::AudioBuffer<float> buffer(2, blockFrames);
    for (juce::int64 offset = 0; offset < frames && offset < maxBlocks * (juce::int64) blockFrames; offset += blockFrames)
        if (! reader.read(&buffer, 0, (int) std::min<juce::int64>(frames - offset, blockFrames), offset, true, true))
            break;
    // A jump back to the middle, as a seek.
    reader.read(&buffer, 0, 1000, std::min<juce::int64>(frames, blockFrames) / 2, true, true);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const auto& names = extensions();
    const auto file = wendloft::fuzz::inputFile(names[data[0] % names.size()].toRawUTF8());
    if (wendloft::fuzz::writeInput(file, data + 1, size - 1))
    {
        auto opened = wendloft::openSoundFile(formatList(), file);
        if (opened.reader != nullptr && opened.reader->sampleRate > 0)
            readSome(*opened.reader, opened.framesHeld);
    }
    file.deleteFile(); // nothing is left behind when the run ends
    return 0;
}
