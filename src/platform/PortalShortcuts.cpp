#include "platform/PortalShortcuts.h"

#include "platform/SdBus.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <random>

namespace wendloft::platform
{
namespace
{
constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* shortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* requestInterface = "org.freedesktop.portal.Request";
// Long enough for the bus to start the portal when it is not running yet.
constexpr int callTimeoutMs = 2000;

struct SlotUnref
{
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

// A token for a request or session path: letters, digits and underscores only.
std::string newToken()
{
    static std::mt19937_64 random { std::random_device {}() };
    const auto value = random();
    char text[40];
    std::snprintf(text, sizeof text, "wendloft_%016llx", static_cast<unsigned long long>(value));
    return text;
}

// A method call on the portal; the bus may start the portal for it.
sdbus::Message portalCall(sd_bus* bus, const char* path, const char* interface, const char* member)
{
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, portalName, path, interface, member) < 0)
        return {};
    return sdbus::Message(raw);
}

// Sends the call and reads the object path the portal answers with; "" on failure.
std::string callForPath(sd_bus* bus, sd_bus_message* call)
{
    sdbus::Error error;
    sd_bus_message* rawReply = nullptr;
    if (sd_bus_call(bus, call, sdbus::microseconds(callTimeoutMs), error.get(), &rawReply) < 0)
        return {};
    sdbus::Message reply(rawReply);
    const char* path = nullptr;
    if (sd_bus_message_read(reply.get(), "o", &path) < 0 || path == nullptr)
        return {};
    return path;
}

unsigned portalVersion(sd_bus* bus)
{
    auto call = portalCall(bus, portalPath, "org.freedesktop.DBus.Properties", "Get");
    if (call == nullptr || sd_bus_message_append(call.get(), "ss", shortcutsInterface, "version") < 0)
        return 0;
    sdbus::Error error;
    sd_bus_message* rawReply = nullptr;
    if (sd_bus_call(bus, call.get(), sdbus::microseconds(callTimeoutMs), error.get(), &rawReply) < 0)
        return 0;
    sdbus::Message reply(rawReply);
    std::uint32_t version = 0;
    if (sd_bus_message_read(reply.get(), "v", "u", &version) < 0)
        return 0;
    return version;
}

// Reads a string held in a variant ("s", or "o" for a path); skips any other variant.
std::string readStringVariant(sd_bus_message* message)
{
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(message, nullptr, &contents) < 0 || contents == nullptr
        || (std::string(contents) != "s" && std::string(contents) != "o"))
    {
        sd_bus_message_skip(message, "v");
        return {};
    }
    const char* text = nullptr;
    if (sd_bus_message_read(message, "v", contents, &text) < 0 || text == nullptr)
        return {};
    return text;
}

// Reads one shortcut of a results list: its id and the desktop's "trigger_description".
bool readGranted(sd_bus_message* message, PortalShortcuts::Granted& granted)
{
    const char* id = nullptr;
    if (sd_bus_message_read(message, "s", &id) < 0 || id == nullptr
        || sd_bus_message_enter_container(message, 'a', "{sv}") < 0)
        return false;
    granted.id = id;
    int entered = 0;
    while ((entered = sd_bus_message_enter_container(message, 'e', "sv")) > 0)
    {
        const char* key = nullptr;
        if (sd_bus_message_read(message, "s", &key) < 0)
            return false;
        if (key != nullptr && std::string(key) == "trigger_description")
            granted.trigger = readStringVariant(message);
        else if (sd_bus_message_skip(message, "v") < 0)
            return false;
        if (sd_bus_message_exit_container(message) < 0)
            return false;
    }
    return entered == 0 && sd_bus_message_exit_container(message) >= 0;
}

// Reads the "shortcuts" results variant (a(sa{sv})).
bool readGrantedList(sd_bus_message* message, std::vector<PortalShortcuts::Granted>& list)
{
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(message, nullptr, &contents) < 0 || contents == nullptr
        || std::string(contents) != "a(sa{sv})")
        return sd_bus_message_skip(message, "v") >= 0;
    if (sd_bus_message_enter_container(message, 'v', contents) < 0
        || sd_bus_message_enter_container(message, 'a', "(sa{sv})") < 0)
        return false;
    int entered = 0;
    while ((entered = sd_bus_message_enter_container(message, 'r', "sa{sv}")) > 0)
    {
        PortalShortcuts::Granted granted;
        if (! readGranted(message, granted) || sd_bus_message_exit_container(message) < 0)
            return false;
        list.push_back(std::move(granted));
    }
    return entered == 0 && sd_bus_message_exit_container(message) >= 0
        && sd_bus_message_exit_container(message) >= 0;
}

// What a Response signal says: whether the request succeeded, and the results we read.
struct Response
{
    bool succeeded = false;
    std::string sessionHandle;
    std::vector<PortalShortcuts::Granted> shortcuts;
};

