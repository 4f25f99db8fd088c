#include "platform/SoundLibraryLog.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <mutex>

namespace wendloft::platform
{
namespace
{
void ignoreJackMessage(const char*) {}

void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

using JackMessageFunction = void (*)(const char*);
using SetJackMessageFunction = void (*)(JackMessageFunction);

// The library is loaded here and stays loaded: ALSA's plug-in later links to this same copy,
// so the message functions set now are the ones its messages go to.
void routeJackMessagesToNothing()
{
    void* library = dlopen("libjack.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr)
        return;
    for (const char* setter : { "jack_set_error_function", "jack_set_info_function" })
        if (auto* set = reinterpret_cast<SetJackMessageFunction>(dlsym(library, setter)))
            set(&ignoreJackMessage);
}
} // namespace

void quietenSoundLibraryLogs()
{
    static std::once_flag once;
    std::call_once(once, routeJackMessagesToNothing);
    snd_lib_error_set_handler(&ignoreAlsaMessage);
}
} // namespace wendloft::platform
