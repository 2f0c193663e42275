/*
 * Resolves a string id to text by choosing one compiled-in table and searching it. The language is
 * asked for again on each lookup: a non-empty override, read under g_lock, wins over the locale's
 * language. Load goes through LoadString, so both see the same table and differ only in how a
 * missing id shows.
 */
#include "platform/StringTable.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

namespace strings {

// Generated from res/strings/*.txt, each sorted by id.
extern const Entry kTableEn[];
extern const size_t kTableEnCount;
extern const Entry kTableDe[];
extern const size_t kTableDeCount;
extern const Entry kTableFr[];
extern const size_t kTableFrCount;
extern const Entry kTableJa[];
extern const size_t kTableJaCount;

namespace {
std::mutex g_lock;
std::string g_override; // guarded by g_lock

// The first variable that names a language decides. Letters are read up to the first other
// character, so "de_DE.UTF-8" gives "de".
std::string LanguageFromLocale() {
    for (const char* n : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(n);
        if (!v || !*v)
            continue;
        std::string lang;
        for (const char* p = v; *p && std::isalpha(static_cast<unsigned char>(*p)); ++p)
            lang += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        if (lang == "de" || lang == "fr" || lang == "ja" || lang == "en")
            return lang;
        // "C" and "POSIX" name no language, so the next variable is tried; "es" ends the search
        // with English.
        if (lang != "c" && lang != "posix")
            return "en";
    }
    return "en";
}
} // namespace

const Entry* Table(const std::string& language, size_t* count) {
    if (language == "de") {
        *count = kTableDeCount;
        return kTableDe;
    }
    if (language == "fr") {
        *count = kTableFrCount;
        return kTableFr;
    }
    if (language == "ja") {
        *count = kTableJaCount;
        return kTableJa;
    }
    *count = kTableEnCount;
    return kTableEn;
}

std::string CurrentLanguage() {
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (!g_override.empty())
            return g_override;
    }
    // Initialised once, even with several threads calling; later changes to the environment are
    // not seen.
    static const std::string fromLocale = LanguageFromLocale();
    return fromLocale;
}

void SetLanguageForTests(const std::string& language) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_override = language;
}

bool LoadString(uint32_t id, CString* out) {
    size_t count = 0;
    const Entry* table = Table(CurrentLanguage(), &count);
    const Entry* end = table + count;
    // Binary search needs the table sorted by id. It yields the first entry not below id, hence
    // the equality check afterwards.
    const Entry* e =
        std::lower_bound(table, end, id, [](const Entry& a, uint32_t v) { return a.id < v; });
    if (e == end || e->id != id)
        return false;
    if (out)
        *out = CString(e->text);
    return true;
}

CString Load(uint32_t id) {
    CString s;
    LoadString(id, &s);
    return s;
}

} // namespace strings
