// The texts of the engine's failures, from the program's string tables, and the way to the
// application's error sink. Any thread.
#pragma once

#include "platform/String.h"

class IAppErrorManager;

// The text of a host error code; for the file errors (ERR_CANNOT_OPEN to ERR_FILE_TOO_LARGE)
// the path follows on a second line. Empty for 0 and ERR_END_OF_DATA; any code without a text
// of its own gives "Unknown error" with its eight lower-case hexadecimal digits.
CString GetErrorText(int code, const CString& path);
// "No output device has been selected."
CString GetNoDeviceText();
// "Non playable file." with DSD or PCM and the rate (truncated to whole hertz; a rate that is
// not a number gives 0, one beyond the integer range the range's end), then the path on a
// second line.
CString GetNotPlayableText(const CString& path, bool isDsd, double sampleRate);

// The application's error sink, or null before the application registered one (or after it
// took it away). Any thread; the sink itself must outlive every caller that got it.
IAppErrorManager* GetErrorManager();
void SetErrorManager(IAppErrorManager* manager);
