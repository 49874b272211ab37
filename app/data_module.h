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

#include "app/clock.h"
#include "app/command_line.h"
#include "app/dataset.h"
#include "store/sql/connection.h"
#include "store/sql/query.h"
#include "toolkit/data_source.h"

namespace korvan::toolkit {
class TMREnter;
}

namespace korvan::app {

class TDM1 {
public:
    // `clock` must outlive the data module.
    explicit TDM1(CommandLine commandLine, const Clock& clock = systemClock());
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

    // The user stamp: date "ddmm", the first three characters of vgbUsuario, and the first three
    // characters of the time as "hh" + minutes without leading zero (09:05 gives 095).
    QString ReturnaUsuario() const;

    // Makes sure that index file `sIndice` with tag `sIndice` on `sChave` exists for table
    // `sTabela` in `diretorio` (an ERP path ending with a separator, or empty for the current
    // folder). A failure is shown and then ignored.
    void CriaIndices(const QString& diretorio, const QString& sTabela, const QString& sIndice,
                     const QString& sChave);

    // Makes sure CADEMAIL.DBF exists in the root directory with its 12 fields, then its index.
    void CriaTabelaEmail();

    // Before-post handlers of ITEM and FORNECED: USUARIO := ReturnaUsuario().
    void ibditemBeforePost(store::Table& t);
    void ibdFornecedBeforePost(store::Table& t);

    // Creates the components that need the running application: the Enter-key navigation
    // mrntr1 with the data module's settings. The GUI program calls it once after start-up.
    void criaComponentesVisuais();

    const CommandLine& commandLine() const { return commandLine_; }
    int ParamCount() const { return commandLine_.paramCount(); }
    QString ParamStr(int i) const { return commandLine_.param(i); }

    // Paths (ERP form). The program drive is fixed at construction.
    const QString& programDrive() const { return programDrive_; }
    const QString& companyDirectory() const { return DataBase.dataPath; }   // connection path
    const QString& rootDirectory() const { return ApDataBaseRaiz.dataPath; }
    QString systemDirectory() const;            // program drive + "\Sis"
    QString systemIniPath() const;              // program drive + "\Sis\KORVAN.INI"

    // Database aliases.
    Database DataBase{QStringLiteral("DB"), {}};               // company directory
    Database ApDataBaseRaiz{QStringLiteral("ibdRaiz"), {}};    // root directory

    // SQL over the company directory (its path is the company directory, as the ERP writes it),
    // reading the tables as OEM text with their index files; and a second connection, unset until
    // the product registration window points it at the system directory. Deleted records are never
    // seen and dates read as dd/mm/yyyy.
    store::sql::Connection AdsConnection1;
    store::sql::Connection AdsConnectionRaiz;
    // The one query all windows share for look-ups: each user closes it, sets its text (values
    // bound as parameters), opens it and reads its first row; the result stays until the next user.
    store::sql::Query IBQAux{AdsConnection1};

    // Shared datasets (closed after start-up).
    Dataset ibdxDados{QStringLiteral("ibdxDados")};
    Dataset ibdProduto{QStringLiteral("ibdProduto")};
    Dataset ibdSIFPROD{QStringLiteral("ibdSIFPROD")};
    Dataset ibdDADOSSIS{QStringLiteral("ibdDADOSSIS")};
    Dataset ibditem{QStringLiteral("ibditem")};
    Dataset ibdForneced{QStringLiteral("ibdForneced")};
    Dataset ibdGrupo{QStringLiteral("ibdGrupo")};
    Dataset ibdUnidade{QStringLiteral("ibdUnidade")};
    Dataset ibdCFOP{QStringLiteral("ibdCFOP")};
    Dataset ibdsiestest{QStringLiteral("ibdsiestest")};
    Dataset ibdTabCSTPC{QStringLiteral("ibdTabCSTPC")};
    Dataset ibdCADEMAIL{QStringLiteral("ibdCADEMAIL")};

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
    QString vgbUsuario;
    QString vgbCGCEmp;
    QString vgbAprovST;
    QString vgbAprovIPI;
    QString vgbTipoEmpresa;
    QString vgbVendaCusto;
    QString vgbMASC_CT;
    QString vgbTipoNF;
    QString vgbTipoFAT;

private:
    void configuraDatasets();

    CommandLine commandLine_;
    const Clock& clock_;
    QString programDrive_;
    bool encerrar_ = false;
};

} // namespace korvan::app
