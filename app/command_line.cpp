/*
 * Parses the argument list into a CommandLine in one pass. Flags set booleans, --answer and
 * --danfe consume the arguments that follow them, and any other text beginning with '-' is an
 * unknown option. Everything else becomes a positional parameter, in order. user() supplies "IMP"
 * when parameter 4 is absent.
 */
#include "app/command_line.h"

namespace korvan::app {

CommandLine CommandLine::parse(const QStringList& arguments)
{
    CommandLine cl;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--batch")) {
            cl.batch = true;
        } else if (a == QLatin1String("--contas-email")) {
            cl.contasEmail = true;
        } else if (a == QLatin1String("--notas-sefaz")) {
            cl.notasSefaz = true;
        } else if (a == QLatin1String("--dfe")) {
            cl.dfe = true;    // unattended: no window, messages to standard error
            cl.batch = true;
        } else if (a == QLatin1String("--inbox")) {
            cl.inbox = true;
        } else if (a == QLatin1String("--answer") || a.startsWith(QLatin1String("--answer="))) {
            QString v;
            // "--answer=yes" takes the text after the first '='. A bare "--answer" as the last
            // argument leaves v empty, which is then reported as an error.
            if (a.contains(QLatin1Char('='))) v = a.section(QLatin1Char('='), 1);
            else if (i + 1 < arguments.size()) v = arguments[++i];
            v = v.toLower();
            if (v == QLatin1String("yes")) cl.answerYes = true;
            else if (v == QLatin1String("no")) cl.answerYes = false;
            else cl.error = QStringLiteral("--answer espera yes ou no");
        } else if (a == QLatin1String("--danfe")) {
            cl.danfe = true;
            // --danfe needs two more arguments. With only "--danfe a.xml", i + 2 equals the size,
            // so the error is set and i jumps to the end, which ends the parse.
            if (i + 2 < arguments.size()) {
                cl.danfeXml = arguments[++i];
                cl.danfePdf = arguments[++i];
            } else if (cl.error.isEmpty()) {
                cl.error = QStringLiteral("--danfe espera o arquivo XML da NF-e e o arquivo PDF a gravar");
                i = arguments.size();
            }
        } else if (a.size() > 1 && a.startsWith(QLatin1Char('-'))) {
            // Never taken for the company folder (which begins with a backslash).
            if (cl.error.isEmpty()) cl.error = QStringLiteral("Opção desconhecida: ") + a;
        } else {
            // A lone "-" also lands here, since the option test needs more than one character.
            cl.params << a;
        }
    }
    return cl;
}

QString CommandLine::user() const
{
    const QString u = param(4);
    return u.isEmpty() ? QStringLiteral("IMP") : u;
}

QString usageText()
{
    return QStringLiteral(
        "Uso: ImportacaoXML \\DIRETORIO\\DA\\FIRMA TABELA_DADOS TABELA_ITENS [USUARIO] "
        "[--batch [--answer yes|no]] [--contas-email] [--notas-sefaz] [--dfe] [--inbox]\n"
        "     ImportacaoXML --danfe ARQUIVO.xml SAIDA.pdf");
}

} // namespace korvan::app
