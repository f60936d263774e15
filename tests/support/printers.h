#pragma once

// How GoogleTest prints the program's small value types in a failure message.

#include "common/rgb.h"

#include <ostream>

namespace tozelka {

inline void PrintTo(const Rgb& c, std::ostream* os)
{
    *os << '(' << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ')';
}

} // namespace tozelka
