/*
 * Plays the desktop portal's GlobalShortcuts side for one client at a time. The service is
 * registered with subtree set, so calls to the request and session objects below the portal path
 * also reach answer, which dispatches Properties.Get for the version, CreateSession, BindShortcuts
 * and Session.Close. Each request method replies with a request path and then emits that request's
 * Response signal on the same connection. The state the test reads (last session, closed flag,
 * last asked shortcuts) is kept under lock, since answer runs on the service thread.
 */
#include "FakeShortcutsPortal.h"

#include <algorithm>
#include <cstdint>

namespace wendloft::test
{
namespace
{
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* shortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";

// The caller's part of a request or session path: its unique name without the colon, with
// underscores for the dots.
std::string senderPart(sd_bus_message* call)
{
    // A sender of ':1.42' becomes '1_42'; a message with no sender gives an empty part.
    const char* sender = sd_bus_message_get_sender(call);
    std::string part = sender != nullptr ? sender : "";
    if (! part.empty() && part[0] == ':')
        part.erase(0, 1);
    std::replace(part.begin(), part.end(), '.', '_');
    return part;
}

// Reads a vardict, keeping the values that are strings.
std::map<std::string, std::string> readStrings(sd_bus_message* message)
{
    std::map<std::string, std::string> strings;
    if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0)
        return strings;
    // Each entry is entered, its key read, and its variant either read as a string or skipped, so
    // the cursor reaches the next entry whatever the value's type.
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0)
    {
        const char* key = nullptr;
        const char* contents = nullptr;
        sd_bus_message_read(message, "s", &key);
        // Gives the variant's contents signature, which tells string values from all others.
        sd_bus_message_peek_type(message, nullptr, &contents);
        const char* value = nullptr;
        if (key != nullptr && contents != nullptr && std::string(contents) == "s"
            && sd_bus_message_read(message, "v", "s", &value) >= 0 && value != nullptr)
            strings[key] = value;
        else
            sd_bus_message_skip(message, "v");
        sd_bus_message_exit_container(message);
    }
    sd_bus_message_exit_container(message);
    return strings;
}

// The Response's first argument is the code (0 granted, 1 declined by the user, as the header's
// Behaviour says); the caller appends the results dictionary after it.
sd_bus_message* newResponse(sd_bus* bus, const std::string& requestPath, std::uint32_t code)
{
    sd_bus_message* signal = nullptr;
    if (sd_bus_message_new_signal(bus, &signal, requestPath.c_str(), "org.freedesktop.portal.Request", "Response") < 0)
        return nullptr;
    sd_bus_message_append(signal, "u", code);
    return signal;
}

void send(sd_bus* bus, sd_bus_message* signal)
{
    sd_bus_send(bus, signal, nullptr);
    sd_bus_message_unref(signal);
}
} // namespace

FakeShortcutsPortal::FakeShortcutsPortal(const std::string& busAddress, Behaviour portalBehaviour)
    : behaviour(std::move(portalBehaviour))
{
    service = std::make_unique<FakeBusService>(
        busAddress, "org.freedesktop.portal.Desktop", portalPath, [this](sd_bus_message* call) { return answer(call); },
        true);
}

std::vector<FakeShortcutsPortal::Asked> FakeShortcutsPortal::asked() const
{
    const std::scoped_lock guard(lock);
    return lastAsked;
}

std::string FakeShortcutsPortal::session() const
{
    const std::scoped_lock guard(lock);
    return sessionPath;
}

bool FakeShortcutsPortal::sessionClosed() const
{
    const std::scoped_lock guard(lock);
    return closed;
}

void FakeShortcutsPortal::press(const std::string& id, bool active, const std::string& otherSession)
{
    // The session path is read now, on the test's thread; the signal itself goes out later on the
    // service thread through post, the thread that drives the connection.
    const std::string target = otherSession.empty() ? session() : otherSession;
    service->post([target, id, active](sd_bus* bus) {
        // Activated and Deactivated carry the session, the shortcut id, a fixed timestamp of 1000
        // and an empty options dictionary (count 0).
        sd_bus_emit_signal(bus, portalPath, shortcutsInterface, active ? "Activated" : "Deactivated", "osta{sv}",
                           target.c_str(), id.c_str(), static_cast<std::uint64_t>(1000), 0);
    });
}

