#pragma once
// The playback thread's messages, posted to its queue by the controller, the view, the output
// engine and the thread itself.

#include "platform/ThreadMessage.h"

inline constexpr uint32_t WM_APP_PLAY = 0x8067;            // entry index; bit 0 user, bit 1 restart
inline constexpr uint32_t WM_APP_SEEK = 0x8068;            // whole seconds
inline constexpr uint32_t WM_APP_UPDATE_POSITION = 0x8069; // 0, 0
inline constexpr uint32_t WM_APP_STOP = 0x806A;            // 1 from the user; lParam 1 at shut-down
inline constexpr uint32_t WM_APP_PAUSE = 0x806B;           // 1
inline constexpr uint32_t WM_APP_PREV = 0x806C;            // 1 from the user, 0 from the thread
inline constexpr uint32_t WM_APP_NEXT = 0x806D;            // as WM_APP_PREV
inline constexpr uint32_t WM_APP_TRACK_END = 0x8075;       // restart; ran out
inline constexpr uint32_t WM_APP_SETTINGS_CHANGED = 0x8076; // 0, 0
inline constexpr uint32_t WM_APP_SHUFFLE = 0x8077;          // 1 on, 0 off
inline constexpr uint32_t WM_APP_REPEAT = 0x8078;           // repeat mode 0, 1 or 2
inline constexpr uint32_t WM_APP_PLAYLIST_CHANGED = 0x8079; // 0, 0
inline constexpr uint32_t DBT_DEVNODES_CHANGED = 7;         // the only device event acted on
