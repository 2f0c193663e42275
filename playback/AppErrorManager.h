// The application's error sink.
#pragma once

class IAppErrorManager {
public:
    virtual ~IAppErrorManager() = default;
    // Any thread: copies the text and hands it to the user-interface thread, which shows it in
    // the error window; never waits for that thread. True when the text was taken.
    virtual bool ReportError(const char16_t* text) = 0;
};