Response readResponse(sd_bus_message* message)
{
    Response response;
    std::uint32_t code = 2;
    if (sd_bus_message_read(message, "u", &code) < 0 || sd_bus_message_enter_container(message, 'a', "{sv}") < 0)
        return response;
    int entered = 0;
    while ((entered = sd_bus_message_enter_container(message, 'e', "sv")) > 0)
    {
        const char* key = nullptr;
        if (sd_bus_message_read(message, "s", &key) < 0 || key == nullptr)
            return response;
        const std::string name = key;
        bool read = true;
        if (name == "session_handle")
            response.sessionHandle = readStringVariant(message);
        else if (name == "shortcuts")
            read = readGrantedList(message, response.shortcuts);
        else
            read = sd_bus_message_skip(message, "v") >= 0;
        if (! read || sd_bus_message_exit_container(message) < 0)
            return response;
    }
    response.succeeded = entered == 0 && code == 0;
    return response;
}

int appendTokenOption(sd_bus_message* message, const char* key, const std::string& token)
{
    return sd_bus_message_append(message, "{sv}", key, "s", token.c_str());
}

int appendShortcut(sd_bus_message* message, const PortalShortcuts::Shortcut& shortcut)
{
    int r = sd_bus_message_open_container(message, 'r', "sa{sv}");
    if (r >= 0) r = sd_bus_message_append(message, "s", shortcut.id.c_str());
    if (r >= 0) r = sd_bus_message_open_container(message, 'a', "{sv}");
    if (r >= 0) r = sd_bus_message_append(message, "{sv}", "description", "s", shortcut.description.c_str());
    if (r >= 0 && ! shortcut.preferredTrigger.empty())
        r = sd_bus_message_append(message, "{sv}", "preferred_trigger", "s", shortcut.preferredTrigger.c_str());
    if (r >= 0) r = sd_bus_message_close_container(message);
    if (r >= 0) r = sd_bus_message_close_container(message);
    return r;
}
} // namespace

struct PortalShortcuts::Connection
{
    sdbus::Bus bus;
    Slot response, activated, deactivated;
};

struct PortalShortcuts::Signals
{
    static int responded(sd_bus_message* message, void* self, sd_bus_error*);
    static int activated(sd_bus_message* message, void* self, sd_bus_error*);
    static int deactivated(sd_bus_message* message, void* self, sd_bus_error*);
};

PortalShortcuts::PortalShortcuts(Listener onShortcut, Answer onAnswer)
    : listener(std::move(onShortcut)), answer(std::move(onAnswer)), alive(std::make_shared<bool>(true))
{
}

PortalShortcuts::~PortalShortcuts()
{
    *alive = false;
    if (descriptor >= 0)
        juce::LinuxEventLoop::unregisterFdCallback(descriptor);
    if (connection != nullptr && connection->bus != nullptr)
        closeSession();
}

bool PortalShortcuts::request(std::vector<Shortcut> shortcuts)
{
    wanted = std::move(shortcuts);
    if (! connect() || ! subscribe() || ! createSession())
    {
        connection.reset();
        return false;
    }
    watchConnection();
    return true;
}

bool PortalShortcuts::connect()
{
    connection = std::make_unique<Connection>();
    connection->bus = sdbus::openBus(sdbus::Which::session);
    if (connection->bus == nullptr || portalVersion(connection->bus.get()) < 1)
        return false;
    portalOwner = sdbus::nameOwner(connection->bus.get(), portalName, callTimeoutMs);
    return ! portalOwner.empty();
}

bool PortalShortcuts::subscribe()
{
    // Only the portal's own signals count: any program on the bus could send one that looks alike.
    sd_bus* bus = connection->bus.get();
    sd_bus_slot* response = nullptr;
    sd_bus_slot* pressed = nullptr;
    sd_bus_slot* released = nullptr;
    const bool subscribed =
        sd_bus_match_signal(bus, &response, portalOwner.c_str(), nullptr, requestInterface, "Response",
                            &Signals::responded, this) >= 0
        && sd_bus_match_signal(bus, &pressed, portalOwner.c_str(), portalPath, shortcutsInterface, "Activated",
                               &Signals::activated, this) >= 0
        && sd_bus_match_signal(bus, &released, portalOwner.c_str(), portalPath, shortcutsInterface, "Deactivated",
                               &Signals::deactivated, this) >= 0;
    connection->response.reset(response);
    connection->activated.reset(pressed);
    connection->deactivated.reset(released);
    return subscribed;
}

bool PortalShortcuts::createSession()
{
    auto call = portalCall(connection->bus.get(), portalPath, shortcutsInterface, "CreateSession");
    if (call == nullptr || sd_bus_message_open_container(call.get(), 'a', "{sv}") < 0
        || appendTokenOption(call.get(), "handle_token", newToken()) < 0
        || appendTokenOption(call.get(), "session_handle_token", newToken()) < 0
        || sd_bus_message_close_container(call.get()) < 0)
        return false;
    stage = Stage::creatingSession;
    requestPath = callForPath(connection->bus.get(), call.get());
    return ! requestPath.empty();
}

