#pragma once
// A thread message as it sits in a thread's queue: the number and its two parameters.

#include <cstdint>

using WPARAM = uintptr_t;
using LPARAM = intptr_t;

inline constexpr uint32_t WM_QUIT = 0x0012;
inline constexpr uint32_t WM_DEVICECHANGE = 0x0219;
inline constexpr uint32_t WM_APP = 0x8000;

struct ThreadMessage {
    uint32_t message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};
