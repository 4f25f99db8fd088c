/*
 * Asks the desktop's GlobalShortcuts portal to bind shortcuts as a chain of asynchronous steps,
 * each started from the reply to the one before it. request opens a connection that is not yet
 * ready, watched through its descriptor and a 100 ms timer. Once the handshake is done, the chain
 * reads the interface version, then the name owner, subscribes to that owner's signals, creates a
 * session and binds the wanted shortcuts. The stage field tells each reply or Response which step
 * it belongs to. Results reach the owner only through the message queue, guarded by the shared
 * alive flag: Unavailable if the chain fails before the session request was taken, an answer
 * (possibly empty) after that.
 */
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
// How often the connection is looked at while an answer is awaited: for the deadlines, and
// for what the descriptor alone would not show.
constexpr int pumpIntervalMs = 100;

// Resetting a Slot unrefs it, which in sd-bus also detaches the slot's callback, so a dropped
// pending call or match no longer reaches this object.
struct SlotUnref
{
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

// A token for a request or session path: letters, digits and underscores only.
std::string newToken()
{
    // The generator is seeded once for the process. The 64-bit value is printed as 16 hex digits,
    // so every token has the same length and uses only allowed characters; for example, a value of
    // 255 gives wendloft_00000000000000ff.
    static std::mt19937_64 random { std::random_device {}() };
    const auto value = random();
    char text[40];
    std::snprintf(text, sizeof text, "wendloft_%016llx", static_cast<unsigned long long>(value));
    return text;
}

// A method call on the portal; the bus may start the portal for it.
sdbus::Message portalCall(sd_bus* bus, const char* path, const char* interface, const char* member)
{
    // If the call cannot be built, the result is an empty Message, which callers test against
    // nullptr before appending to it.
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, portalName, path, interface, member) < 0)
        return {};
    return sdbus::Message(raw);
}

// Reads a string held in a variant ("s", or "o" for a path); skips any other variant.
std::string readStringVariant(sd_bus_message* message)
{
    // Peeking without a type gives the variant's contents signature. A value of any other type is
    // skipped so the cursor still lands on the next entry, and the result is then "".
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
    // Leaves the cursor inside the options dictionary; the caller's loop walks its entries.
    const char* id = nullptr;
    if (sd_bus_message_read(message, "s", &id) < 0 || id == nullptr
        || sd_bus_message_enter_container(message, 'a', "{sv}") < 0)
        return false;
    granted.id = id;
    int entered = 0;
    // enter_container returns a positive value for each entry, 0 at the end of the array and a
    // negative value on error. Only the 0 case passes the check below, so a broken entry makes the
    // whole shortcut fail.
    while ((entered = sd_bus_message_enter_container(message, 'e', "sv")) > 0)
    {
        const char* key = nullptr;
        if (sd_bus_message_read(message, "s", &key) < 0)
            return false;
        // A trigger_description that is not a string still has its variant consumed, and trigger
        // stays empty.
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
    // A "shortcuts" value of another signature is skipped and still counts as read. The rest of
    // the response is then parsed as usual and the list stays empty.
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(message, nullptr, &contents) < 0 || contents == nullptr
        || std::string(contents) != "a(sa{sv})")
        return sd_bus_message_skip(message, "v") >= 0;
    // Enters both the variant and the array inside it; the two exits at the end leave them again.
    if (sd_bus_message_enter_container(message, 'v', contents) < 0
        || sd_bus_message_enter_container(message, 'a', "(sa{sv})") < 0)
        return false;
    int entered = 0;
    while ((entered = sd_bus_message_enter_container(message, 'r', "sa{sv}")) > 0)
    {
        PortalShortcuts::Granted granted;
        // readGranted has already left the struct's dictionary; this exit leaves the struct
        // itself.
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
    // The code starts nonzero, so a response whose code could not be read never counts as success;
    // only 0 does.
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
        // read is false when a value could not be consumed. The response then returns at once with
        // succeeded still false.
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
    // Keys may come in any order and unknown keys are skipped. Success needs both a clean end of
    // the dictionary and a zero code.
    response.succeeded = entered == 0 && code == 0;
    return response;
}

int appendTokenOption(sd_bus_message* message, const char* key, const std::string& token)
{
    return sd_bus_message_append(message, "{sv}", key, "s", token.c_str());
}

// Builds one (sa{sv}) entry: the id, then a description always and a preferred_trigger only when
// one is set. Each step runs only if the ones before succeeded, and the first negative result is
// returned.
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
// Sends a call whose reply goes to `replied`; `pending` keeps it until then.
bool callAsync(sd_bus* bus, Slot& pending, sd_bus_message* call, sd_bus_message_handler_t replied, void* self)
{
    // On success the new slot replaces the one held before, so only the latest call's reply can
    // still reach this object.
    sd_bus_slot* slot = nullptr;
    if (sd_bus_call_async(bus, &slot, call, replied, self, sdbus::microseconds(callTimeoutMs)) < 0)
        return false;
    pending.reset(slot);
    return true;
}

// The object path a method call's reply holds; "" for an error or another reply.
std::string replyPath(sd_bus_message* reply)
{
    // Both an error reply and a reply without an object path give "". Callers treat "" as a failed
    // request.
    const char* path = nullptr;
    if (sd_bus_message_is_method_error(reply, nullptr) || sd_bus_message_read(reply, "o", &path) < 0
        || path == nullptr)
        return {};
    return path;
}
} // namespace