bool PortalShortcuts::bindShortcuts()
{
    auto call = portalCall(connection->bus.get(), portalPath, shortcutsInterface, "BindShortcuts");
    int r = call != nullptr ? sd_bus_message_append(call.get(), "o", sessionPath.c_str()) : -1;
    if (r >= 0) r = sd_bus_message_open_container(call.get(), 'a', "(sa{sv})");
    for (const auto& shortcut : wanted)
        if (r >= 0)
            r = appendShortcut(call.get(), shortcut);
    if (r >= 0) r = sd_bus_message_close_container(call.get());
    if (r >= 0) r = sd_bus_message_append(call.get(), "s", "");
    if (r >= 0) r = sd_bus_message_open_container(call.get(), 'a', "{sv}");
    if (r >= 0) r = appendTokenOption(call.get(), "handle_token", newToken());
    if (r >= 0) r = sd_bus_message_close_container(call.get());
    if (r < 0)
        return false;
    stage = Stage::binding;
    requestPath = callForPath(connection->bus.get(), call.get());
    return ! requestPath.empty();
}

int PortalShortcuts::Signals::responded(sd_bus_message* message, void* self, sd_bus_error*)
{
    auto& shortcuts = *static_cast<PortalShortcuts*>(self);
    const char* path = sd_bus_message_get_path(message);
    if (path == nullptr || shortcuts.requestPath != path)
        return 0;
    shortcuts.requestPath.clear();
    if (shortcuts.stage == Stage::creatingSession)
        shortcuts.sessionCreated(message);
    else if (shortcuts.stage == Stage::binding)
        shortcuts.shortcutsBound(message);
    return 0;
}

void PortalShortcuts::sessionCreated(sd_bus_message* message)
{
    const auto response = readResponse(message);
    if (! response.succeeded || response.sessionHandle.empty())
        return finish({});
    sessionPath = response.sessionHandle;
    if (! bindShortcuts())
        finish({});
}

void PortalShortcuts::shortcutsBound(sd_bus_message* message)
{
    const auto response = readResponse(message);
    std::vector<Granted> granted;
    if (response.succeeded)
        for (const auto& bound : response.shortcuts)
            for (const auto& asked : wanted)
                if (asked.id == bound.id)
                    granted.push_back(bound);
    finish(granted);
}

void PortalShortcuts::finish(const std::vector<Granted>& granted)
{
    stage = Stage::answered;
    if (answer)
        answer(granted);
}

int PortalShortcuts::Signals::activated(sd_bus_message* message, void* self, sd_bus_error*)
{
    static_cast<PortalShortcuts*>(self)->shortcutSignal(message, true);
    return 0;
}

int PortalShortcuts::Signals::deactivated(sd_bus_message* message, void* self, sd_bus_error*)
{
    static_cast<PortalShortcuts*>(self)->shortcutSignal(message, false);
    return 0;
}

void PortalShortcuts::shortcutSignal(sd_bus_message* message, bool active)
{
    const char* session = nullptr;
    const char* id = nullptr;
    if (sessionPath.empty() || sd_bus_message_read(message, "os", &session, &id) < 0 || session == nullptr
        || id == nullptr || sessionPath != session)
        return;
    if (listener)
        listener(id, active);
}

void PortalShortcuts::closeSession()
{
    if (sessionPath.empty())
        return;
    auto call = portalCall(connection->bus.get(), sessionPath.c_str(), "org.freedesktop.portal.Session", "Close");
    if (call == nullptr || sd_bus_message_set_expect_reply(call.get(), 0) < 0)
        return;
    sd_bus_send(connection->bus.get(), call.get(), nullptr);
    sd_bus_flush(connection->bus.get());
}

void PortalShortcuts::watchConnection()
{
    descriptor = sd_bus_get_fd(connection->bus.get());
    if (descriptor < 0)
        return;
    juce::LinuxEventLoop::registerFdCallback(descriptor, [this, stillAlive = alive](int) {
        if (*stillAlive)
            dispatchPending();
    });
    // What arrived while the calls above waited for their answers is already read and leaves
    // nothing for the descriptor to show: it is handled from the message queue, after request().
    juce::MessageManager::callAsync([this, stillAlive = alive] {
        if (*stillAlive)
            dispatchPending();
    });
}

void PortalShortcuts::dispatchPending()
{
    const auto stillAlive = alive;
    int result = 0;
    while (*stillAlive && (result = sd_bus_process(connection->bus.get(), nullptr)) > 0)
    {
    }
    if (! *stillAlive || result >= 0)
        return;
    // The bus went away: no shortcut can come any more.
    juce::LinuxEventLoop::unregisterFdCallback(descriptor);
    descriptor = -1;
    if (stage != Stage::answered)
        finish({});
}
} // namespace wendloft::platform
