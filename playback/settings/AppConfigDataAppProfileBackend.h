// Exchanges every item of a CAppConfigData with the application's profile: the profile file
// that a derived backend points it at for the length of one exchange (SetProfile). Sections
// and keys as in CAppConfigData; integers as decimal texts, Mp3Gapless as "true" or "false".
// Loading: an item the profile lacks, or whose text is not a whole number in range, takes its
// default; Mp3Gapless is true only for the exact text "true"; a DecodeMode other than 0 or 1
// takes its default, so the rate, the DoP markers and the words never disagree. Saving writes
// all sixteen items, then removes "VenderId" and "ProductId" from [Config].
//
// Threads: the user-interface thread only; nothing else may use the profile meanwhile.
#pragma once

#include "platform/ProfileFile.h"
#include "playback/settings/AppConfigDataAppProfileBackendBase.h"

class CAppConfigDataAppProfileBackend : public CAppConfigDataAppProfileBackendBase {
public:
    // False without a profile, or when config is not a CAppConfigData (nothing changes then).
    bool Exchange(CAppConfigDataBase* config, bool save) override;

protected:
    // The profile the profile functions use; null for none. Not owned.
    void SetProfile(CProfileFile* profile) { m_profile = profile; }

    int GetProfileInt(const char16_t* section, const char16_t* key, int defaultValue) const;
    CString GetProfileString(const char16_t* section, const char16_t* key,
                             const CString& defaultValue) const;
    void WriteProfileInt(const char16_t* section, const char16_t* key, int value);
    // A null value removes the key.
    void WriteProfileString(const char16_t* section, const char16_t* key, const char16_t* value);

private:
    CProfileFile* m_profile = nullptr;
};
