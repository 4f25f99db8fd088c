// Where the program finds the files it ships: beside it in the build folder, or in
// share/wendloft of the prefix it was installed into.
#include "support/ScratchFolder.h"

#include "platform/ResourcesFolder.h"

#include <gtest/gtest.h>

namespace wendloft
{
namespace
{
TEST(ResourcesFolder, IsBesideTheBuiltProgramOrInTheShareFolderOfItsPrefix)
{
    test::ScratchFolder scratch;
    struct Case
    {
        const char* what;
        juce::StringArray folders; // made under the scratch folder
        const char* executable;
        const char* expected;
    };
    const Case cases[] = {
        { "build folder", { "build/Resources" }, "build/wendloft", "build/Resources" },
        { "installed", { "prefix/bin", "prefix/share/wendloft" }, "prefix/bin/wendloft", "prefix/share/wendloft" },
        { "both: the build's own", { "both/bin/Resources", "both/share/wendloft" }, "both/bin/wendloft",
          "both/bin/Resources" },
        { "neither", { "bare/bin" }, "bare/bin/wendloft", "bare/bin/Resources" },
    };
    for (const auto& c : cases)
    {
        for (const auto& folder : c.folders)
            ASSERT_TRUE(scratch.file(folder).createDirectory());
        EXPECT_EQ(platform::resourcesFolderFor(scratch.file(c.executable)), scratch.file(c.expected)) << c.what;
    }
}
} // namespace
} // namespace wendloft
