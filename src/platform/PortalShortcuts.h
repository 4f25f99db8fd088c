#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct sd_bus_message;

namespace wendloft::platform
{
// System-wide keys through the desktop's global shortcuts portal
// (org.freedesktop.portal.GlobalShortcuts on the session bus): how a Wayland desktop lets a
// program have keys that work while another program is in front. The desktop may ask the user
// before it binds them, so what it granted arrives later. The portal's signals are read on the
// message thread when the connection has data. Message thread only.
class PortalShortcuts
{
public:
    struct Shortcut
    {
        std::string id;
        std::string description;      // what the desktop shows the user
        std::string preferredTrigger; // written the desktop way, e.g. "CTRL+ALT+SHIFT+r"
    };

    struct Granted
    {
        std::string id;
        std::string trigger; // how the desktop says to press it; may be empty
    };

    // Called on the message thread with a shortcut's id: active true when it is pressed, false
    // when it is let go.
    using Listener = std::function<void(const std::string& id, bool active)>;
    // Called once, on the message thread, with the shortcuts the desktop bound: none when the
    // user declined or the portal failed on the way.
    using Answer = std::function<void(const std::vector<Granted>& granted)>;

    PortalShortcuts(Listener onShortcut, Answer onAnswer);
    ~PortalShortcuts(); // ends the portal session and leaves the bus
    PortalShortcuts(const PortalShortcuts&) = delete;
    PortalShortcuts& operator=(const PortalShortcuts&) = delete;

    // Opens a session with the portal and asks it to bind the shortcuts. False, with nothing
    // asked and no answer to come, when the session bus has no portal that offers global
    // shortcuts or the portal refused at once; waits at most a couple of seconds for it (the
    // bus may first have to start the portal).
    bool request(std::vector<Shortcut> shortcuts);

private:
    struct Connection;
    enum class Stage
    {
        idle,
        creatingSession,
        binding,
        answered
    };

    struct Signals; // what the bus calls for the portal's signals

    bool connect();
    bool subscribe();
    bool createSession();
    bool bindShortcuts();
    void sessionCreated(sd_bus_message* message);
    void shortcutsBound(sd_bus_message* message);
    void shortcutSignal(sd_bus_message* message, bool active);
    void finish(const std::vector<Granted>& granted);
    void closeSession();
    void watchConnection();
    void dispatchPending();

    Listener listener;
    Answer answer;
    std::unique_ptr<Connection> connection;
    std::vector<Shortcut> wanted;
    std::string portalOwner;  // the unique bus name of the portal: only its signals count
    std::string requestPath;  // the request whose Response is awaited
    std::string sessionPath;  // the session, once the portal made it
    Stage stage = Stage::idle;
    int descriptor = -1;
    std::shared_ptr<bool> alive;
};
} // namespace wendloft::platform
