#include "toolkit/portuguese.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

namespace korvan::toolkit {

namespace {

// The texts of Qt's file type column that its Portuguese translation lacks.
class MissingQtTexts : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (std::strcmp(context, "QAbstractFileIconProvider") != 0 && std::strcmp(context, "QFileSystemModel") != 0)
            return {};
        static const struct {
            const char* source;
            const char* text;
        } texts[] = {
            {"Folder", "Pasta"},         {"File Folder", "Pasta"}, {"Drive", "Unidade"},
            {"Alias", "Atalho"},         {"Shortcut", "Atalho"},   {"Unknown", "Desconhecido"},
            {"%1 File", "Arquivo %1"},   {"File", "Arquivo"},
        };
        for (const auto& t : texts)
            if (std::strcmp(source, t.source) == 0) return QString::fromUtf8(t.text);
        return {};
    }
};

// The locale categories the C library takes from the environment: all but the time's and the
// numbers' (numbers stay "C" below).
constexpr int kCategoriesFromEnvironment[] = {LC_CTYPE, LC_COLLATE, LC_MONETARY, LC_MESSAGES};

} // namespace

void preparePortuguese()
{
    // LC_ALL would hide LC_TIME: its value goes to each category instead, so only the time changes.
    if (const char* all = std::getenv("LC_ALL"); all && *all) {
        const std::string value = all;
        for (const char* name : {"LC_CTYPE", "LC_NUMERIC", "LC_COLLATE", "LC_MONETARY", "LC_MESSAGES", "LC_PAPER",
                                 "LC_NAME", "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"})
            setenv(name, value.c_str(), 1);
        unsetenv("LC_ALL");
    }
    setenv("LC_TIME", "pt_BR.UTF-8", 1);
}

bool installPortuguese(const QString& folder)
{
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    QLocale::setDefault(brazil);
    auto* app = QCoreApplication::instance();
    if (!app) return false;
    // One translator for the application's life, installed once however often this is called.
    static QPointer<QTranslator> installed;
    if (installed) return true;
    // The C library as the environment sets it, category by category: a machine without the
    // Brazilian locale's data fails Qt's one call for all of them over the time alone.
    for (int category : kCategoriesFromEnvironment) std::setlocale(category, "");
    // Numbers in the C library always with a point: the store reads and writes DBF numbers with it
    // (a Brazilian machine's LC_NUMERIC would read "1.5" as 1).
    std::setlocale(LC_NUMERIC, "C");
    auto* translator = new QTranslator(app);
    const QString dir = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    if (!translator->load(brazil, QStringLiteral("qtbase"), QStringLiteral("_"), dir) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    // Installed after Qt's, so it is asked first.
    QCoreApplication::installTranslator(new MissingQtTexts(app));
    installed = translator;
    return true;
}

} // namespace korvan::toolkit
