// Reads the tags of arbitrary bytes as the batch converter does before a conversion. The first
// byte picks the reader metadata handed along (none, RIFF INFO keys or Ogg comment keys), so
// both metadata mappings and the file's own INFO chunk are reached too.
#include "io/TagsRead.h"

#include "FuzzInputFile.h"

namespace
{
juce::StringPairArray metadataFor(uint8_t choice)
{
    juce::StringPairArray metadata;
    if (choice % 3 == 1)
        metadata.set("INAM", "Title");
    else if (choice % 3 == 2)
        metadata.set("id3title", juce::String::fromUTF8("caf\xc3\xa9"));
    return metadata;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const auto file = wendloft::fuzz::inputFile("");
    if (! wendloft::fuzz::writeInput(file, data + 1, size - 1))
        return 0;
    const auto tags = wendloft::readSourceTags(file, metadataFor(data[0]));
    // Touch every field, so a text that is not well formed would show.
    volatile size_t total = tags.title.getNumBytesAsUTF8() + tags.artist.getNumBytesAsUTF8()
                            + tags.album.getNumBytesAsUTF8() + tags.albumArtist.getNumBytesAsUTF8()
                            + tags.comment.getNumBytesAsUTF8() + tags.genre.getNumBytesAsUTF8()
                            + tags.year.getNumBytesAsUTF8() + tags.cover.getSize();
    (void) total;
    file.deleteFile(); // nothing is left behind when the run ends
    return 0;
}