int FakeShortcutsPortal::answer(sd_bus_message* call)
{
    if (sd_bus_message_is_method_call(call, "org.freedesktop.DBus.Properties", "Get"))
    {
        const char* interface = nullptr;
        const char* property = nullptr;
        // With version 0, or for any other interface or property, returning 0 lets the bus answer
        // with its error, so the property looks absent.
        if (behaviour.version == 0 || sd_bus_message_read(call, "ss", &interface, &property) < 0
            || std::string(interface) != shortcutsInterface || std::string(property) != "version")
            return 0;
        return sd_bus_reply_method_return(call, "v", "u", static_cast<std::uint32_t>(behaviour.version)) >= 0 ? 1 : 0;
    }
    if (sd_bus_message_is_method_call(call, shortcutsInterface, "CreateSession") && behaviour.version > 0)
        return createSession(call);
    if (sd_bus_message_is_method_call(call, shortcutsInterface, "BindShortcuts") && behaviour.version > 0)
        return bindShortcuts(call);
    if (sd_bus_message_is_method_call(call, "org.freedesktop.portal.Session", "Close"))
    {
        const std::scoped_lock guard(lock);
        // A Close for any other path leaves closed as it was; once set, it stays set until the
        // next CreateSession.
        closed = closed || sessionPath == sd_bus_message_get_path(call);
        sd_bus_reply_method_return(call, "");
        return 1;
    }
    return 0;
}

int FakeShortcutsPortal::createSession(sd_bus_message* call)
{
    auto options = readStrings(call);
    const std::string who = senderPart(call);
    // Paths follow the portal's scheme: with sender ':1.7' and handle_token 't1' the request is
    // /org/freedesktop/portal/desktop/request/1_7/t1. A missing token leaves the last part empty.
    const std::string request = std::string(portalPath) + "/request/" + who + "/" + options["handle_token"];
    const std::string made = std::string(portalPath) + "/session/" + who + "/" + options["session_handle_token"];
    {
        const std::scoped_lock guard(lock);
        sessionPath = made;
        closed = false;
    }
    sd_bus* bus = sd_bus_message_get_bus(call);
    // The method reply is sent before the Response, so the client has the request path before the
    // signal arrives.
    sd_bus_reply_method_return(call, "o", request.c_str());
    if (sd_bus_message* response = newResponse(bus, request, 0))
    {
        sd_bus_message_append(response, "a{sv}", 1, "session_handle", "s", made.c_str());
        send(bus, response);
    }
    return 1;
}

int FakeShortcutsPortal::bindShortcuts(sd_bus_message* call)
{
    const char* session = nullptr;
    std::vector<Asked> shortcuts;
    // Read in BindShortcuts' argument order: session, the array of (id, options), parent window,
    // options.
    sd_bus_message_read(call, "o", &session);
    sd_bus_message_enter_container(call, 'a', "(sa{sv})");
    while (sd_bus_message_enter_container(call, 'r', "sa{sv}") > 0)
    {
        const char* id = nullptr;
        sd_bus_message_read(call, "s", &id);
        auto options = readStrings(call);
        // A shortcut without description or preferred_trigger gets empty strings, because
        // operator[] inserts them.
        shortcuts.push_back({ id != nullptr ? id : "", options["description"], options["preferred_trigger"] });
        sd_bus_message_exit_container(call);
    }
    sd_bus_message_exit_container(call);
    const char* parent = nullptr;
    sd_bus_message_read(call, "s", &parent);
    auto options = readStrings(call);
    const std::string request = std::string(portalPath) + "/request/" + senderPart(call) + "/" + options["handle_token"];
    {
        const std::scoped_lock guard(lock);
        lastAsked = shortcuts;
    }

    sd_bus* bus = sd_bus_message_get_bus(call);
    sd_bus_reply_method_return(call, "o", request.c_str());
    // Declined sends code 1 with an empty results dictionary; otherwise code 0 with a shortcuts
    // list.
    sd_bus_message* response = newResponse(bus, request, behaviour.declined ? 1 : 0);
    if (response == nullptr)
        return 1;
    sd_bus_message_open_container(response, 'a', "{sv}");
    if (! behaviour.declined)
    {
        sd_bus_message_open_container(response, 'e', "sv");
        sd_bus_message_append(response, "s", "shortcuts");
        sd_bus_message_open_container(response, 'v', "a(sa{sv})");
        sd_bus_message_open_container(response, 'a', "(sa{sv})");
        for (const auto& shortcut : shortcuts)
        {
            // Only ids found in grant are listed, with the grant's text as trigger_description; an
            // id granted with empty text is still listed.
            const auto granted = behaviour.grant.find(shortcut.id);
            if (granted == behaviour.grant.end())
                continue;
            sd_bus_message_append(response, "(sa{sv})", shortcut.id.c_str(), 2, "description", "s",
                                  shortcut.description.c_str(), "trigger_description", "s", granted->second.c_str());
        }
        sd_bus_message_close_container(response);
        sd_bus_message_close_container(response);
        sd_bus_message_close_container(response);
    }
    sd_bus_message_close_container(response);
    send(bus, response);
    return 1;
}
} // namespace wendloft::test
