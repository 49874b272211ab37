/*
 * Text helpers for the portal's consultation page: stripTags and removeNbsp turn the page body
 * into plain text, limpaLinhas filters its lines, and digitos keeps the digits of a typed key.
 */
#include "portal/consulta_texto.h"

#include <QRegularExpression>

namespace korvan::portal {

QString stripTags(const QString& html)
{
    QString out;
    out.reserve(html.size());
    qsizetype i = 0;
    while (i < html.size()) {
        const qsizetype lt = html.indexOf(QLatin1Char('<'), i);
        if (lt < 0) {
            out += QStringView(html).mid(i);
            break;
        }
        out += QStringView(html).mid(i, lt - i);
        const qsizetype gt = html.indexOf(QLatin1Char('>'), lt + 1);
        if (gt < 0) break;
        i = gt + 1;
    }
    return out;
}

QString removeNbsp(const QString& text)
{
    QString out = text;
    out.remove(QStringLiteral("&nbsp;"), Qt::CaseInsensitive);
    return out;
}

QStringList limpaLinhas(const QStringList& lines)
{
    QStringList out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& l = lines[i];
        const bool ultima = i == lines.size() - 1;
        const bool descarta = l.trimmed().isEmpty() || l.contains(QLatin1String("function")) ||
                              l.contains(QLatin1String("document")) || l.contains(QLatin1Char('{')) ||
                              l.contains(QLatin1Char('}'));
        // Keeping the last line whatever it holds means the result is never empty for non-empty
        // input, e.g. {"", "x{"} gives {"x{"}.
        if (ultima || !descarta) out << l;
    }
    return out;
}

QString digitos(const QString& text)
{
    QString out;
    // Only ASCII 0 to 9 count; other Unicode digits are dropped, unlike with QChar::isDigit.
    for (QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) out += c;
    return out;
}

} // namespace korvan::portal
