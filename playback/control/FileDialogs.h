// The file dialogs and message questions the player commands show, behind one small seam: the
// Qt dialogs in the program, a scripted backend in tests.
//
// Threads: the user-interface thread only; each call blocks until the user has answered.
#pragma once

#include "platform/String.h"

#include <cstdint>
#include <vector>

// Dialog flags, with the meanings of the common file dialog's.
inline constexpr uint32_t OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr uint32_t OFN_HIDEREADONLY = 0x00000004;
inline constexpr uint32_t OFN_NOCHANGEDIR = 0x00000008;
inline constexpr uint32_t OFN_ALLOWMULTISELECT = 0x00000200;
inline constexpr uint32_t OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr uint32_t OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr uint32_t OFN_NOTESTFILECREATE = 0x00010000;

// Message-question buttons and answers.
inline constexpr uint32_t MB_OK = 0x00000000;
inline constexpr uint32_t MB_YESNO = 0x00000004;
inline constexpr uint32_t MB_ICONQUESTION = 0x00000020;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

struct FileDialogRequest {
    enum class Kind { OpenMany, OpenOne, Save };
    Kind kind = Kind::OpenOne;
    CString title;
    // Pairs of label and patterns, each followed by '|', ended by an extra '|' (may be absent):
    // "playlist|*.ppl|", "All Music File|*.wav;*.mp3;|WAVE File|*.wav;||".
    CString filter;
    CString defaultExtension; // without the dot; empty for none
    CString initialName;      // the file name (or path) the dialog starts with; empty for none
    uint32_t flags = 0;       // OFN_*
};

class IFileDialogs {
public:
    virtual ~IFileDialogs() = default;
    // Shows the dialog. True on OK, with the chosen files as full paths in the dialog's order
    // (exactly one for OpenOne and Save); false when cancelled, chosen then empty.
    virtual bool ShowFileDialog(const FileDialogRequest& request, std::vector<CString>* chosen) = 0;
    // Asks the user; the answer (IDYES, IDNO, ...).
    virtual int AskQuestion(const CString& text, uint32_t type) = 0;
};