struct PortalShortcuts::Connection
{
    ~Connection()
    {
        // The slots go before the bus they belong to.
        pending.reset();
        response.reset();
        activated.reset();
        deactivated.reset();
    }

    sdbus::Bus bus;
    // Replaced by each step of the chain; Response, Activated and Deactivated are the three signal
    // matches set up in subscribe.
    Slot pending; // the call whose reply is awaited
    Slot response, activated, deactivated;
};

// A JUCE timer that runs the given function on the message thread; its destructor stops the timer.
struct PortalShortcuts::Pump : juce::Timer
{
    explicit Pump(std::function<void()> onTick) : tick(std::move(onTick)) {}
    ~Pump() override { stopTimer(); }
    void timerCallback() override { tick(); }
    std::function<void()> tick;
};

// The static functions handed to the bus. self is the PortalShortcuts given as userdata, and each
// returns 0 whatever the member did, so the bus sees no handler error.
struct PortalShortcuts::Callbacks
{
    static int versionRead(sd_bus_message* reply, void* self, sd_bus_error*)
    {
        static_cast<PortalShortcuts*>(self)->versionRead(reply);
        return 0;
    }
    static int ownerRead(sd_bus_message* reply, void* self, sd_bus_error*)
    {
        static_cast<PortalShortcuts*>(self)->ownerRead(reply);
        return 0;
    }
    static int requestMade(sd_bus_message* reply, void* self, sd_bus_error*)
    {
        static_cast<PortalShortcuts*>(self)->requestMade(reply);
        return 0;
    }
    static int responded(sd_bus_message* message, void* self, sd_bus_error*);
    static int activated(sd_bus_message* message, void* self, sd_bus_error*)
    {
        static_cast<PortalShortcuts*>(self)->shortcutSignal(message, true);
        return 0;
    }
    static int deactivated(sd_bus_message* message, void* self, sd_bus_error*)
    {
        static_cast<PortalShortcuts*>(self)->shortcutSignal(message, false);
        return 0;
    }
};

// alive is shared with every lambda queued for later, so those lambdas can still tell after this
// object is gone that they must do nothing.
PortalShortcuts::PortalShortcuts(Listener onShortcut, Answer onAnswer, Unavailable whenUnavailable)
    : listener(std::move(onShortcut)), answer(std::move(onAnswer)), onUnavailable(std::move(whenUnavailable)),
      alive(std::make_shared<bool>(true))
{
}

