// The import window over the demo company, on the offscreen platform: creation, the file choice
// and the grids, the supplier and branch fields, and every way of closing.
#include "tests/app/company_fixture.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QApplication>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <map>
#include <memory>

#include "app/command_line.h"
#include "app/data_module.h"
#include "app/import_context.h"
#include "company/ini_file.h"
#include "importer/window/import_window.h"
#include "importer/window/import_work.h"
#include "importer/window/work_table_rows.h"
#include "store/table.h"
#include "tests/toolkit/qt_support.h"
#include "toolkit/buttons.h"
#include "toolkit/data_grid.h"
#include "toolkit/wait_window.h"

namespace korvan::test {
namespace {

using toolkit::DialogType;
using toolkit::ModalResult;
using window::TfrmImportacaoXML;

// The start of the error text when a chosen file cannot be read as an invoice; the rest of the
// message varies.
const QString kXmlError = QStringLiteral(" Erro ao abrir o Arquivo XML \r");

// What a grid shows in row `row` of the column bound to `field`.
QString cell(toolkit::DataGrid* grid, int row, const std::string& field)
{
    // Reads through the model's text for a field, so the check does not depend on column
    // positions.
    return QString::fromStdString(grid->model()->text(row, field));
}

QString header(toolkit::DataGrid* grid, int column)
{
    // The header caption of a grid column, by position.
    return grid->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

class ImportWindowTest : public CompanyTest {
protected:
    // Writes the demo company (DADOSSIS values replaced as given), starts the data module as the
    // program does and creates the window.
    void open(std::map<std::string, std::string> dadosSis = {}, QString user = QStringLiteral("MARIA"))
    {
        // The overrides go into DADOSSIS. programDir_ is created so that the ini the window writes
        // lands under the test root.
        demo_ = writeCompany({.dadosSis = std::move(dadosSis)});
        programDir_ = root() / "programa";
        fs::create_directories(programDir_);
        // The arguments as the program gets them: program name, company path, the two work table
        // names and the user. An empty user is still passed, as an empty argument.
        dm_ = std::make_unique<app::TDM1>(app::CommandLine::parse(
            {QStringLiteral("ImportacaoXML"), QStringLiteral("\\SIS\\FIRMA1"), QStringLiteral("XDADOS01"),
             QStringLiteral("XITEM01"), user}));
        dm_->DataModuleCreate();
        // encerrar() returning true would mean the data module asked the program to end.
        ASSERT_FALSE(dm_->encerrar());
        window::ImportWindowContext c = app::importContext(*dm_);
        c.programFolder = QString::fromStdString(programDir_.string());
        c.programIniPath = QString::fromStdString((programDir_ / "ImportacaoXML.ini").string());
        // The supplier, branch and state searches share one answer: searchAnswer becomes the
        // chosen key, and the search reports true only when it is not empty, so an empty answer
        // reads as a search closed without a choice.
        c.buscaFornecedor = [this](bool, store::sql::Query&, QString& chave) {
            chave = searchAnswer;
            return !chave.isEmpty();
        };
        c.buscaFilial = c.buscaFornecedor;
        c.buscaEstado = c.buscaFornecedor;
        // The movement type search returns the answer text directly.
        c.buscaTipoMov = [this] { return searchAnswer; };
        w = std::make_unique<TfrmImportacaoXML>(std::move(c));
        // The file dialog records the folder it opens at and its filter, then returns nextFile; an
        // empty nextFile is a cancel.
        w->escolheArquivo = [this](const QString& dir, const QString& filter) {
            dialogDirs.push_back(dir);
            dialogFilter = filter;
            return nextFile;
        };
        w->FormCreate();
        w->show();
    }
    void TearDown() override
    {
        // The window goes before the data module it was built from, and then the base fixture
        // cleans up.
        w.reset();
        dm_.reset();
        CompanyTest::TearDown();
    }

    // Chooses `file` in the file dialog.
    void choose(const fs::path& file)
    {
        // An empty path becomes an empty QString, which the window takes as a cancelled dialog.
        nextFile = QString::fromStdString(file.string());
        w->btnXMLClick();
    }
    // at() makes a missing sample index throw rather than read past the list.
    fs::path sample(int i) const { return demo_.samples.at(size_t(i)); }
    QString programIni() const { return QString::fromStdString((programDir_ / "ImportacaoXML.ini").string()); }

    // Records of a work table, read from its file once the window has let it go.
    int fileRecords(const char* name)
    {
        // Opened afresh from disk, so the count is what was written, not what the window's open
        // copy holds.
        auto t = store::Table::open(demo_.companyDir / name);
        int n = 0;
        for (bool more = t->first(); more; more = t->next()) ++n;
        return n;
    }
    int rows(store::Table* t)
    {
        // Counts by walking first and next; a null table counts as 0.
        int n = 0;
        if (t)
            for (bool more = t->first(); more; more = t->next()) ++n;
        return n;
    }
    bool shown(const QString& text) const
    {
        // True if any dialog shown so far had exactly this text.
        for (const auto& s : dialogs_.shown())
            if (s.text() == text) return true;
        return false;
    }
    bool loadListEnabled() const
    {
        // True when every control in the load list is enabled, leaving out btnCodFor and
        // btnConsulta, which are enabled even before a document is loaded.
        for (QWidget* c : w->listaCarga())
            if (c != w->btnCodFor && c != w->btnConsulta && !c->isEnabled()) return false;
        return true;
    }

    demo::Result demo_;
    fs::path programDir_;
    std::unique_ptr<app::TDM1> dm_;
    std::unique_ptr<TfrmImportacaoXML> w;
    QString nextFile;
    QStringList dialogDirs;
    QString dialogFilter;
    // The answer every search callback gives; empty means nothing was chosen.
    QString searchAnswer;
};

// ---- creation ----------------------------------------------------------------------------------

TEST_F(ImportWindowTest, OpensAsLaidOutWithNewEmptyWorkTables)
{
    open();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Importação XML"));
    EXPECT_EQ(w->arquivoLabel(), QStringLiteral("Arquivo:"));
    EXPECT_EQ(w->PageControl->count(), 3);
    EXPECT_EQ(w->PageControl->tabText(0), QStringLiteral("Produtos"));
    EXPECT_EQ(w->PageControl->tabText(1), QStringLiteral("Dados"));
    EXPECT_EQ(w->PageControl->tabText(2), QStringLiteral("Valores"));
    EXPECT_EQ(w->PageControl->currentIndex(), 0);
    // The entry date starts at today.
    EXPECT_EQ(w->edtData->date(), QDate::currentDate());
    EXPECT_EQ(dm_->vgbUsuario, QStringLiteral("MARIA"));
    EXPECT_TRUE(w->fechar());
    // gtest streams the message only when the check fails, so front() is reached only when a
    // dialog was shown.
    EXPECT_TRUE(dialogs_.shown().empty()) << dialogs_.shown().front().text().toStdString();

    // Hidden controls, captions of the buttons, kinds.
    EXPECT_TRUE(w->eBitBtn21->isHidden());
    EXPECT_TRUE(w->btnConsulta->isHidden());
    EXPECT_TRUE(w->tabForneced->isHidden());
    EXPECT_EQ(static_cast<QGroupBox*>(w->tabForneced)->title(), QStringLiteral("Informe a Alíquota/Estado Fornecedor:"));
    EXPECT_EQ(w->btnXML->caption(), QStringLiteral("Arquivo &XML"));
    EXPECT_EQ(w->btnImportar->caption(), QStringLiteral("Impor&tar"));
    EXPECT_EQ(w->btncod->caption(), QStringLiteral("C&od \nForn=Cli"));
    EXPECT_EQ(w->btnFechar->kindPersonalizado(), toolkit::eFechar);
    EXPECT_EQ(w->btnFechar->caption(), QStringLiteral("&Fechar"));
    // All four tax and stock options start ticked.
    for (QCheckBox* c : {w->cbICMS, w->cbPIS, w->cbCOFINS, w->cbMovEst}) EXPECT_TRUE(c->isChecked());

    // Grids: every column in order, read-only.
    EXPECT_EQ(w->cxGrid1->columnCount(), 54);
    EXPECT_EQ(header(w->cxGrid1, 1), QStringLiteral("Cód. Item"));
    EXPECT_EQ(header(w->cxGrid1, 2), QStringLiteral("Desc. Prod."));
    EXPECT_EQ(header(w->cxGrid1, 3), QStringLiteral("GTIN"));
    EXPECT_EQ(header(w->cxGrid1, 53), QStringLiteral("CODBART"));
    EXPECT_EQ(w->cxGrid2->columnCount(), 64);
    EXPECT_EQ(header(w->cxGrid2, 0), QStringLiteral("Chave XML"));
    EXPECT_EQ(header(w->cxGrid2, 63), QStringLiteral("ICMSIMP"));
    EXPECT_EQ(w->valores.size(), 12u);
    // The twelve value editors take focus only by click, so Tab never stops on them.
    for (const auto& [field, e] : w->valores) EXPECT_EQ(e->focusPolicy(), Qt::ClickFocus) << field;

    // The load list waits for a document; the branch field follows INTE_CT.
    for (QWidget* c : w->listaCarga())
        EXPECT_EQ(c->isEnabled(), c == w->btnCodFor || c == w->btnConsulta) << c->objectName().toStdString();
    // INTE_CT is on in the demo, so the branch field is enabled, with branch "001" proposed.
    EXPECT_TRUE(w->btnFilial->isEnabled());
    EXPECT_EQ(w->btnFilial->text(), QStringLiteral("001"));

    // Both work tables exist, empty, with their index files.
    EXPECT_EQ(rows(w->work().dados()), 0);
    EXPECT_TRUE(fs::exists(demo_.companyDir / "XDADOS01.DBF") || fs::exists(demo_.companyDir / "XDADOS01.dbf"));
    EXPECT_TRUE(fs::exists(demo_.companyDir / "xXITEM01.cdx"));
}

// One DADOSSIS variant and what it must cause.
struct CompanyCase {
    std::map<std::string, std::string> dadosSis;
    bool typeWarning;       // "Favor preencher o tipo de empresa ..."
    // Expected alePisLida, and with it the demo's PIS and COFINS rates.
    bool ratesRead;
    // Expected enabled state of btnFilial.
    bool branchEnabled;
};

TEST_F(ImportWindowTest, CompanyTypeAndAccountingIntegrationDecideWarningRatesAndBranch)
{
    // Only the demo values give 1.65 and 7.60. An empty type warns, "X" and "4" leave the rates
    // unset without a warning, and INTE_CT "N" disables the branch field.
    const CompanyCase cases[] = {
        {{}, false, true, true},
        {{{"TP_EMPRESA", ""}}, true, false, true},
        // Not a whole number: the rates stay unset and the remaining steps still run.
        {{{"TP_EMPRESA", "X"}}, false, false, true},
        {{{"TP_EMPRESA", "4"}}, false, false, true},
        {{{"INTE_CT", "N"}}, false, true, false},
    };
    for (const CompanyCase& c : cases) {
        SCOPED_TRACE(c.dadosSis.empty() ? std::string("demo") : c.dadosSis.begin()->first + "=" + c.dadosSis.begin()->second);
        // Each case needs a fresh company and data module; the window goes first because it uses
        // the module.
        w.reset();
        dm_.reset();
        dialogs_.clear();
        // An empty user argument leaves vgbUsuario as "IMP", which is checked below.
        open(c.dadosSis, QString());
        EXPECT_EQ(shown(QStringLiteral("Favor preencher o tipo de empresa na aba Outras Configurações nos Dados da Empresa!!!")),
                  c.typeWarning);
        EXPECT_EQ(w->alePisLida, c.ratesRead);
        if (c.ratesRead) {
            EXPECT_DOUBLE_EQ(w->alePis, 1.65);
            EXPECT_DOUBLE_EQ(w->aleCofins, 7.60);
        }
        EXPECT_EQ(w->btnFilial->isEnabled(), c.branchEnabled);
        // tamItem and consumo stay the same under every one of these settings.
        EXPECT_EQ(w->tamItem, 6);
        EXPECT_EQ(dm_->vgbUsuario, QStringLiteral("IMP"));
        EXPECT_FALSE(w->consumo);
        EXPECT_TRUE(w->fechar());
    }
}

TEST_F(ImportWindowTest, TabFollowsTheFormsOrderPassingOverDescriptionAndCfop)
{
    open();
    choose(sample(0));
    QApplication::setActiveWindow(w.get());
    w->btnXML->setFocus(Qt::OtherFocusReason);
    // The description and CFOP fields are missing from the list because Tab passes over them.
    const QStringList expected = {
        "btnXML",    "cbICMS",     "cbPIS",       "cbCOFINS",   "cbMovEst",   "btnRecalcular",     "edtDataEmi",
        "edtData",   "edtFor",     "edtCidade",   "edtEstado",  "edtTipoMov", "btnAssociarCFOPTM", "btnFilial",
        "btnCodFor", "btnImpSITE", "btnImportar", "btncod",     "btnConsumo", "btnFechar",         "btnAssociarNCM",
    };
    QStringList stops;
    for (int i = 0; i < expected.size(); ++i) {
        QWidget* f = QApplication::focusWidget();
        while (f && f->objectName().isEmpty()) f = f->parentWidget();   // an editor's inner line edit
        stops << (f ? f->objectName() : QStringLiteral("-"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (f == w->edtTipoMov) {
            // Leaving the movement type applies it and moves the focus to "Impor&tar"; the walk
            // goes on from the stop after the movement type.
            EXPECT_EQ(QApplication::focusWidget(), w->btnImportar);
            w->btnAssociarCFOPTM->setFocus(Qt::TabFocusReason);
        }
    }
    EXPECT_EQ(stops, expected);
}

// ---- file choice and grids ---------------------------------------------------------------------

TEST_F(ImportWindowTest, FirstRunOpensTheProgramFolderThenTheFileChosenLast)
{
    open();
    // With no ini yet, the dialog opens in the program folder.
    ASSERT_FALSE(fs::exists(programDir_ / "ImportacaoXML.ini"));
    choose({});   // cancelled
    ASSERT_EQ(dialogDirs.size(), 1);
    EXPECT_EQ(dialogDirs[0], QString::fromStdString(programDir_.string()));
    EXPECT_EQ(dialogFilter, QStringLiteral("Arquivos XML|*.xml"));
    EXPECT_EQ(w->arquivoLabel(), QStringLiteral("Arquivo:"));
    EXPECT_FALSE(loadListEnabled());
    // A cancelled choice writes no ini.
    EXPECT_FALSE(fs::exists(programDir_ / "ImportacaoXML.ini"));

    choose(sample(0));
    const QString path = QString::fromStdString(sample(0).string());
    // A successful load stores the full path under DIRETORIO, CAMINHO.
    EXPECT_EQ(company::IniFile(programIni()).readString(QStringLiteral("DIRETORIO"), QStringLiteral("CAMINHO")), path);
    choose({});
    // dialogDirs[1] was the load's own dialog; dialogDirs[2] opened at the stored path.
    ASSERT_EQ(dialogDirs.size(), 3);
    EXPECT_EQ(dialogDirs[2], path);
    // Cancelling with a document loaded changes nothing either.
    EXPECT_EQ(w->arquivoLabel(), QStringLiteral("Arquivo: ") + path);
    EXPECT_GT(rows(w->work().itens()), 0);
}

TEST_F(ImportWindowTest, ChosenInvoiceShowsItsLinesHeaderAndValues)
{
    open();
    EXPECT_FALSE(loadListEnabled());
    // Typed before loading: the load clears these fields and writes its own proposal, which keeps
    // 0001 here but replaces the description.
    w->edtTipoMov->setText(QStringLiteral("0001"));
    w->edtDescTM->setText(QStringLiteral("COMPRA"));
    choose(sample(0));

    EXPECT_EQ(w->arquivoLabel(), QStringLiteral("Arquivo: ") + QString::fromStdString(sample(0).string()));
    EXPECT_TRUE(loadListEnabled());
    EXPECT_TRUE(w->work().carregada());
    // The fields were cleared and hold the proposal of this load.
    EXPECT_EQ(w->edtTipoMov->text(), QStringLiteral("0001"));
    EXPECT_EQ(w->edtDescTM->text(), QStringLiteral("COMPRA PARA COMERCIALIZAÇÃO"));
    EXPECT_EQ(w->PageControl->currentIndex(), 0);

    // The grid rows are the XITEM records, with accents intact and the display formats.
    store::Table* itens = w->work().itens();
    ASSERT_NE(itens, nullptr);
    // The grid has as many rows as XITEM has records; more than one is needed for the row colour
    // check below.
    const int n = rows(itens);
    ASSERT_GT(n, 1);
    toolkit::DataGridModel& m = *w->cxGrid1->model();
    ASSERT_EQ(m.rows(), n);
    EXPECT_EQ(w->cxGrid1->focusedRow(), 0);
    itens->first();
    EXPECT_EQ(cell(w->cxGrid1, 0, "DESC_ITEM"), QString::fromStdString(itens->asString("DESC_ITEM")));
    EXPECT_EQ(cell(w->cxGrid1, 0, "VRTOTAL"), window::formatNumber(itens->asFloat("VRTOTAL"), window::ColumnFormat::Currency));
    EXPECT_TRUE(cell(w->cxGrid1, 0, "VRTOTAL").startsWith(QStringLiteral("R$ ")));
    EXPECT_TRUE(cell(w->cxGrid1, 0, "ALIQICMS").endsWith(QLatin1Char('%')));
    bool accented = false;
    for (int r = 0; r < n; ++r)
        accented = accented || cell(w->cxGrid1, r, "DESC_ITEM").contains(QRegularExpression(QStringLiteral("[çãõéâ]")));
    EXPECT_TRUE(accented);
    // Adjacent rows have different backgrounds.
    EXPECT_NE(m.data(m.index(0, 0), Qt::BackgroundRole), m.data(m.index(1, 0), Qt::BackgroundRole));
    EXPECT_FALSE(m.flags(m.index(0, 0)) & Qt::ItemIsEditable);

    // Header grid and the "Valores" editors show the XDADOS row.
    store::Table* dados = w->work().dados();
    ASSERT_TRUE(dados->first());
    EXPECT_EQ(w->cxGrid2->rowCount(), 1);
    EXPECT_EQ(cell(w->cxGrid2, 0, "CHAVE"), QString::fromStdString(dados->asString("CHAVE")));
    EXPECT_EQ(cell(w->cxGrid2, 0, "DTEMI"), QString::fromStdString(dados->asString("DTEMI")));
    // valores holds field and editor pairs; the first editor shows the invoice total, VRTOTNOTA,
    // as currency.
    QLineEdit* valorNf = w->valores.at(0).second;
    EXPECT_EQ(valorNf->text(), window::formatNumber(dados->asFloat("VRTOTNOTA"), window::ColumnFormat::Currency));
    // The emission date editor takes the header's DTEMI text as it stands.
    EXPECT_EQ(w->edtDataEmi->text(), QString::fromStdString(dados->asString("DTEMI")));
}

TEST_F(ImportWindowTest, LargeInvoiceLoadsUnderTheWaitWindowIntoTheGrid)
{
    open();
    // The first sample with its item lines repeated up to 600 lines (some hundred kilobytes).
    std::string xml = readFile(sample(0));
    // first is where the first "<det " starts, and end is just past the last "</det>", 6 being the
    // length of that tag.
    const size_t first = xml.find("<det "), end = xml.rfind("</det>") + 6;
    ASSERT_NE(first, std::string::npos);
    const std::string dets = xml.substr(first, end - first);
    int lines = 0;
    // lines counts the "<det " openings, and copies = 600 / lines rounds down: 3 lines give 200
    // copies and 600 rows, 7 lines give 85 copies and 595 rows.
    for (size_t p = dets.find("<det "); p != std::string::npos; p = dets.find("<det ", p + 1)) ++lines;
    std::string many;
    const int copies = 600 / lines;
    for (int i = 0; i < copies; ++i) many += dets;
    // The block of all item lines is replaced by the copies, which keep their order.
    xml.replace(first, end - first, many);
    const fs::path big = root() / "grande.xml";
    writeFile(big, xml);
    ASSERT_GE(fs::file_size(big), 256u * 1024);

    bool aguardeVisivel = false;
    // The zero-time single shot fires only when events are processed; it records whether the wait
    // window was up at that moment, which has to happen during the load.
    QTimer::singleShot(0, [&] { aguardeVisivel = w->aguarde() && w->aguarde()->isVisible(); });
    choose(big);
    EXPECT_TRUE(aguardeVisivel);
    EXPECT_TRUE(loadListEnabled()) << (dialogs_.last() ? dialogs_.last()->text().toStdString() : "");
    EXPECT_EQ(w->cxGrid1->rowCount(), copies * lines);
    // Once the load is over, the wait window is gone or hidden.
    EXPECT_TRUE(!w->aguarde() || !w->aguarde()->isVisible());
    w->cxGrid1->setFocusedRow(w->cxGrid1->rowCount() - 1);
    // The copies repeat the lines in order, so the last row matches row lines - 1.
    EXPECT_EQ(cell(w->cxGrid1, w->cxGrid1->rowCount() - 1, "CODPXML"), cell(w->cxGrid1, lines - 1, "CODPXML"));
}

TEST_F(ImportWindowTest, MissingWorkTableFilesAreReportedAndTheWindowCloses)
{
    open();
    // fecha releases the work tables so that their files can be deleted.
    w->work().fecha();
    for (const auto& e : fs::directory_iterator(demo_.companyDir)) {
        const std::string name = e.path().filename().string();
        // rfind(prefix, 0) == 0 tests for a prefix, so every file of both tables goes, whatever
        // its extension.
        if (name.rfind("XITEM01.", 0) == 0 || name.rfind("XDADOS01.", 0) == 0) fs::remove(e.path());
    }
    dialogs_.clear();
    choose(sample(0));
    // Both missing files are reported, items first, and the window closes.
    ASSERT_EQ(dialogs_.shown().size(), 2u);
    EXPECT_EQ(dialogs_.shown()[0].text(), QStringLiteral("Arquivo XITEM01.dbf não existe"));
    EXPECT_EQ(dialogs_.shown()[1].text(), QStringLiteral("Arquivo XDADOS01.dbf não existe"));
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(loadListEnabled());
}

TEST(ColumnFormatTest, NumbersShowTheBrazilianWay)
{
    // A dot groups thousands and a comma marks decimals. A negative currency puts the minus before
    // "R$", and Plain with 0 decimals shows 1102 with no grouping.
    const struct {
        double value;
        window::ColumnFormat format;
        int decimals;
        const char* text;
    } cases[] = {
        {1234.5, window::ColumnFormat::Currency, 2, "R$ 1.234,50"},
        {0, window::ColumnFormat::Currency, 2, "R$ 0,00"},
        {-12.3, window::ColumnFormat::Currency, 2, "-R$ 12,30"},
        {18, window::ColumnFormat::Percent, 2, "18,00%"},
        {3, window::ColumnFormat::Fixed2, 2, "3,00"},
        {0.6667, window::ColumnFormat::Plain, 4, "0,6667"},
        {1102, window::ColumnFormat::Plain, 0, "1102"},
    };
    for (const auto& c : cases) EXPECT_EQ(window::formatNumber(c.value, c.format, c.decimals), QString::fromUtf8(c.text));
}

TEST_F(ImportWindowTest, FileThatIsNoInvoiceShowsTheErrorAndEnablesNothing)
{
    open();
    const fs::path bad = root() / "pedido.xml";
    writeFile(bad, "<?xml version=\"1.0\"?><pedido><numero>1</numero></pedido>");
    // A well-formed XML that is not an invoice: an error dialog, a label that still shows the
    // path, nothing enabled, and the folder not stored in the ini.
    choose(bad);
    ASSERT_NE(dialogs_.last(), nullptr);
    EXPECT_EQ(dialogs_.last()->type(), DialogType::Error);
    EXPECT_TRUE(dialogs_.last()->text().startsWith(kXmlError)) << dialogs_.last()->text().toStdString();
    EXPECT_EQ(w->arquivoLabel(), QStringLiteral("Arquivo: ") + QString::fromStdString(bad.string()));
    EXPECT_FALSE(loadListEnabled());
    EXPECT_FALSE(fs::exists(programDir_ / "ImportacaoXML.ini"));
}

// ---- supplier and branch -----------------------------------------------------------------------

TEST_F(ImportWindowTest, SupplierSearchFillsCodeAndNameButATypedCodeIsNotLookedUp)
{
    open();
    // A typed code is kept as text; leaving the field does not look it up, so the name stays
    // empty.
    w->btnCodFor->setText(QStringLiteral("    2"));
    w->btnCodFor->setFocus();
    w->btnFilial->setFocus();   // leaving "Cod. Forn." does nothing
    EXPECT_TRUE(w->edtFor->text().isEmpty());

    searchAnswer = QStringLiteral("    1");
    // F8 runs the supplier search: the chosen code fills the field and the supplier's name fills
    // edtFor, while the city stays empty.
    QTest::keyClick(w->btnCodFor, Qt::Key_F8);
    EXPECT_EQ(w->btnCodFor->text(), QStringLiteral("    1"));
    EXPECT_EQ(w->edtFor->text(), QStringLiteral("Distribuidora Paulista de Ferragens Ltda"));
    EXPECT_TRUE(w->edtCidade->text().isEmpty());

    // A search closed without a choice changes nothing.
    searchAnswer.clear();
    // An empty answer is a search closed without a choice, so the code stays.
    w->buscaFornecedor();
    EXPECT_EQ(w->btnCodFor->text(), QStringLiteral("    1"));
}

// A branch text as typed, and whether CTFILIAL has it.
struct BranchCase {
    QString typed;
    bool registered;
};

TEST_F(ImportWindowTest, BranchLeftIsCheckedAgainstCtfilialAndPostedToTheHeader)
{
    open();
    choose(sample(0));
    const BranchCase cases[] = {
        {QStringLiteral("002"), true},
        {QStringLiteral("009"), false},
        {QStringLiteral("001' or '1'='1"), false},   // the text is a value, never SQL
    };
    for (const BranchCase& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        dialogs_.clear();
        w->btnFilial->setText(c.typed);
        // btnFilialExit checks the text. An unregistered branch shows the warning and clears both
        // the field and the header's FILIAL; a registered one is posted to the header at once.
        w->btnFilialExit();
        EXPECT_EQ(shown(QStringLiteral("  Filial não Cadastrada!  ")), !c.registered);
        EXPECT_EQ(w->btnFilial->text(), c.registered ? c.typed : QString());
        store::Table* dados = w->work().dados();
        EXPECT_EQ(dados->state(), store::Table::State::Browse);   // posted at once, nothing left pending
        ASSERT_TRUE(dados->first());
        EXPECT_EQ(QString::fromStdString(dados->asString("FILIAL")), c.registered ? c.typed : QString());
    }
}

TEST_F(ImportWindowTest, BranchFieldDoesNothingWithoutAccountingIntegration)
{
    // With INTE_CT "N" the field is disabled, and its exit handler neither checks nor warns, so
    // the typed text stays.
    open({{"INTE_CT", "N"}});
    EXPECT_FALSE(w->btnFilial->isEnabled());
    choose(sample(0));
    dialogs_.clear();
    w->btnFilial->setText(QStringLiteral("009"));
    w->btnFilialExit();
    EXPECT_TRUE(dialogs_.shown().empty());
    EXPECT_EQ(w->btnFilial->text(), QStringLiteral("009"));
    EXPECT_EQ(w->work().dados()->state(), store::Table::State::Browse);
}

TEST_F(ImportWindowTest, LeavingTheBranchFieldByTabChecksItAndF8OpensTheBranchSearch)
{
    open();
    choose(sample(0));
    QApplication::setActiveWindow(w.get());
    w->btnFilial->setFocus(Qt::OtherFocusReason);
    dialogs_.clear();
    w->btnFilial->setText(QStringLiteral("777"));
    // Tab out of the field runs the same check as btnFilialExit; F8 then opens the branch search
    // and takes its answer.
    QTest::keyClick(w->btnFilial, Qt::Key_Tab);
    EXPECT_TRUE(shown(QStringLiteral("  Filial não Cadastrada!  ")));
    EXPECT_TRUE(w->btnFilial->text().isEmpty());

    searchAnswer = QStringLiteral("002");
    QTest::keyClick(w->btnFilial, Qt::Key_F8);
    EXPECT_EQ(w->btnFilial->text(), QStringLiteral("002"));
}

TEST_F(ImportWindowTest, NewSupplierWaitsInThePanelUntilItsStateCodeIsConfirmed)
{
    open();
    // Counts the FORNECED records, with the table opened with oem set.
    auto fornecedores = [&] {
        store::OpenOptions o;
        o.oem = true;
        auto t = store::Table::open(demo_.companyDir / "FORNECED.DBF", o);
        int n = 0;
        for (bool more = t->first(); more; more = t->next()) ++n;
        return n;
    };
    const int antes = fornecedores();
    dialogs_.setFallback(ModalResult::Yes);   // register the unknown issuer
    choose(sample(1));
    EXPECT_TRUE(shown(QStringLiteral("Código do Fornecedor não existe\rDeseja cadastrar automaticamente o fornecedor?")));
    EXPECT_FALSE(w->tabForneced->isHidden());
    // The long name shows its beginning, the whole of it in the tooltip.
    EXPECT_TRUE(w->edtFor->text().startsWith(QStringLiteral("EMBALAGENS CONTAGEM"))) << w->edtFor->text().toStdString();
    EXPECT_EQ(w->edtFor->cursorPosition(), 0);
    EXPECT_EQ(w->edtFor->toolTip(), w->edtFor->text());
    // The proposed code is kept to check that it survives the confirmation.
    const QString proposto = w->btnCodFor->text();
    EXPECT_FALSE(proposto.trimmed().isEmpty());
    EXPECT_EQ(fornecedores(), antes);   // nothing reaches FORNECED before the confirmation

    // "Impor&tar" refuses while the panel waits: the supplier is not in FORNECED yet.
    w->associacao = [](store::Table& itens) { itens.setString("CODITEM", "     3"); };
    // Every line is associated first, so the refusal can only come from the supplier still
    // waiting.
    for (int r = 0; r < w->cxGrid1->rowCount(); ++r) {
        w->cxGrid1->setFocusedRow(r);
        w->associaItem();
    }
    dialogs_.clear();
    w->btnImportar->click();
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(shown(QStringLiteral("O cadastro do fornecedor não foi confirmado: informe o estado do fornecedor "
                                     "(\"Informe a Alíquota/Estado Fornecedor:\") e confirme antes de importar.\r"
                                     "Importação não realizada.")));

    // A confirmed state code hides the panel and adds exactly one record, under the proposed code.
    w->btnAliqFornecedor->setText(QStringLiteral("13"));
    w->btnConfirmar->click();
    EXPECT_TRUE(w->tabForneced->isHidden());
    EXPECT_EQ(fornecedores(), antes + 1);
    EXPECT_EQ(w->btnCodFor->text(), proposto);
}

TEST_F(ImportWindowTest, TheNextInvoiceTakesAwayTheSupplierPanelOfTheLast)
{
    open();
    dialogs_.setFallback(ModalResult::Yes);   // register the unknown issuer
    choose(sample(1));
    ASSERT_FALSE(w->tabForneced->isHidden());
    // Another invoice, of a known supplier: the waiting registration is dropped, and its panel.
    choose(sample(0));
    EXPECT_TRUE(w->tabForneced->isHidden());
    // fornecedorPendente is false: nothing waits for confirmation any more.
    EXPECT_FALSE(w->work().fornecedorPendente());
    // Back to the unknown one: asked and waiting again.
    choose(sample(1));
    EXPECT_FALSE(w->tabForneced->isHidden());
}

// ---- item grid ---------------------------------------------------------------------------------

TEST_F(ImportWindowTest, EnterOnAnItemLineHandsThatLineInEditStateToTheAssociation)
{
    open();
    choose(sample(0));
    ASSERT_GT(w->cxGrid1->rowCount(), 1);
    // An ERP item to associate: its description shows in "Desc. Prod.".
    std::string coditem, descricao;
    {
        store::OpenOptions o;
        o.oem = true;
        auto item = store::Table::open(demo_.companyDir / "ITEM.DBF", o);
        // The second ITEM record gives the code and description to associate.
        ASSERT_TRUE(item->first() && item->next());
        coditem = item->asString("CODITEM");
        descricao = item->asString("DESCRICAO");
    }
    std::vector<std::string> seen;
    // associacao gets the item table on the focused line, already in Edit state, and sets CODITEM;
    // the window posts the change afterwards.
    w->associacao = [&](store::Table& itens) {
        EXPECT_EQ(itens.state(), store::Table::State::Edit);
        seen.push_back(itens.asString("CODPXML"));
        itens.setString("CODITEM", coditem);
    };
    w->cxGrid1->setFocusedRow(1);
    // Return on the grid view runs the association once, for row 1.
    QTest::keyClick(w->cxGrid1->view(), Qt::Key_Return);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(QString::fromStdString(seen[0]), cell(w->cxGrid1, 1, "CODPXML"));
    // The change is stored and shown, with the ERP item's description.
    EXPECT_EQ(w->cxGrid1->focusedRow(), 1);
    EXPECT_EQ(cell(w->cxGrid1, 1, "CODITEM"), QString::fromStdString(coditem));
    EXPECT_EQ(cell(w->cxGrid1, 1, "DESCPROD"), QString::fromStdString(descricao));
    // Browse state: the change was posted.
    EXPECT_EQ(w->work().itens()->state(), store::Table::State::Browse);
}

// ---- closing -----------------------------------------------------------------------------------

TEST_F(ImportWindowTest, ASecondWindowOnTheSameWorkTablesEndsWithAMessageWithoutTouchingThem)
{
    open();
    choose(sample(0));
    const int items = rows(w->work().itens());
    const auto before = fs::last_write_time(demo_.companyDir / "XITEM01.DBF");
    // Another window (its own open files, as another process has) with the same names.
    dialogs_.clear();
    // A second context from the same data module, so the same table names.
    window::ImportWindowContext c = app::importContext(*dm_);
    TfrmImportacaoXML second(std::move(c));
    second.FormCreate();
    // encerrar returning true: the second window asks to end after its message.
    EXPECT_TRUE(second.encerrar());
    EXPECT_TRUE(shown(QStringLiteral("As tabelas de importação XDADOS01 e XITEM01 estão em uso por outro processo "
                                     "(outra importação desta empresa em andamento). Termine a outra importação antes "
                                     "de começar esta.")));
    // The file's write time and the first window's rows are unchanged.
    EXPECT_EQ(fs::last_write_time(demo_.companyDir / "XITEM01.DBF"), before);
    EXPECT_EQ(rows(w->work().itens()), items);
}

TEST_F(ImportWindowTest, FecharWithoutDocumentEndsWithoutTouchingTheWorkTables)
{
    open();
    // Write times before closing, which must stay the same after it.
    const auto header = fs::last_write_time(demo_.companyDir / "XDADOS01.DBF");
    const auto items = fs::last_write_time(demo_.companyDir / "XITEM01.DBF");
    w->btnFechar->click();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(fs::last_write_time(demo_.companyDir / "XDADOS01.DBF"), header);
    EXPECT_EQ(fs::last_write_time(demo_.companyDir / "XITEM01.DBF"), items);
    // The header table still has no record.
    EXPECT_EQ(fileRecords("XDADOS01.DBF"), 0);
    EXPECT_TRUE(dialogs_.shown().empty());
}

TEST_F(ImportWindowTest, FecharWithDocumentAsksForTheMovementTypeThenEmptiesBothTables)
{
    open();
    choose(sample(0));
    w->edtTipoMov->clear();   // the proposal taken away
    dialogs_.clear();
    // An empty movement type blocks closing with a message, and the rows stay.
    w->btnFechar->click();
    EXPECT_TRUE(w->isVisible());
    ASSERT_EQ(dialogs_.shown().size(), 1u);
    EXPECT_EQ(dialogs_.shown()[0].text(), QStringLiteral("Favor colocar o código do movimento antes de fechar"));
    EXPECT_GT(rows(w->work().itens()), 0);

    w->edtTipoMov->setText(QStringLiteral("0001"));
    w->btnFechar->click();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(fileRecords("XDADOS01.DBF"), 0);
    EXPECT_EQ(fileRecords("XITEM01.DBF"), 0);
    // The shared datasets and query are closed; the connection was renewed and still answers.
    EXPECT_FALSE(dm_->IBQAux.active());
    EXPECT_FALSE(dm_->ibditem.active());
    dm_->IBQAux.setText("select count(*) n from forneced");
    dm_->IBQAux.open();
    EXPECT_GT(dm_->IBQAux.asInteger("n"), 0);
}

TEST_F(ImportWindowTest, EscAnsweredNoKeepsTheRowsAndProposes0010)
{
    open();
    choose(sample(0));
    w->edtTipoMov->clear();   // the proposal taken away
    const int items = rows(w->work().itens());
    dialogs_.clear();
    dialogs_.answer(ModalResult::No);
    // Esc on the grid asks first. No keeps the window and the rows, leaves fechar() false and
    // proposes 0010 as the movement type.
    QTest::keyClick(w->cxGrid1, Qt::Key_Escape);
    ASSERT_EQ(dialogs_.shown().size(), 1u);
    EXPECT_EQ(dialogs_.shown()[0].text(), QStringLiteral("Deseja realmente fechar?"));
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->fechar());
    EXPECT_EQ(w->edtTipoMov->text(), QStringLiteral("0010"));
    EXPECT_EQ(rows(w->work().itens()), items);
    EXPECT_EQ(rows(w->work().dados()), 1);

    // The window's own close box asks as Esc does; No keeps the window and the rows ...
    dialogs_.clear();
    dialogs_.answer(ModalResult::No);
    w->close();
    EXPECT_TRUE(w->isVisible());
    ASSERT_EQ(dialogs_.shown().size(), 1u);
    EXPECT_EQ(dialogs_.shown()[0].text(), QStringLiteral("Deseja realmente fechar?"));
    EXPECT_EQ(rows(w->work().itens()), items);
    // ... and a later close path sets the flag again.
    dialogs_.answer(ModalResult::Yes);
    // Esc from btnXML, not the grid, answered Yes: the window closes and both tables are emptied.
    QTest::keyClick(w->btnXML, Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(fileRecords("XDADOS01.DBF"), 0);
    EXPECT_EQ(fileRecords("XITEM01.DBF"), 0);
}

TEST_F(ImportWindowTest, CloseBoxAsksAsEscDoesAndOnlyTheImportHandsTheInvoiceOver)
{
    open();
    choose(sample(0));   // two of three lines associated
    const int items = rows(w->work().itens());
    ASSERT_GT(items, 0);
    // Loaded: the ERP would find nothing to import if the program ended now.
    dialogs_.clear();
    dialogs_.answer(ModalResult::No);
    w->close();
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(shown(QStringLiteral("Deseja realmente fechar?")));
    EXPECT_EQ(rows(w->work().itens()), items);

    dialogs_.clear();
    dialogs_.answer(ModalResult::Yes);
    // Yes closes the window and empties both tables, so closing never hands the invoice over.
    w->close();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(fileRecords("XDADOS01.DBF"), 0);
    EXPECT_EQ(fileRecords("XITEM01.DBF"), 0);
}

// ---- movement type, tax options and import ----------------------------------------------------

// A table of the demo company, as the ERP keeps it.
std::unique_ptr<store::Table> erpTable(const fs::path& file, bool oem = true)
{
    // oem defaults to true; the work tables and sifprod are opened with false below.
    store::OpenOptions o;
    o.oem = oem;
    return store::Table::open(file, o);
}

TEST_F(ImportWindowTest, NewUserLoadsSetsTheMovementTypeUnticksATaxAndImports)
{
    open();
    choose(sample(0));
    // The load proposes movement type 0001, with its CFOP 1.102.
    EXPECT_EQ(w->edtTipoMov->text(), QStringLiteral("0001"));
    EXPECT_EQ(w->edtCFOPTM->text(), QStringLiteral("1.102"));
    const std::string chave = w->work().dados()->asString("CHAVE");

    // ICMS is not taken as credit.
    dialogs_.clear();
    // Unticking ICMS asks for a recalculation, which Recalcular then does.
    w->cbICMS->setChecked(false);
    EXPECT_TRUE(shown(QStringLiteral("Click no botão Recaular para efetuar os novos cálculos!")));
    w->btnRecalcular->click();

    // The branch proposed at start, passed through (the header takes it with its next post), then
    // movement type 5, typed and left.
    w->btnFilialExit();
    QApplication::setActiveWindow(w.get());
    w->edtTipoMov->setFocus(Qt::OtherFocusReason);
    w->edtTipoMov->setText(QStringLiteral("5"));
    QTest::keyClick(w->edtTipoMov, Qt::Key_Tab);
    // "5" is padded to four digits when the field is left, the type's description and CFOP follow,
    // and the focus moves to the import button.
    EXPECT_EQ(w->edtTipoMov->text(), QStringLiteral("0005"));
    EXPECT_EQ(w->edtDescTM->text(), QStringLiteral("COMPRA MATERIAL USO E CONSUMO"));
    EXPECT_EQ(w->edtCFOPTM->text(), QStringLiteral("1.556"));
    EXPECT_EQ(QApplication::focusWidget(), w->btnImportar);
    EXPECT_EQ(cell(w->cxGrid1, 0, "CSTPIS"), QStringLiteral("50"));   // the item's own CST (CFG_PISCOF "S")

    // One line is not associated yet: the import waits for it.
    dialogs_.clear();
    w->btnImportar->click();
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(shown(QStringLiteral("Favor associar todos os produtos")));
    // The last line without CODITEM is found and then associated by Return.
    int unassociated = -1;
    for (int r = 0; r < w->cxGrid1->rowCount(); ++r)
        if (cell(w->cxGrid1, r, "CODITEM").trimmed().isEmpty()) unassociated = r;
    ASSERT_GE(unassociated, 0);
    // "     3" is six characters wide, the same as tamItem.
    w->associacao = [](store::Table& itens) { itens.setString("CODITEM", "     3"); };
    w->cxGrid1->setFocusedRow(unassociated);
    QTest::keyClick(w->cxGrid1->view(), Qt::Key_Return);

    dialogs_.clear();
    w->btnImportar->click();
    // With every line associated, the import closes the window without any message.
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(dialogs_.shown().empty());

    // What the ERP finds.
    auto dados = erpTable(demo_.companyDir / "XDADOS01.DBF", false);
    ASSERT_TRUE(dados->first());
    EXPECT_EQ(dados->asString("CODMOV"), "0005");
    EXPECT_EQ(dados->asString("FILIAL"), "001");
    EXPECT_EQ(dados->asString("CODFOR"), w->btnCodFor->text().toStdString());
    // ICMS is unticked, so there is zero ICMS in the header and on every line.
    EXPECT_EQ(dados->asFloat("VRICMS"), 0);
    auto itens = erpTable(demo_.companyDir / "XITEM01.DBF", false);
    for (bool more = itens->first(); more; more = itens->next()) {
        EXPECT_FALSE(itens->asString("CODITEM").empty());
        EXPECT_EQ(itens->asFloat("VRICMS"), 0);
    }
    auto sifprod = erpTable(demo_.companyDir / "sifprod.dbf", false);
    // Item FP-0814's association in sifprod takes the new movement type but keeps CFOP "1102".
    ASSERT_TRUE(sifprod->locate("codpxml", {"FP-0814"}));
    EXPECT_EQ(sifprod->asString("TIPOMOV"), "0005");
    EXPECT_EQ(sifprod->asString("CFOP"), "1102");
    // The XML is archived as Importadas/<key>.xml.
    EXPECT_TRUE(fs::exists(demo_.xmlDir / "Importadas" / (chave + ".xml")));
}

// An invoice imported before (its XML in the archive folder) but not entered yet: the question
// before importing it again opens on "Não", so Enter keeps it from being imported twice.
TEST_F(ImportWindowTest, QuestionBeforeImportingAgainOpensOnNaoAndEnterRefuses)
{
    open();
    choose(sample(0));
    const std::string chave = w->work().dados()->asString("CHAVE");
    // Every unassociated line gets item "     3", so only the re-import question can stop the
    // import.
    w->associacao = [](store::Table& itens) { itens.setString("CODITEM", "     3"); };
    for (int r = 0; r < w->cxGrid1->rowCount(); ++r)
        if (cell(w->cxGrid1, r, "CODITEM").trimmed().isEmpty()) {
            w->cxGrid1->setFocusedRow(r);
            QTest::keyClick(w->cxGrid1->view(), Qt::Key_Return);
        }
    const fs::path archived = demo_.xmlDir / "Importadas" / (chave + ".xml");
    fs::create_directories(archived.parent_path());
    // An archived copy under the invoice key marks the invoice as imported before.
    writeFile(archived, "<NFe>anterior</NFe>");

    // This question on the real dialog, every other one answered by the script.
    QStringList asked;
    QString focused, marked;
    // setDialogHandler returns the handler it replaces, here the test's script. The new handler
    // passes every other request to it, and the script is put back after the click.
    toolkit::DialogHandler script = toolkit::setDialogHandler({});
    toolkit::setDialogHandler([&](const toolkit::DialogRequest& r) {
        if (!r.text.startsWith(QStringLiteral("Esta nota já foi importada antes"))) return script(r);
        asked << r.text;
        // For the re-import question a real dialog is shown. whenModal records the focused button
        // and each default button, then presses Return on the focus.
        whenModal([&](QWidget* d) {
            if (auto* b = qobject_cast<QPushButton*>(QApplication::focusWidget())) focused = b->text();
            for (auto* b : d->findChildren<QPushButton*>())
                if (b->isDefault()) marked += b->text();
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : d, Qt::Key_Return);
        });
        return toolkit::showDialogWidget(r);
    });
    w->btnImportar->click();
    toolkit::setDialogHandler(std::move(script));

    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].endsWith(QStringLiteral("Importar a nota novamente?"))) << asked[0].toStdString();
    EXPECT_EQ(focused, QStringLiteral("&Não"));
    EXPECT_EQ(marked, QStringLiteral("&Não"));
    EXPECT_TRUE(w->isVisible());   // refused: the invoice stays in the window for another try
    EXPECT_FALSE(w->work().entregue());
    // The archived copy was not overwritten.
    EXPECT_EQ(readFile(archived), "<NFe>anterior</NFe>");
}

TEST_F(ImportWindowTest, InvoiceTheErpHasAlreadyIsCancelledAndTheProgramEnds)
{
    open();
    // Sample 3's key already has an entry in the ERP: one message, the window closes, and both
    // tables are emptied.
    choose(sample(3));
    dialogs_.clear();
    w->btnImportar->click();
    ASSERT_EQ(dialogs_.shown().size(), 1u);
    EXPECT_EQ(dialogs_.shown()[0].text(), QStringLiteral("Nota Fiscal já importada!\r\nChave já se encontra nos lançamento!\r"
                                                         "Lançamento 000121\rImportação CANCELADA!"));
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(fileRecords("XDADOS01.DBF"), 0);
    EXPECT_EQ(fileRecords("XITEM01.DBF"), 0);
}

TEST_F(ImportWindowTest, MovementTypeListChangesTheCurrentLinesAssociationOnly)
{
    open();
    // Disabled until a document is loaded.
    EXPECT_FALSE(w->edtTipoMov->isEnabled());
    choose(sample(0));
    w->cxGrid1->setFocusedRow(1);
    const QString linha = cell(w->cxGrid1, 1, "CODPXML");
    searchAnswer = QStringLiteral("0007");
    QApplication::setActiveWindow(w.get());
    w->edtTipoMov->setFocus(Qt::OtherFocusReason);
    // F8 with the answer 0007 rewrites the sifprod association of row 1 only; the other
    // associations stay 0001 and none is added.
    QTest::keyClick(w->edtTipoMov, Qt::Key_F8);
    EXPECT_EQ(w->edtTipoMov->text(), QStringLiteral("0007"));
    auto sifprod = erpTable(demo_.companyDir / "sifprod.dbf", false);
    int rows = 0;
    for (bool more = sifprod->first(); more; more = sifprod->next()) {
        ++rows;
        const bool picked = QString::fromStdString(sifprod->asString("CODPXML")) == linha;
        EXPECT_EQ(sifprod->asString("TIPOMOV"), picked ? "0007" : "0001") << sifprod->asString("CODPXML");
    }
    EXPECT_EQ(rows, 4);   // the demo's associations, none added
    EXPECT_EQ(w->work().dados()->asString("CODMOV"), "");   // applied only when the field is left
}

TEST_F(ImportWindowTest, ConsumptionNcmAndEntryDate)
{
    open();
    choose(sample(0));
    EXPECT_FALSE(w->consumo);
    // btnConsumo sets consumo and turns the CFOP of every line to 1556.
    w->btnConsumo->click();
    EXPECT_TRUE(w->consumo);
    for (int r = 0; r < w->cxGrid1->rowCount(); ++r) EXPECT_EQ(cell(w->cxGrid1, r, "CFOP"), QStringLiteral("1556"));

    dialogs_.clear();
    w->btnAssociarNCM->click();
    ASSERT_FALSE(dialogs_.shown().empty());
    EXPECT_EQ(dialogs_.last()->text(), QStringLiteral("NCM associados com sucesso!"));

    QApplication::setActiveWindow(w.get());
    w->edtData->setFocus(Qt::OtherFocusReason);
    w->edtData->setDate(QDate(2012, 3, 20));
    // Leaving the date with Tab writes DTENT as day/month/year.
    QTest::keyClick(w->edtData, Qt::Key_Tab);
    EXPECT_EQ(w->work().dados()->asString("DTENT"), "20/03/2012");
}

TEST_F(ImportWindowTest, SupplierPanelTakesItsStateFromTheStateSearchAsANumber)
{
    open();
    dialogs_.setFallback(ModalResult::Yes);   // register the unknown issuer
    choose(sample(1));
    ASSERT_FALSE(w->tabForneced->isHidden());
    searchAnswer = QStringLiteral("25");
    // The state search is the QAction named btnAliqFornecedorBusca inside the field, and its
    // answer fills the text.
    w->btnAliqFornecedor->findChild<QAction*>(QStringLiteral("btnAliqFornecedorBusca"))->trigger();
    EXPECT_EQ(w->btnAliqFornecedor->text(), QStringLiteral("25"));

    dialogs_.clear();
    w->btnAliqFornecedor->setText(QStringLiteral("MG"));
    w->btnConfirmar->click();
    // A state that is not an integer keeps the panel open and shows the conversion message.
    EXPECT_TRUE(shown(QStringLiteral("'MG' não é um valor inteiro válido")));
    EXPECT_FALSE(w->tabForneced->isHidden());

    w->btnAliqFornecedor->setText(QStringLiteral("013"));
    w->btnConfirmar->click();
    EXPECT_TRUE(w->tabForneced->isHidden());
    auto forneced = erpTable(demo_.companyDir / "FORNECED.DBF");
    ASSERT_TRUE(forneced->locate("codigo_for", {w->btnCodFor->text().toStdString()}));
    // "013" is stored as an integer, right-aligned in three characters: " 13".
    EXPECT_EQ(forneced->asString("COD_EST"), " 13");
}

TEST_F(ImportWindowTest, ProposedCodeThatMustBeConvertedEndsTheRunWithoutHandingOver)
{
    open();
    {
        // TIPOMOV's 0001 is rewritten as "1", and the table is closed at the end of the block,
        // before the load proposes it.
        auto tipomov = erpTable(demo_.companyDir / "TIPOMOV.DBF");
        ASSERT_TRUE(tipomov->locate("codigo_tm", {"0001"}));
        tipomov->edit();
        tipomov->setString("CODIGO_TM", "1");
        tipomov->post();
    }
    choose(sample(0));
    EXPECT_TRUE(shown(QStringLiteral("Tipo de Movimento precisa ser convertido!\rFavor entrar em contato com o Suporte!")));
    // The load ends the run: a message, the window closed, and both tables emptied.
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(fileRecords("XDADOS01.DBF"), 0);
    EXPECT_EQ(fileRecords("XITEM01.DBF"), 0);
}

// ---- authorisation status ----------------------------------------------------------------------

TEST_F(ImportWindowTest, StatusLineUnderTheFileLabelAndTheImportQuestion)
{
    open();
    EXPECT_TRUE(w->lblSituacao->text().isEmpty());

    // The processed sample: authorised and signed, green; the import asks nothing.
    choose(sample(0));
    // Authorised with a valid signature: green text, and confirmaSituacao passes without asking.
    EXPECT_TRUE(w->lblSituacao->text().startsWith(QStringLiteral("NF-e autorizada: protocolo "))) << w->lblSituacao->text().toStdString();
    EXPECT_TRUE(w->lblSituacao->text().contains(QStringLiteral("assinatura válida")));
    EXPECT_TRUE(w->lblSituacao->styleSheet().contains(QStringLiteral("#007a00")));
    dialogs_.clear();
    EXPECT_TRUE(w->confirmaSituacao());
    EXPECT_TRUE(dialogs_.shown().empty());

    // The bare NFe: no protocol, amber, no question either.
    choose(sample(1));
    // No protocol: amber text, and still no question.
    EXPECT_TRUE(w->lblSituacao->text().startsWith(QStringLiteral("NF-e sem protocolo de autorização")));
    EXPECT_TRUE(w->lblSituacao->styleSheet().contains(QStringLiteral("#b36b00")));
    EXPECT_TRUE(w->confirmaSituacao());

    // The same processed invoice with a denied protocol: red with the reason, and the question.
    std::string xml = readFile(sample(0));
    const std::string authorised = "<cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>";
    ASSERT_NE(xml.find(authorised), std::string::npos);
    // In a copy of the processed sample, cStat 100 becomes 110, Uso Denegado.
    xml.replace(xml.find(authorised), authorised.size(), "<cStat>110</cStat><xMotivo>Uso Denegado</xMotivo>");
    const fs::path denied = root() / "denegada.xml";
    writeFile(denied, xml);
    choose(denied);
    // A denied invoice still loads.
    EXPECT_TRUE(loadListEnabled());
    EXPECT_TRUE(w->lblSituacao->text().startsWith(QStringLiteral("NF-e não autorizada: 110 - Uso Denegado")));
    EXPECT_TRUE(w->lblSituacao->styleSheet().contains(QStringLiteral("#c00000")));
    dialogs_.clear();
    // The question ends with "Confirma a importação?", and answering No makes confirmaSituacao
    // false.
    dialogs_.answer(ModalResult::No);
    EXPECT_FALSE(w->confirmaSituacao());
    ASSERT_NE(dialogs_.last(), nullptr);
    EXPECT_TRUE(dialogs_.last()->text().endsWith(QStringLiteral("\rConfirma a importação?")));
    EXPECT_TRUE(dialogs_.last()->text().contains(QStringLiteral("110 - Uso Denegado")));

    // A status longer than the window is wide (several reasons) wraps within the width and is given
    // the height of every line: nothing of it is cut.
    const QString longo = w->lblSituacao->text() + QStringLiteral("; ") + w->lblSituacao->text() + QStringLiteral("; ") +
                          w->lblSituacao->text();
    w->lblSituacao->setText(longo);
    // The window is narrowed to its minimum width, and qWait lets the pending layout run.
    w->resize(w->minimumSizeHint().width(), w->height());
    QTest::qWait(50);   // the layout requests run
    // heightForWidth at the current width must be more than one line. The label must be at least
    // that tall and stay inside its parent's contents.
    const int altura = w->lblSituacao->heightForWidth(w->lblSituacao->width());
    EXPECT_GT(altura, w->lblSituacao->fontMetrics().lineSpacing());   // more than one line at this width
    EXPECT_GE(w->lblSituacao->height(), altura);
    EXPECT_LE(w->lblSituacao->geometry().right(), w->lblSituacao->parentWidget()->contentsRect().right());
}

} // namespace
} // namespace korvan::test
