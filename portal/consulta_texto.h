#pragma once
// The text of the portal's consultation result, as the consultation window takes it from the page:
// the markup removed, "&nbsp;" removed, and the lines of scripts and blank lines dropped.
//
//     QStringList linhas = stripTags(body).split('\n');
//     linhas = limpaLinhas(removeNbsp(linhas.join('\n')).split('\n'));
#include <QString>
#include <QStringList>

namespace korvan::portal {

// Removes markup: each "<" with everything up to and including the first ">" after it. A "<" that
// no ">" follows is removed with the rest of the text (it opens a tag that never ends).
QString stripTags(const QString& html);

// Every "&nbsp;" removed, in any mix of upper and lower case.
QString removeNbsp(const QString& text);

// The lines kept for the conversion: every line but the last that is blank after trimming, or
// that contains "function", "document", "{" or "}" (case-sensitive) is dropped; the last line
// always stays.
QStringList limpaLinhas(const QStringList& lines);

// The decimal digits of a typed key ("3512.0161 2843..." gives "35120161 2843..." without blanks).
QString digitos(const QString& text);

} // namespace korvan::portal
