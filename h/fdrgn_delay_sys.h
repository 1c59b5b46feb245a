#pragma once
// Delay conversion for the timing libraries.
#include <cstdint>

inline constexpr std::int32_t FDRGN_ILLEGAL_DELAY_PS = -2147483647;

inline float fdrgn_delay_ps_to_seconds(std::int32_t delay_ps) {
    if (delay_ps == FDRGN_ILLEGAL_DELAY_PS) return -3e38f;
    return static_cast<float>(delay_ps) * 1e-12f;
}
