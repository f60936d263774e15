/*
 * Loads Qt's own Japanese qtbase translation from Qt's translations path into a translator owned
 * by `app`, installs it, and returns it or null.
 */
#include "app/translations.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tozelka {

QTranslator* installQtJapanese(QCoreApplication& app)
{
    auto* translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        || !QCoreApplication::installTranslator(translator)) {
        // Deleted at once, so a failed translator never stays among `app`'s children.
        delete translator;
        return nullptr;
    }
    return translator;
}

} // namespace tozelka
