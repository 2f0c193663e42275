#include "ui/app/QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace {
// Qt 6 moved the file type names ("Folder", "Drive", "File") to a new context; the French and
// Japanese catalogues still carry them under the file dialog's, so the file dialogs' type column
// would stay English. The new context falls back to the old ones.
class CatalogueWithFallbacks : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char* disambiguation,
                      int n) const override {
        QString text = QTranslator::translate(context, source, disambiguation, n);
        if (!text.isEmpty() || !context || qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return text;
        for (const char* old : {"QFileDialog", "QFileSystemModel", "QFileIconProvider"}) {
            text = QTranslator::translate(old, source, disambiguation, n);
            if (text.isEmpty())
                text = QTranslator::translate(old, source, nullptr, n);
            if (!text.isEmpty())
                break;
        }
        return text;
    }
};
} // namespace

CQtTranslation::~CQtTranslation() {
    Remove();
}

QString CQtTranslation::Folder() {
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

bool CQtTranslation::Load(const QString& language) {
    Remove();
    if (language.isEmpty() || language == QStringLiteral("en"))
        return true;
    std::unique_ptr<QTranslator> translator = std::make_unique<CatalogueWithFallbacks>();
    if (!translator->load(QStringLiteral("qtbase_") + language, Folder()))
        return false;
    if (!QCoreApplication::installTranslator(translator.get()))
        return false;
    m_translator = std::move(translator);
    return true;
}

void CQtTranslation::Remove() {
    if (m_translator) {
        QCoreApplication::removeTranslator(m_translator.get());
        m_translator.reset();
    }
}
