#pragma once

// The desktop portal on the test bus with its global shortcuts, as a Wayland desktop offers
// them: it makes sessions, binds what it is told to bind (or declines, as a user may), and
// sends a shortcut's press and release when the test asks.

#include "FakeBusService.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace wendloft::test
{
class FakeShortcutsPortal
{
public:
    struct Asked
    {
        std::string id, description, preferredTrigger;
    };

    // version 0: a portal without global shortcuts (the property is not there).
    // grant: the trigger description the desktop answers with, by shortcut id; ids not in it
    // are not bound. declined: the user closes the desktop's dialog (response 1).
    struct Behaviour
    {
        unsigned version = 1;
        std::map<std::string, std::string> grant;
        bool declined = false;
    };

    FakeShortcutsPortal(const std::string& busAddress, Behaviour behaviour);

    bool isServing() const { return service != nullptr && service->isServing(); }
    // What the last BindShortcuts asked for.
    std::vector<Asked> asked() const;
    // The session handle made last, and whether a client closed it.
    std::string session() const;
    bool sessionClosed() const;
    // Sends Activated or Deactivated for a shortcut of the last session (or of `sessionPath`).
    void press(const std::string& id, bool active, const std::string& sessionPath = {});

private:
    int answer(sd_bus_message* call);
    int createSession(sd_bus_message* call);
    int bindShortcuts(sd_bus_message* call);

    mutable std::mutex lock;
    Behaviour behaviour;
    std::vector<Asked> lastAsked;
    std::string sessionPath;
    bool closed = false;
    std::unique_ptr<FakeBusService> service;
};
} // namespace wendloft::test
