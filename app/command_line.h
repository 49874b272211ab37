#pragma once
// The program's command line: the ERP passes the company directory, the two work-table names and
// the user, in this order; the program's own options for unattended runs may follow anywhere.
//
//     ImportacaoXML \SIS\FIRMA1 XDADOS01 XITEM01 MARIA
//     ImportacaoXML \SIS\FIRMA1 XDADOS01 XITEM01 MARIA --batch --answer yes
//     ImportacaoXML \SIS\FIRMA1 XDADOS01 XITEM01 MARIA --dfe
//     ImportacaoXML \SIS\FIRMA1 XDADOS01 XITEM01 MARIA --inbox
//     ImportacaoXML --danfe NOTA.xml NOTA.pdf
#include <QString>
#include <QStringList>

namespace korvan::app {

struct CommandLine {
    QStringList params;        // positional parameters, the program name excluded
    bool batch = false;        // --batch: no window; messages and questions go to standard error
    bool answerYes = false;    // --answer yes|no: the answer to every question in batch mode
    bool contasEmail = false;  // --contas-email: the e-mail account registry opens instead of the import
    // --dfe: one DF-e distribution for the company, unattended (implies --batch); what arrived is
    // printed (portal/dfe/dfe_command.h).
    bool dfe = false;
    // --notas-sefaz: the DF-e window (portal/dfe/dfe_window.h) opens first; an invoice it hands to
    // the import opens the import window with that file loaded.
    bool notasSefaz = false;
    bool inbox = false;        // --inbox: the import window opens with its inbox ("Notas a importar") in front
    // --danfe FILE.xml OUT.pdf: the NF-e's DANFE written as a PDF file, without window or company.
    bool danfe = false;
    QString danfeXml, danfePdf;
    QString error;             // a malformed or unknown option (the program then only reports it)

    static CommandLine parse(const QStringList& arguments);   // arguments()[0] is the program

    int paramCount() const { return int(params.size()); }
    // Parameter i counted from 1; the empty text past the last.
    QString param(int i) const { return i >= 1 && i <= paramCount() ? params[i - 1] : QString(); }
    // Parameter 4, or "IMP" when it is absent or empty.
    QString user() const;
};

// How to call the program, for the error of a malformed option.
QString usageText();

} // namespace korvan::app
