#pragma once
// TDM1: the data module every window shares. It checks the command line, works out the company
// and root directories, reads the company configuration from DADOSSIS, makes sure the e-mail
// account table CADEMAIL exists with its index, and holds the shared datasets (closed; the windows
// open and close them), the user stamp and the company configuration fields.
//
// Every message goes through toolkit::messageDialogPt. A fatal start-up failure (short command
// line, unreadable DADOSSIS) shows its message and sets encerrar(): the caller then ends the
// program without creating any window.
//
//     TDM1 dm(CommandLine::parse(app.arguments()));
//     dm.DataModuleCreate();
//     if (dm.encerrar()) return 0;
//     dm.vgbUsuario = dm.commandLine().user();
//     dm.ibditem.open();          // every post now writes the user stamp into USUARIO
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "app/command_line.h"
#include "company/company.h"
#include "toolkit/data_source.h"

namespace korvan::toolkit {
class TMREnter;
}

namespace korvan::app {

using company::Clock;
using company::Database;
using company::Dataset;

class TDM1 {
public:
    // `clock` must outlive the data module.
    explicit TDM1(CommandLine commandLine, const Clock& clock = company::systemClock());
    ~TDM1();
    TDM1(const TDM1&) = delete;
    TDM1& operator=(const TDM1&) = delete;

    // The creation handler: parameter check, company and root directories, LerDadosEmpresa,
    // the e-mail account table. Run once.
    void DataModuleCreate();
    // True after a fatal start-up message: the program ends without further windows.
    bool encerrar() const { return encerrar_; }

    // Reads the company configuration fields from the first record of DADOSSIS. On failure shows
    // the fatal message, sets encerrar() and returns false.
    bool LerDadosEmpresa();

    // The user stamp (company::Company::userStamp).
    QString ReturnaUsuario() const { return company_.userStamp(); }

    // Makes sure that index file `sIndice` with tag `sIndice` on `sChave` exists for table
    // `sTabela` in `diretorio` (an ERP path, or empty for the current folder; both files are
    // joined to it alike). A failure is shown and then ignored.
    void CriaIndices(const QString& diretorio, const QString& sTabela, const QString& sIndice,
                     const QString& sChave);

    // A field of a table the data module creates.
    struct Campo {
        const char* name;
        char type;
        int width;
    };
    // CADEMAIL's twelve fields, in order.
    static const std::vector<Campo>& camposEmail();

    // Makes sure CADEMAIL.DBF exists in the root directory with its 12 fields, then its index.
    // A file that cannot be written is reported and nothing more is done; fields that cannot be
    // defined are reported, no file is written, and the index step still runs.
    void CriaTabelaEmail() { CriaTabelaEmail(camposEmail()); }
    void CriaTabelaEmail(const std::vector<Campo>& campos);

    // Before-post handlers of ITEM and FORNECED: USUARIO := ReturnaUsuario().
    void ibditemBeforePost(store::Table& t) { company_.stampUser(t); }
    void ibdFornecedBeforePost(store::Table& t) { company_.stampUser(t); }

    // Creates the components that need the running application: the Enter-key navigation
    // mrntr1 with the data module's settings. The GUI program calls it once after start-up.
    void criaComponentesVisuais();

    const CommandLine& commandLine() const { return commandLine_; }
    int ParamCount() const { return commandLine_.paramCount(); }
    QString ParamStr(int i) const { return commandLine_.param(i); }

    // The company: paths, tables by name, configuration, user stamp, SQL. Everything below is a
    // name the windows know it by.
    company::Company& company() { return company_; }
    const company::Company& company() const { return company_; }

    // Paths (ERP form). The program drive is fixed at construction.
    const QString& programDrive() const { return company_.programDrive(); }
    const QString& companyDirectory() const { return company_.companyDirectory(); }   // connection path
    const QString& rootDirectory() const { return company_.rootDirectory(); }
    QString systemDirectory() const { return company_.systemDirectory(); }        // program drive + "\Sis"
    QString systemIniPath() const { return company_.systemIniPath(); }            // ... + "\KORVAN.INI"

private:
    company::Company company_;

public:
    // Database aliases.
    Database& DataBase = company_.DataBase;               // company directory
    Database& ApDataBaseRaiz = company_.ApDataBaseRaiz;   // root directory

    // SQL over the company directory and the second connection (see company::Company).
    store::sql::Connection& AdsConnection1 = company_.connection;
    store::sql::Connection& AdsConnectionRaiz = company_.systemConnection;
    // The one query all windows share for look-ups.
    store::sql::Query& IBQAux = company_.query;

    // Shared datasets (closed after start-up), configured from the company's list of tables.
    Dataset& ibdxDados = company_.dataset("XDADOS");
    Dataset& ibdProduto = company_.dataset("XITEM");
    Dataset& ibdSIFPROD = company_.dataset("SIFPROD");
    Dataset& ibdDADOSSIS = company_.dataset("DADOSSIS");
    Dataset& ibditem = company_.dataset("ITEM");
    Dataset& ibdForneced = company_.dataset("FORNECED");
    Dataset& ibdGrupo = company_.dataset("SIGRUPO");
    Dataset& ibdUnidade = company_.dataset("SIESTUNI");
    Dataset& ibdCFOP = company_.dataset("LFCODCFO");
    Dataset& ibdsiestest = company_.dataset("SIESTEST");
    Dataset& ibdTabCSTPC = company_.dataset("TABCSTPC");
    Dataset& ibdCADEMAIL = company_.dataset("CADEMAIL");

    // Data sources through which grids and data-aware editors show those datasets; a window
    // points one at its table after opening the dataset (dsItem.setTable(&ibditem.table())).
    toolkit::DataSource dsDados, dsProduto, dsItem, dsForneced, dsGrupo, dsUnidade, dsCFOP, dsSIESTEST;

    // Alternating row colours of the grids, as the ERP's colour values (0x00BBGGRR).
    static constexpr unsigned clMoneyGreen = 0xC0DCC0;
    static constexpr unsigned clSkyBlue = 0xF0CAA6;

    // Enter-key navigation (created by criaComponentesVisuais).
    struct EnterDeleter {
        void operator()(toolkit::TMREnter* p) const;
    };
    std::unique_ptr<toolkit::TMREnter, EnterDeleter> mrntr1;

    // Company configuration (DADOSSIS), read at start-up; vgbUsuario is set by the main window.
    QString& vgbUsuario = company_.config.user;
    QString& vgbCGCEmp = company_.config.cgc;
    QString& vgbAprovST = company_.config.aprovST;
    QString& vgbAprovIPI = company_.config.aprovIPI;
    QString& vgbTipoEmpresa = company_.config.tipoEmpresa;
    QString& vgbVendaCusto = company_.config.vendaCusto;
    QString& vgbMASC_CT = company_.config.mascCT;
    QString& vgbTipoNF = company_.config.tipoNF;
    QString& vgbTipoFAT = company_.config.tipoFAT;

private:
    CommandLine commandLine_;
    bool encerrar_ = false;
};

} // namespace korvan::app