// The flag falls first, so lambdas already queued and the descriptor callback stay silent. Closing
// the session only sends a message; the members are destroyed afterwards.
PortalShortcuts::~PortalShortcuts()
{
    *alive = false;
    stopWatching();
    closeSession();
}

// wanted is kept for the BindShortcuts call and later filters the portal's results.
bool PortalShortcuts::request(std::vector<Shortcut> shortcuts)
{
    wanted = std::move(shortcuts);
    address = sdbus::busAddress(sdbus::Which::session);
    connection = std::make_unique<Connection>();
    connection->bus = sdbus::startConnecting(address);
    // No bus means no watch, no timer and no callback will ever follow, which is why the function
    // returns false here.
    if (connection->bus == nullptr)
    {
        connection.reset();
        return false;
    }
    stage = Stage::connecting;
    // The deadline is checked by tick only while the stage is still connecting.
    handshakeDeadlineMs = juce::Time::getMillisecondCounterHiRes() + sdbus::handshakeTimeoutMs;
    watchConnection();
    return true;
}

void PortalShortcuts::connected()
{
    // Reading the interface's version property checks that the portal offers GlobalShortcuts at
    // all. If it does not, the reply is an error and the chain gives up.
    auto call = portalCall(connection->bus.get(), portalPath, "org.freedesktop.DBus.Properties", "Get");
    stage = Stage::findingPortal;
    if (call == nullptr || sd_bus_message_append(call.get(), "ss", shortcutsInterface, "version") < 0
        || ! callAsync(connection->bus.get(), connection->pending, call.get(), &Callbacks::versionRead, this))
        giveUp();
}

void PortalShortcuts::versionRead(sd_bus_message* reply)
{
    std::uint32_t version = 0;
    // The property arrives as a variant holding a u; an error, another type or version 0 means
    // unavailable.
    if (sd_bus_message_is_method_error(reply, nullptr) || sd_bus_message_read(reply, "v", "u", &version) < 0
        || version < 1)
        return giveUp();
    askOwner();
}

void PortalShortcuts::askOwner()
{
    // GetNameOwner turns the portal's well-known name into the unique name that signals carry as
    // their sender.
    auto call = sdbus::newMethodCall(connection->bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "GetNameOwner");
    stage = Stage::findingOwner;
    if (call == nullptr || sd_bus_message_append(call.get(), "s", portalName) < 0
        || ! callAsync(connection->bus.get(), connection->pending, call.get(), &Callbacks::ownerRead, this))
        giveUp();
}

void PortalShortcuts::ownerRead(sd_bus_message* reply)
{
    const char* owner = nullptr;
    if (sd_bus_message_is_method_error(reply, nullptr) || sd_bus_message_read(reply, "s", &owner) < 0
        || owner == nullptr || *owner == '\0')
        return giveUp();
    portalOwner = owner;
    // Subscribing must come first: the Response to CreateSession could otherwise arrive before any
    // match is in place to catch it.
    subscribe();
    createSession();
}

void PortalShortcuts::subscribe()
{
    // Only the portal's own signals count: any program on the bus could send one that looks
    // alike. The bus takes the subscriptions before the calls sent after them.
    sd_bus* bus = connection->bus.get();
    sd_bus_slot* response = nullptr;
    sd_bus_slot* pressed = nullptr;
    sd_bus_slot* released = nullptr;
    // Response is matched on any path, because request paths differ per call. A match that fails
    // to register leaves its slot null.
    sd_bus_match_signal_async(bus, &response, portalOwner.c_str(), nullptr, requestInterface, "Response",
                              &Callbacks::responded, nullptr, this);
    sd_bus_match_signal_async(bus, &pressed, portalOwner.c_str(), portalPath, shortcutsInterface, "Activated",
                              &Callbacks::activated, nullptr, this);
    sd_bus_match_signal_async(bus, &released, portalOwner.c_str(), portalPath, shortcutsInterface, "Deactivated",
                              &Callbacks::deactivated, nullptr, this);
    connection->response.reset(response);
    connection->activated.reset(pressed);
    connection->deactivated.reset(released);
}

