#pragma once

#include "model/Tape.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace wendloft
{
// The Session's current tape with its generation: each tape put in place gets the next number,
// and no number comes twice. A tape's address cannot tell it from a later one that happens to
// be made where a freed tape lay; its generation can.
class CurrentTape
{
public:
    CurrentTape& operator=(std::shared_ptr<TapeState> next)
    {
        tape = std::move(next);
        ++number;
        return *this;
    }

    TapeState& operator*() const { return *tape; }
    TapeState* operator->() const { return tape.get(); }
    operator std::shared_ptr<const TapeState>() const { return tape; }
    uint64_t generation() const { return number; }

private:
    std::shared_ptr<TapeState> tape = std::make_shared<TapeState>();
    uint64_t number = 1;
};
} // namespace wendloft
