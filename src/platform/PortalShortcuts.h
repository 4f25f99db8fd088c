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
// before it binds them, so what it granted arrives later. Nothing here waits for the bus: the
// connection, its handshake and every call go on as the connection has data, read on the message
// thread, and each step has a deadline of a couple of seconds. Message thread only.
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
    // Called once, on the message thread, instead of the answer: the session bus has no portal
    // that offers global shortcuts, refused at once, or did not answer within a couple of
    // seconds. Nothing was bound.
    using Unavailable = std::function<void()>;

    PortalShortcuts(Listener onShortcut, Answer onAnswer, Unavailable onUnavailable);
    ~PortalShortcuts(); // ends the portal session and leaves the bus, without waiting
    PortalShortcuts(const PortalShortcuts&) = delete;
    PortalShortcuts& operator=(const PortalShortcuts&) = delete;

    // Starts asking the portal to bind the shortcuts and returns at once: the answer, or that
    // there is no portal, comes later. False, with nothing to come, when the session bus cannot
    // be reached at all (no bus, nothing listening, or a bus left alone since it kept silent).
    bool request(std::vector<Shortcut> shortcuts);

private:
    struct Connection;
    struct Pump;
    enum class Stage
    {
        idle,
        connecting,     // the bus's handshake
        findingPortal,  // the portal's version of the interface
        findingOwner,   // who holds the portal's name
        creatingSession, // until the portal took the request
        sessionPending,  // the session's Response awaited
        binding,
        answered,
        unavailable
    };

    struct Callbacks; // what the bus calls for the portal's answers and signals

    void connected();
    void askOwner();
    void subscribe();
    void createSession();
    void bindShortcuts();
    void versionRead(sd_bus_message* reply);
    void ownerRead(sd_bus_message* reply);
    void requestMade(sd_bus_message* reply);
    void sessionCreated(sd_bus_message* message);
    void shortcutsBound(sd_bus_message* message);
    void shortcutSignal(sd_bus_message* message, bool active);
    void finish(const std::vector<Granted>& granted);
    void giveUp();
    void closeSession();
    void watchConnection();
    void stopWatching();
    void dispatchPending();
    void tick();

    Listener listener;
    Answer answer;
    Unavailable onUnavailable;
    std::unique_ptr<Connection> connection;
    std::unique_ptr<Pump> pump;
    std::string address;      // the session bus's address
    double handshakeDeadlineMs = 0.0;
    std::vector<Shortcut> wanted;
    std::string portalOwner;  // the unique bus name of the portal: only its signals count
    std::string requestPath;  // the request whose Response is awaited
    std::string sessionPath;  // the session, once the portal made it
    Stage stage = Stage::idle;
    int descriptor = -1;
    std::shared_ptr<bool> alive;
};
} // namespace wendloft::platform