void PortalShortcuts::createSession()
{
    auto call = portalCall(connection->bus.get(), portalPath, shortcutsInterface, "CreateSession");
    stage = Stage::creatingSession;
    // If any subscription failed, the chain gives up instead of waiting for a Response it could
    // never see. Fresh tokens name the request path and the session path.
    if (connection->response == nullptr || connection->activated == nullptr || connection->deactivated == nullptr
        || call == nullptr || sd_bus_message_open_container(call.get(), 'a', "{sv}") < 0
        || appendTokenOption(call.get(), "handle_token", newToken()) < 0
        || appendTokenOption(call.get(), "session_handle_token", newToken()) < 0
        || sd_bus_message_close_container(call.get()) < 0
        || ! callAsync(connection->bus.get(), connection->pending, call.get(), &Callbacks::requestMade, this))
        giveUp();
}

void PortalShortcuts::bindShortcuts()
{
    auto call = portalCall(connection->bus.get(), portalPath, shortcutsInterface, "BindShortcuts");
    // r starts at -1 when no call was built, so every following append is skipped. The arguments
    // are the session path, the shortcut array, an empty parent-window string and the options.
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
    // From here on the portal is known to answer, so failures give an empty answer rather than
    // Unavailable.
    stage = Stage::binding;
    if (r < 0 || ! callAsync(connection->bus.get(), connection->pending, call.get(), &Callbacks::requestMade, this))
        finish({});
}

// The portal took a request (the session or the binding): its Response comes later, on the
// path it answered with.
void PortalShortcuts::requestMade(sd_bus_message* reply)
{
    // A reply that arrives in a stage other than creatingSession or binding is ignored.
    // requestPath records the path on which the matching Response will come.
    const auto path = replyPath(reply);
    if (stage == Stage::creatingSession)
    {
        if (path.empty())
            return giveUp();
        stage = Stage::sessionPending;
    }
    else if (stage != Stage::binding)
        return;
    else if (path.empty())
        return finish({});
    requestPath = path;
}

int PortalShortcuts::Callbacks::responded(sd_bus_message* message, void* self, sd_bus_error*)
{
    auto& shortcuts = *static_cast<PortalShortcuts*>(self);
    const char* path = sd_bus_message_get_path(message);
    // The portal's Response signals for other requests share its sender, so only the path of the
    // awaited request is accepted.
    if (path == nullptr || shortcuts.requestPath.empty() || shortcuts.requestPath != path)
        return 0;
    // Cleared first, so a second Response on the same path is ignored.
    shortcuts.requestPath.clear();
    if (shortcuts.stage == Stage::sessionPending)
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
    bindShortcuts();
}

void PortalShortcuts::shortcutsBound(sd_bus_message* message)
{
    const auto response = readResponse(message);
    // Keeps the bound entries whose id was asked for. For example, if the app asked for a and b
    // and the portal bound b and c, only b is granted; an id listed twice in wanted adds its entry
    // twice.
    std::vector<Granted> granted;
    if (response.succeeded)
        for (const auto& bound : response.shortcuts)
            for (const auto& asked : wanted)
                if (asked.id == bound.id)
                    granted.push_back(bound);
    finish(granted);
}

// What is handed to the owner goes through the message queue: the owner may delete this object
// in its callback, which must not happen while the bus is dispatching.
void PortalShortcuts::finish(const std::vector<Granted>& granted)
{
    stage = Stage::answered;
    // Captures alive, the callback and the list by value, so the lambda never touches this object.
    juce::MessageManager::callAsync([stillAlive = alive, call = answer, granted] {
        if (*stillAlive && call)
            call(granted);
    });
}

void PortalShortcuts::giveUp()
{
    // dispatchPending sees this stage after processing and tears the connection down.
    stage = Stage::unavailable;
    juce::MessageManager::callAsync([stillAlive = alive, call = onUnavailable] {
        if (*stillAlive && call)
            call();
    });
}

