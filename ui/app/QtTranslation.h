#pragma once
// Qt's own texts (standard buttons, file dialogs, message boxes) in the program's language: the
// qtbase translation for it, installed on the application while the object lives. Our own texts
// come from the string tables. UI thread only; needs the QCoreApplication.

#include <QString>
#include <QTranslator>

#include <memory>

class CQtTranslation {
public:
    CQtTranslation() = default;
    ~CQtTranslation();
    CQtTranslation(const CQtTranslation&) = delete;
    CQtTranslation& operator=(const CQtTranslation&) = delete;

    // Replaces the installed translation by the one for language ("de", "fr", "ja"); English
    // needs none. False when Qt has no translation for the language (Qt's texts stay English).
    bool Load(const QString& language);
    bool IsInstalled() const { return m_translator != nullptr; }
    // Where Qt's translations are looked for.
    static QString Folder();

private:
    void Remove();

    std::unique_ptr<QTranslator> m_translator;
};
