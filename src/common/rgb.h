#pragma once

#include <cstdint>

namespace tozelka {

// A colour as the drawing code and the file formats see it: three 0..255 components, packed as
// red + 256 * green + 65536 * blue where a single number is needed.
struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    constexpr std::int32_t packed() const { return r + 256 * g + 65536 * b; }
    static constexpr Rgb fromPacked(std::int32_t v)
    {
        return Rgb{std::uint8_t(v & 0xff), std::uint8_t((v >> 8) & 0xff), std::uint8_t((v >> 16) & 0xff)};
    }
    friend constexpr bool operator==(Rgb, Rgb) = default;
};

inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kWhite{255, 255, 255};

} // namespace tozelka
