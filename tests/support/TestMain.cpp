// Test entry point: every test program runs with HOME and the XDG folders inside a fresh
// temporary folder, so no test can read or write a real user's takes or settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
std::filesystem::path makeScratchHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "wendloft-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        std::abort();
    return pattern;
}

void pointFoldersAt(const std::filesystem::path& home)
{
    const std::filesystem::path data = home / ".local/share";
    const std::filesystem::path config = home / ".config";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(home / "Music");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_MUSIC_DIR", (home / "Music").c_str(), 1);
    // On a Wayland desktop the program asks the desktop's own services on the session bus for
    // its keys and idle time: only the tests that say they run on Wayland do, on the test bus.
    unsetenv("XDG_SESSION_TYPE");
}

// Tests that need a display point DISPLAY at the test display themselves; every other test has
// none. Unset is not enough: JUCE then connects to ":0", which is the user's own screen on a
// desktop, and on a shared machine whatever display took that number (and may go away midway).
// No X server ever takes this number (a new one takes the lowest free), so nothing answers.
void leaveWithoutDisplay()
{
    if (std::getenv("DISPLAY") == nullptr)
        setenv("DISPLAY", ":65000", 1);
}
} // namespace

int main(int argc, char** argv)
{
    const auto home = makeScratchHome();
    pointFoldersAt(home);
    leaveWithoutDisplay();
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return result;
}