void PortalShortcuts::shortcutSignal(sd_bus_message* message, bool active)
{
    const char* session = nullptr;
    const char* id = nullptr;
    // The signal starts with the session path and the shortcut id; later arguments are not read.
    // Signals arriving before the session exists, or for another session, are dropped.
    if (sessionPath.empty() || sd_bus_message_read(message, "os", &session, &id) < 0 || session == nullptr
        || id == nullptr || sessionPath != session)
        return;
    juce::MessageManager::callAsync([stillAlive = alive, call = listener, shortcut = std::string(id), active] {
        if (*stillAlive && call)
            call(shortcut, active);
    });
}

void PortalShortcuts::closeSession()
{
    // Needs a session and a ready bus. No reply is expected, so nothing is left waiting when the
    // object goes away.
    if (connection == nullptr || sessionPath.empty() || sd_bus_is_ready(connection->bus.get()) <= 0)
        return;
    auto call = portalCall(connection->bus.get(), sessionPath.c_str(), "org.freedesktop.portal.Session", "Close");
    // On a connection that runs, a message is written as it is sent; nothing waits for it.
    if (call != nullptr && sd_bus_message_set_expect_reply(call.get(), 0) >= 0)
        sd_bus_send(connection->bus.get(), call.get(), nullptr);
}

void PortalShortcuts::watchConnection()
{
    descriptor = sd_bus_get_fd(connection->bus.get());
    if (descriptor >= 0)
        juce::LinuxEventLoop::registerFdCallback(descriptor, [this, stillAlive = alive](int) {
            if (*stillAlive)
                dispatchPending();
        });
    // The deadlines, and what was read from the descriptor before it was dispatched.
    pump = std::make_unique<Pump>([this] { tick(); });
    pump->startTimer(pumpIntervalMs);
}

void PortalShortcuts::stopWatching()
{
    if (pump != nullptr)
        pump->stopTimer(); // this may be its own tick
    if (descriptor >= 0)
        juce::LinuxEventLoop::unregisterFdCallback(descriptor);
    // With the descriptor at -1, a second call no longer touches the event loop.
    descriptor = -1;
}

void PortalShortcuts::dispatchPending()
{
    if (connection == nullptr)
        return;
    sd_bus* bus = connection->bus.get();
    int result = 0;
    // sd_bus_process returns a positive value while it still dispatched something, so the loop
    // drains every queued message. Each of these may run a callback that moves the stage on.
    while ((result = sd_bus_process(bus, nullptr)) > 0)
    {
    }
    if (result >= 0 && sd_bus_is_open(bus) > 0)
    {
        // The handshake completed during processing, so the chain starts now.
        if (stage == Stage::connecting && sd_bus_is_ready(bus) > 0)
            connected();
        if (stage != Stage::unavailable)
            return;
    }
    // The bus went away, or the portal is not there: no shortcut can come any more.
    if (stage == Stage::connecting || stage == Stage::findingPortal || stage == Stage::findingOwner
        || stage == Stage::creatingSession)
        giveUp();
    else if (stage == Stage::sessionPending || stage == Stage::binding)
        finish({});
    stopWatching();
    // Done outside sd_bus_process, so no bus callback is running while the connection is
    // destroyed.
    connection.reset();
}

void PortalShortcuts::tick()
{
    // Applies only while the handshake is still unfinished past its deadline.
    if (stage == Stage::connecting && juce::Time::getMillisecondCounterHiRes() > handshakeDeadlineMs
        && sd_bus_is_ready(connection->bus.get()) <= 0)
    {
        // A bus that takes the connection and then says nothing.
        sdbus::noteSilentBus(address);
        giveUp();
        stopWatching();
        connection.reset();
        return;
    }
    dispatchPending();
    // Once answered, the descriptor alone is enough for the signals, and the per-call timeouts no
    // longer matter.
    if (stage == Stage::answered)
        pump->stopTimer(); // only the portal's signals are left to come, and the descriptor shows them
}
} // namespace wendloft::platform
