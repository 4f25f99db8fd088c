/*
 * Builds the path to the program's data folder inside the user's data folder; it creates nothing.
 */
#include "model/AppDataFolder.h"

#include "platform/UserFolders.h"

namespace wendloft
{
juce::File appDataFolder()
{
    return platform::userDataFolder().getChildFile("Pellinforth").getChildFile("Wendloft");
}
} // namespace wendloft
