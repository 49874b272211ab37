/*
 * Pulls the settle options out of the argument list before CommandLine::parse sees it. takeValue
 * recognises one value option at a position, in either form, and removes what it consumed.
 * takeSettleOptions walks the list, fills an OpcoesLote and records malformed values in error.
 * Arguments it does not know are stepped over, so the positional parameters and the other options
 * stay behind.
 */
#include "app/batch_import.h"

namespace korvan::app {

namespace {

// Takes "--name VALUE" or "--name=VALUE" at `i`; false when `arguments[i]` is another option.
bool takeValue(QStringList& arguments, qsizetype i, const QString& name, QString& value, QString& error)
{
    const QString& a = arguments[i];
    if (a.startsWith(name + QLatin1Char('='))) {
        value = a.mid(name.size() + 1);
        arguments.removeAt(i);
        return true;
    }
    if (a != name) return false;
    // A trailing option with no value still counts as taken: it is removed and the error set, so
    // the loop does not step over it as an unknown argument.
    if (i + 1 >= arguments.size()) {
        error = name + QStringLiteral(" espera um valor");
        arguments.removeAt(i);
        return true;
    }
    value = arguments[i + 1];
    arguments.remove(i, 2);
    return true;
}

} // namespace

SettleOptions takeSettleOptions(QStringList& arguments)
{
    SettleOptions s;
    importer::OpcoesLote& o = s.lote;
    // Index 0 is the program. i advances only when nothing was removed, because a removal shifts
    // the next argument into position i.
    for (qsizetype i = 1; i < arguments.size();) {
        QString v;
        if (takeValue(arguments, i, QStringLiteral("--tipomov"), v, s.error)) {
            o.tipoMov = v.toStdString();
        } else if (takeValue(arguments, i, QStringLiteral("--filial"), v, s.error)) {
            o.filial = v.toStdString();
        } else if (takeValue(arguments, i, QStringLiteral("--data"), v, s.error)) {
            o.data = v.toStdString();
        } else if (takeValue(arguments, i, QStringLiteral("--uncheck"), v, s.error)) {
            // Any --uncheck sets recalcular, even when none of its names is known. For example,
            // "--uncheck=icms,Pis" clears icms and pis after trimming and upper-casing. An unknown
            // name such as "IPI" sets the error only if none was recorded yet.
            o.recalcular = true;
            for (const QString& part : v.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const QString tax = part.trimmed().toUpper();
                if (tax == QLatin1String("ICMS")) o.aproveitar.icms = false;
                else if (tax == QLatin1String("PIS")) o.aproveitar.pis = false;
                else if (tax == QLatin1String("COFINS")) o.aproveitar.cofins = false;
                else if (tax == QLatin1String("MOVEST")) o.aproveitar.movEst = false;
                else if (s.error.isEmpty()) s.error = QStringLiteral("--uncheck espera ICMS, PIS, COFINS ou MOVEST, separados por vírgula: ") + part;
            }
        } else if (arguments[i] == QLatin1String("--consumo")) {
            o.consumo = true;
            arguments.removeAt(i);
        } else if (arguments[i] == QLatin1String("--import")) {
            o.importar = true;
            arguments.removeAt(i);
        } else if (arguments[i] == QLatin1String("--reimport")) {
            o.reimportar = true;
            arguments.removeAt(i);
        } else if (arguments[i] == QLatin1String("--gtin")) {
            o.gtin = true;
            arguments.removeAt(i);
        } else {
            ++i;
            continue;
        }
        // This line is reached only after an option was taken, so given is true even when that
        // option's value was malformed.
        s.given = true;
    }
    return s;
}

QString settleUsageText()
{
    return QStringLiteral("       com --batch --load ARQUIVO: [--uncheck ICMS,PIS,COFINS,MOVEST] [--consumo] "
                          "[--data dd/mm/aaaa] [--tipomov CODIGO] [--filial CODIGO] [--import] [--reimport] [--gtin]");
}

} // namespace korvan::app
