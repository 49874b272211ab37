/*
 * Makes Tahoma available and sets it as the application font. When the font database does not list
 * it, the regular and bold files are registered from the wine fonts folder, and the database is
 * checked again.
 */
#include "toolkit/app_font.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>

namespace korvan::toolkit {

namespace {

bool known()
{
    return QFontDatabase::families().contains(applicationFontFamily(), Qt::CaseInsensitive);
}

} // namespace

QString applicationFontFamily() { return QStringLiteral("Tahoma"); }

bool loadApplicationFont()
{
    if (known())
        return true;
    const QDir wine(QStringLiteral("/usr/share/wine/fonts"));   // fonts-wine
    for (const char* file : {"tahoma.ttf", "tahomabd.ttf"})
        if (wine.exists(QLatin1String(file)))
            QFontDatabase::addApplicationFont(wine.filePath(QLatin1String(file)));
    // Checked again because either file may be absent or fail to register.
    return known();
}

bool useApplicationFont()
{
    if (!loadApplicationFont())
        return false;
    QApplication::setFont(QFont(applicationFontFamily(), kApplicationFontPoints));
    return true;
}

} // namespace korvan::toolkit
