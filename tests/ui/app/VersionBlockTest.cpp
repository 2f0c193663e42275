// The version block and the About box's copyright line name the same year, in every language.

#include "UiTestApp.h"
#include "platform/StringTable.h"
#include "ui/app/AppVersionInfo.h"
#include "ui/controls/UiText.h"
#include "ui/dialogs/DlgAboutbox.h"

#include <QLabel>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

QStringList Years(const QString& text) {
    QStringList years;
    // The word boundaries take 2001-2002 as two years but skip a longer digit run such as 20012.
    QRegularExpressionMatchIterator it =
        QRegularExpression(QStringLiteral("\\b(\\d{4})\\b")).globalMatch(text);
    while (it.hasNext())
        years << it.next().captured(1);
    return years;
}

TEST(VersionBlock, TheAboutBoxCopyrightHasTheBlocksYearInEveryLanguage) {
    UiTestApp();
    const QString notice = ToQString(CAppVersionInfo().LegalCopyright);
    const QStringList blockYears = Years(notice);
    // Exactly one year is required here, so the loop cannot pass by comparing two empty lists.
    ASSERT_EQ(blockYears.size(), 1) << notice.toStdString();
    EXPECT_TRUE(notice.contains(ToQString(CAppVersionInfo().CompanyName))) << notice.toStdString();
    for (const char* lang : {"en", "de", "fr", "ja"}) {
        strings::SetLanguageForTests(lang);
        // Built after the language switch, so a fresh dialog is searched each round.
        CDlgAboutbox about(nullptr);
        QStringList shown;
        for (const QLabel* label : about.findChildren<QLabel*>())
            if (label->text().contains(QStringLiteral("Copyright")))
                shown << label->text();
        ASSERT_EQ(shown.size(), 1) << lang;
        EXPECT_EQ(Years(shown[0]), blockYears) << lang << ": " << shown[0].toStdString();
    }
    strings::SetLanguageForTests("");
}

} // namespace
