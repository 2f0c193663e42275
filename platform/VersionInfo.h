// The program's version block.
#pragma once

namespace version_info {
// Fixed version details, known at compile time. The dotted strings and the numbers in kVersion
// state the same version independently, so a change of version has to be made in each of them.
inline constexpr const char* kCompanyName = "Ostrand Corporation";
inline constexpr const char* kProductName = "Velmora Audio Player";
inline constexpr const char* kFileDescription = "Velmora Audio Player";
inline constexpr const char* kFileVersion = "1.4.0.0";
inline constexpr const char* kProductVersion = "1.4.0.0";
inline constexpr const char* kInternalName = "VelmoraAudioPlayer.exe";
inline constexpr const char* kOriginalFilename = "VelmoraAudioPlayer.exe";
inline constexpr const char* kLegalCopyright = "Copyright (C) 2025 Ostrand Corporation";
inline constexpr unsigned kVersion[4] = {1, 4, 0, 0};
} // namespace version_info
