/*
 * Checks that the translated string tables match the English one and that lookups follow the
 * current language. The tables are compared by id, and the printf conversions of each text must
 * agree in kind and order, since the same arguments are formatted with whichever language is
 * active.
 */
#include "platform/StringTable.h"
#include "support/ScopedOverride.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// The printf conversions of a text, in order ("%02d" -> "d", "%%" skipped).
std::vector<std::string> Specifiers(const char16_t* text) {
    std::vector<std::string> out;
    for (const char16_t* p = text; *p; ++p) {
        if (*p != u'%')
            continue;
        ++p;
        if (*p == u'%')
            continue;
        std::string spec;
        // Flags, width, precision and size letters are skipped, so "%I64d" and "%d" both count as
        // "d".
        while (*p &&
               std::string("-+ #0123456789.lhI").find(static_cast<char>(*p)) != std::string::npos)
            ++p;
        if (*p)
            spec.push_back(static_cast<char>(*p));
        out.push_back(spec);
        // A text that ends inside a conversion has already added an empty entry. Leaving here
        // keeps the loop's ++p from stepping past the terminating zero.
        if (!*p)
            break;
    }
    return out;
}

TEST(StringTable, EveryEnglishIdExistsInEachLanguageWithTheSameSpecifiers) {
    size_t enCount = 0;
    const strings::Entry* en = strings::Table("en", &enCount);
    ASSERT_GT(enCount, 0u);
    for (const char* lang : {"de", "fr", "ja"}) {
        size_t count = 0;
        const strings::Entry* table = strings::Table(lang, &count);
        // Looked up by id, so the tables need not list their entries in the same order.
        std::map<uint32_t, const char16_t*> byId;
        for (size_t i = 0; i < count; ++i)
            byId[table[i].id] = table[i].text;
        for (size_t i = 0; i < enCount; ++i) {
            auto it = byId.find(en[i].id);
            // Must be an ASSERT, because the next line reads through the iterator.
            ASSERT_NE(byId.end(), it) << lang << " lacks id " << en[i].id;
            EXPECT_EQ(Specifiers(en[i].text), Specifiers(it->second)) << lang << " id " << en[i].id;
        }
        EXPECT_EQ(enCount, count) << lang << " has ids English lacks";
    }
}

TEST(StringTable, LookupByLanguageAndMissingIds) {
    struct Case {
        const char* lang;
        const char16_t* text;
    };
    const Case cases[] = {{"en", u"WAVE File"},
                          {"de", u"WAVE-Datei"},
                          {"fr", u"Fichier WAVE"},
                          {"ja", u"WAVE ファイル"}};
    for (const auto& c : cases) {
        // The override lasts as long as this object, so it needs a name; a temporary would be
        // undone before the lookup.
        const auto language = testing_support::ScopedLanguage(c.lang);
        EXPECT_EQ(CString(c.text), strings::Load(25011)) << c.lang;
    }
    const auto english = testing_support::ScopedLanguage("en");
    // A failed LoadString leaves the caller's text alone, whereas Load returns an empty string for
    // the same id.
    CString keep(u"default");
    EXPECT_FALSE(strings::LoadString(4242424, &keep));
    EXPECT_EQ(CString(u"default"), keep);
    EXPECT_TRUE(strings::Load(4242424).IsEmpty());
}

} // namespace
