#pragma once

#include <string>

namespace wendloft::test
{
// A name server that never answers, for one name: while an object lives, every look-up of
// `host` (through getaddrinfo, on whatever thread) hangs until the object goes, as a look-up
// on a network whose name server is silent does, or until `giveUpMs` have passed, when it
// fails as such a look-up finally does. Every other name is looked up as usual.
class StalledLookup
{
public:
    static constexpr const char* host = "stalled-lookup.test";
    static constexpr int giveUpMs = 4000;

    StalledLookup();
    ~StalledLookup(); // lets every look-up still hanging fail at once
    StalledLookup(const StalledLookup&) = delete;
    StalledLookup& operator=(const StalledLookup&) = delete;

    // Waits (up to `ms`) until a look-up of the name hangs.
    bool waitUntilHanging(int ms) const;
    // How many look-ups of the name hang now.
    int hanging() const;
    // How many look-ups of the name gave up after `giveUpMs`.
    int gaveUp() const;
};
} // namespace wendloft::test
