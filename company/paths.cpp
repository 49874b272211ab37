/*
 * Builds and joins the company's folder paths in ERP Windows form, keeping backslashes and the
 * original letter case. A path becomes native only through nativePath, which hands it to
 * store::resolvePath.
 */
#include "company/paths.h"

#include <QCoreApplication>
#include <QDir>

#include "store/path.h"

namespace korvan::company {
namespace {

bool startsWithDrive(const QString& s)
{
    // Only an ASCII letter followed by a colon counts as a drive, so "D:\SIS" qualifies and "\SIS"
    // does not.
    return s.size() >= 2 && s[1] == QLatin1Char(':') && s[0].isLetter() && s[0].unicode() < 128;
}

} // namespace

QString programDrive()
{
#ifdef _WIN32
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).left(2);
#else
    return QStringLiteral("C:");
#endif
}

QString programFolder()
{
    // Without a QCoreApplication object, the current folder is used instead.
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}

QString programIniPath() { return programFolder() + QStringLiteral("/ImportacaoXML.ini"); }

QString companyDirectory(const QString& drive, const QString& param1)
{
    QString p = param1;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (startsWithDrive(p)) return p;
    // Worked example: drive "C:" and "SIS/FIRMA1" give "C:\SIS\FIRMA1". An empty parameter gives
    // "C:" alone.
    if (!p.isEmpty() && !p.startsWith(QLatin1Char('\\'))) p.prepend(QLatin1Char('\\'));
    return drive + p;
}

QString rootDirectory(const QString& companyDir)
{
    // Upper case of the ASCII letters only, so that every position stays where it was.
    QString upper = companyDir;
    for (QChar& c : upper)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 32);
    const qsizetype at = upper.indexOf(QLatin1String("\\FIRMA"));
    if (at < 0) return {};
    // Worked example: "C:\sis\firma1" is matched at index 6 in the upper-cased copy and gives
    // "C:\sis\", in its original case.
    return companyDir.left(at + 1);
}

QString systemDirectory(const QString& drive) { return drive + QStringLiteral("\\Sis"); }

QString joinPath(const QString& dir, const QString& name)
{
    if (dir.isEmpty()) return name;
    if (dir.endsWith(QLatin1Char('\\')) || dir.endsWith(QLatin1Char('/'))) return dir + name;
    return dir + QLatin1Char('\\') + name;
}

std::filesystem::path nativePath(const QString& erpPath)
{
    return store::resolvePath(erpPath.toStdString());
}

} // namespace korvan::company
