/*
 * Installs Qt's own translation for one language at a time and owns the translator for as long as
 * the application uses it.
 */
#include "ui/QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>

CQtTranslation::~CQtTranslation() {
    Remove();
}

QString CQtTranslation::Folder() {
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

bool CQtTranslation::Load(const QString& language) {
    // The old translator goes first, so English or a failed load leaves none installed.
    Remove();
    if (language.isEmpty() || language == QStringLiteral("en"))
        return true;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_") + language, Folder()))
        return false;
    if (!QCoreApplication::installTranslator(translator.get()))
        return false;
    // Kept only once installed; on the earlier returns the local pointer frees it.
    m_translator = std::move(translator);
    return true;
}

void CQtTranslation::Remove() {
    if (m_translator) {
        QCoreApplication::removeTranslator(m_translator.get());
        m_translator.reset();
    }
}
