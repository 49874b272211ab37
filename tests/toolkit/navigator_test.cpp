// TeDBNavegadorCX over real DBF tables in temporary folders (and once over a Qt item model), on
// the offscreen platform. Messages and input boxes are answered from scripts; the locked record is
// held by a second process (toolkit_hold_record) and the timed message runs on a manual clock.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "store/dbf_file.h"
#include "store/error.h"
#include "store/index.h"
#include "store/table.h"
#include "tests/toolkit/qt_support.h"
#include "toolkit/data_grid.h"
#include "toolkit/data_source.h"
#include "toolkit/db_controls.h"
#include "toolkit/dialogs.h"
#include "toolkit/input_query.h"
#include "toolkit/message_time.h"
#include "toolkit/navigator.h"
#include "toolkit/timer.h"

using namespace korvan::toolkit;
namespace store = korvan::store;
namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary mode, so the export checks below can look at raw bytes such as
// the "PK" at the start of an xlsx. It is only called after the test has asserted that the file
// exists.
std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A registry window as the ERP's are built: the navigator across the top, a registration tab with
// the code and name edits, a consultation tab with the grid.
class NavigatorTest : public ::testing::Test {
public:
    // CLIENTES: CODIGO (type and width per test), NOME C 30, CIDADE C 20.
    void makeTable(char codeType, int codeWidth, const std::vector<std::pair<std::string, std::string>>& rows,
                   bool index = false)
    {
        // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so each call gets
        // a fresh folder. ButtonStatesFollowTheTable calls makeTable once per case, and TearDown
        // removes each folder before the next is made.
        std::string tmpl = (fs::temp_directory_path() / "korvan-nav-XXXXXX").string();
        dir = mkdtemp(tmpl.data());
        path = dir / "CLIENTES.DBF";
        // The fields are added in the same order as the values given to appendRecord below:
        // CODIGO, NOME, CIDADE.
        store::TableBuilder b(path);
        ASSERT_TRUE(b.addField("CODIGO", codeType, codeWidth, 0));
        ASSERT_TRUE(b.addField("NOME", 'C', 30, 0));
        ASSERT_TRUE(b.addField("CIDADE", 'C', 20, 0));
        ASSERT_TRUE(b.execute()) << b.error();
        {
            // This open lives in its own scope, so it is closed before the exclusive open that
            // builds the index and before the table the test keeps.
            auto t = store::Table::open(path);
            // Every record gets CIDADE "Curitiba". The record-reuse test reads that value back
            // from the copied record.
            for (const auto& [code, name] : rows) t->appendRecord({code, name, "Curitiba"});
        }
        store::OpenOptions opts;
        if (index) {
            {
                // The index tag is created over an exclusive open. The surrounding scope closes
                // that open before the shared open at the end of makeTable.
                auto t = store::Table::open(path, {.mode = store::ShareMode::Exclusive});
                store::createIndexTag(*t, dir / "CLICOD.cdx", "CLICOD", "CODIGO");
            }
            opts.indexFiles = {dir / "CLICOD.cdx"};
        }
        // The table the test keeps is opened with the default share mode. This lets onDisk and the
        // toolkit_hold_record process open the same file while it stays open here.
        table = store::Table::open(path, opts);
        // With the CLICOD tag set, moving through the table follows CODIGO order rather than the
        // order the records were written.
        if (index)
            table->setOrder("CLICOD");
        // The data source is bound and put on the first record before the window is built, so the
        // edits made in buildWindow start on record 1.
        ds.setTable(table.get());
        ds.first();
        buildWindow();
    }

    void buildWindow()
    {
        // The window is rebuilt on every call. Its controls are Qt children of it, so resetting
        // this pointer deletes the navigator, the tabs, the edits and the grid with it.
        window = std::make_unique<QWidget>();
        window->resize(900, 400);
        auto* layout = new QVBoxLayout(window.get());
        nav = new TeDBNavegadorCX(window.get());
        layout->addWidget(nav);
        pages = new QTabWidget(window.get());
        layout->addWidget(pages);
        // These two pages have no parent until addTab below takes them into the tab widget.
        cadastro = new QWidget;
        consulta = new QWidget;
        pages->addTab(cadastro, "Cadastro");
        pages->addTab(consulta, "Pesquisa");
        auto* cl = new QVBoxLayout(cadastro);
        codigo = new TDBEdit(cadastro);
        codigo->setDataSource(&ds);
        codigo->setDataField("CODIGO");
        nome = new TDBEdit(cadastro);
        nome->setDataSource(&ds);
        nome->setDataField("NOME");
        cl->addWidget(codigo);
        cl->addWidget(nome);
        grid = new DataGrid(consulta);
        grid->addColumn("Código", "CODIGO", 60);
        grid->addColumn("Nome", "NOME", 200);
        (new QVBoxLayout(consulta))->addWidget(grid);
        // The navigator is handed the code and name edits, the grid, the tab widget and both pages
        // through its public fields. All of them are set before setDataSource.
        nav->nDbEditCodigo = codigo;
        nav->nDbEditNome = nome;
        nav->nDbGridConsulta = grid;
        nav->nPageControl = pages;
        nav->nTabSheetCadastro = cadastro;
        nav->nTabSheetConsulta = consulta;
        nav->setDataSource(&ds);
        // Replacing abreArquivo records the exported file's name instead of opening it, so the
        // export test can check which file would have been opened.
        nav->abreArquivo = [this](const QString& f) { opened << f; };
        // Each of the ten event hooks is set to record its own name and the sender it was raised
        // with. Tests then compare the order of the events and which button raised them.
        for (auto* ev : {&nav->beforeInsert, &nav->afterInsert, &nav->beforeDelete, &nav->afterDelete,
                         &nav->beforePost, &nav->afterPost, &nav->afterEdit, &nav->BeforeEdit, &nav->AfterCancel,
                         &nav->AfterChange}) {
            // The loop only has a pointer to the hook, so the name is chosen by comparing that
            // pointer with each hook's address. The last branch covers AfterChange.
            const char* name = ev == &nav->beforeInsert  ? "beforeInsert"
                               : ev == &nav->afterInsert ? "afterInsert"
                               : ev == &nav->beforeDelete ? "beforeDelete"
                               : ev == &nav->afterDelete  ? "afterDelete"
                               : ev == &nav->beforePost   ? "beforePost"
                               : ev == &nav->afterPost    ? "afterPost"
                               : ev == &nav->afterEdit    ? "afterEdit"
                               : ev == &nav->BeforeEdit   ? "BeforeEdit"
                               : ev == &nav->AfterCancel  ? "AfterCancel"
                                                          : "AfterChange";
            *ev = [this, name](QObject* sender) { events.push_back({name, sender}); };
        }
    }

    // Waiting for the window to become active lets the hasFocus checks in the tests see real
    // keyboard focus.
    void show()
    {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // The window goes first, taking with it the controls that hold &ds. Then the grid's table is
    // closed, ds is unbound, and the main table is closed. ButtonStatesFollowTheTable also calls
    // this inside its loop; afterwards the resets find empty pointers.
    void TearDown() override
    {
        window.reset();
        gridTable.reset();
        ds.setTable(nullptr);
        table.reset();
        if (!dir.empty())
            fs::remove_all(dir);
    }

    // The names of the enabled buttons, in order.
    std::vector<std::string> enabledButtons() const
    {
        // Names are collected in the order botoes() returns the buttons. The expected lists in the
        // tests must therefore follow the bar's order, not alphabetical order.
        std::vector<std::string> out;
        for (TeBitBtn2* b : nav->botoes())
            if (b->isEnabled())
                out.push_back(b->objectName().toStdString());
        return out;
    }

    std::string onDisk(uint32_t recno, const char* field)
    {
        auto t = store::Table::open(path);
        if (!t->go(recno))
            return "<none>";
        return t->isDeleted() ? "<deleted>" : t->asString(field);
    }

    std::vector<std::string> eventNames() const
    {
        std::vector<std::string> out;
        for (const auto& e : events) out.push_back(e.first);
        return out;
    }

    fs::path dir, path;
    // gridTable is a second open of the same file. Only the export test uses it, to feed the grid
    // through TableRows; the navigator and edits use table.
    std::unique_ptr<store::Table> table, gridTable;
    DataSource ds;
    std::unique_ptr<QWidget> window;
    TeDBNavegadorCX* nav = nullptr;
    QTabWidget* pages = nullptr;
    QWidget *cadastro = nullptr, *consulta = nullptr;
    TDBEdit *codigo = nullptr, *nome = nullptr;
    DataGrid* grid = nullptr;
    // Each entry pairs the hook's name with the sender it was raised with, in the order the hooks
    // fired.
    std::vector<std::pair<std::string, QObject*>> events;
    QStringList opened;
    ScriptedDialogs dialogs;
    ScriptedInputs inputs;
};

// ---- the bar ------------------------------------------------------------------------------------

TEST_F(NavigatorTest, FifteenButtonsInOrderWithKindsCaptionsHintsAndLayout)
{
    // One numeric record, with CODIGO as N of width 5.
    makeTable('N', 5, {{"1", "Ana"}});
    show();
    struct Row {
        const char* name;
        TKindPersonalizado kind;
        const char* caption;
        const char* hint;
    };
    // The rows are in bar order, and the captions and hints are compared exactly, including the
    // trailing spaces some hints carry.
    const Row rows[] = {
        {"nBtnIncluir", eIncluir, "&Incluir", "Inclui um novo registro"},
        {"nBtnAlterar", eAlterar, "&Alterar", "Altera o registro"},
        {"nBtnGravar", eGravar, "&Gravar", "Grava o registro "},
        {"nBtnExcluir", eExcluir, "&Excluir", "Exclui o registro "},
        {"nBtnCancelar", eCancelar, "Ca&ncelar", "Cancela a Inclusão ou Alteração do registro "},
        {"nBtnPrimeiro", ePrimeiro, "P&rimeiro", "Retorna para o primeiro registro"},
        {"nBtnAnterior", eAnterior, "Anteri&or", "Retorna para o registro anterior"},
        {"nBtnProximo", eProximo, "&Próximo", "Avança para o próximo registro"},
        {"nBtnUltimo", eUltimo, "&Último", "Avança para o último registro"},
        {"nBtnAtualiza", eAtualizar, "A&tualizar", "Atualiza os registros"},
        {"nBtnPesquisaCodigo", ePesquisar, "Código", "Permite fazer uma pesquisa por código"},
        {"nBtnPesquisaNome", ePesquisar, "Nome", "Permite fazer uma pesquisa por nome"},
        {"nBtnExporta", eGrafico, "Exportar", "Exporta os dados do Grid"},
        {"nBtnGenerico", ePesquisar, "Genérica", "Permite fazer uma pesquisa genérica"},
        {"nBtnFechar", eFechar, "&Fechar", "Fecha o formulário"},
    };
    const auto buttons = nav->botoes();
    ASSERT_EQ(buttons.size(), 15u);
    // The integer division drops any remainder, so the buttons may not fill the bar. For example,
    // a bar 870 wide gives w = 58, and the third button sits at x = 3 + 2*58 = 119.
    const int w = nav->width() / 15;
    EXPECT_EQ(nav->height(), 50);
    for (size_t i = 0; i < buttons.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        TeBitBtn2* b = buttons[i];
        EXPECT_EQ(b->objectName(), QString(rows[i].name));
        EXPECT_EQ(b->kindPersonalizado(), rows[i].kind);
        EXPECT_EQ(b->caption(), QString::fromUtf8(rows[i].caption));
        EXPECT_EQ(b->hint(), QString::fromUtf8(rows[i].hint));
        EXPECT_EQ(b->geometry(), QRect(3 + int(i) * w, 0, w, 50));
        EXPECT_EQ(b->glyphLayout(), GlyphLayout::Top);
        EXPECT_TRUE(b->wordWrap());
        if (i > 0) {
            // Tab order follows the bar: each button's next widget in the focus chain is the
            // button to its right.
            EXPECT_EQ(buttons[i - 1]->nextInFocusChain(), b);
        }
    }
    // The published properties' defaults.
    TeDBNavegadorCX fresh;
    EXPECT_FALSE(fresh.nAcessoPesquisa);
    EXPECT_TRUE(fresh.nAcessoIncluir && fresh.nAcessoAlterar && fresh.nAcessoExcluir && fresh.nAcessoConsulta);
    EXPECT_EQ(fresh.nDbCodigoTipo, nDbInteger);
    EXPECT_FALSE(fresh.nDbCodigoEdita);
    EXPECT_FALSE(fresh.nReaproveitaRegistro);
    EXPECT_EQ(fresh.CaptionBtnGenerico(), QStringLiteral("Genérica"));
    // At creation: automatic editing off, both tab captions, Incluir focused.
    EXPECT_FALSE(ds.autoEdit());
    // The pages were added as "Cadastro" and "Pesquisa". After the navigator is bound they carry
    // these captions, with accelerators.
    EXPECT_EQ(pages->tabText(0), QStringLiteral("Ca&dastro"));
    EXPECT_EQ(pages->tabText(1), QStringLiteral("Consu&lta"));
    EXPECT_TRUE(nav->nBtnIncluir->hasFocus());
}

TEST_F(NavigatorTest, WithoutDataSourceOnlyExportGenericAndCloseMayBeEnabled)
{
    makeTable('N', 5, {{"1", "Ana"}});
    // Unbinding the data source before show leaves the navigator with nothing to move, insert or
    // search.
    nav->setDataSource(nullptr);
    show();
    EXPECT_EQ(enabledButtons(), (std::vector<std::string>{"nBtnExporta", "nBtnFechar"}));
    // The generic search is enabled once the owner gives one, and called with the navigator.
    QObject* sender = nullptr;
    // Giving the generic-search handler is what enables nBtnGenerico. Before that, only Exporta
    // and Fechar were enabled.
    nav->setOnePesquisaGenerica([&](QObject* s) { sender = s; });
    EXPECT_TRUE(nav->nBtnGenerico->isEnabled());
    nav->nBtnGenerico->click();
    EXPECT_EQ(sender, nav);
    // Fechar without data does nothing.
    nav->nBtnFechar->click();
    EXPECT_TRUE(window->isVisible());
}

TEST_F(NavigatorTest, ButtonStatesFollowTheTable)
{
    // Each case builds its own three-record table, applies its move, and compares the full enabled
    // list, in bar order.
    struct Case {
        const char* what;
        std::function<void(NavigatorTest&)> move;
        std::vector<std::string> enabled;
    };
    const std::vector<Case> cases = {
        {"on the first record", [](NavigatorTest&) {},
         {"nBtnIncluir", "nBtnAlterar", "nBtnExcluir", "nBtnProximo", "nBtnUltimo", "nBtnAtualiza",
          "nBtnPesquisaCodigo", "nBtnPesquisaNome", "nBtnExporta", "nBtnFechar"}},
        {"in the middle", [](NavigatorTest& t) { t.nav->nBtnProximo->click(); },
         {"nBtnIncluir", "nBtnAlterar", "nBtnExcluir", "nBtnPrimeiro", "nBtnAnterior", "nBtnProximo", "nBtnUltimo",
          "nBtnAtualiza", "nBtnPesquisaCodigo", "nBtnPesquisaNome", "nBtnExporta", "nBtnFechar"}},
        {"on the last", [](NavigatorTest& t) { t.nav->nBtnUltimo->click(); },
         {"nBtnIncluir", "nBtnAlterar", "nBtnExcluir", "nBtnPrimeiro", "nBtnAnterior", "nBtnAtualiza",
          "nBtnPesquisaCodigo", "nBtnPesquisaNome", "nBtnExporta", "nBtnFechar"}},
        {"inserting", [](NavigatorTest& t) { t.nav->nBtnIncluir->click(); },
         {"nBtnGravar", "nBtnCancelar", "nBtnExporta", "nBtnFechar"}},
        {"editing", [](NavigatorTest& t) { t.nav->nBtnAlterar->click(); },
         {"nBtnGravar", "nBtnCancelar", "nBtnExporta", "nBtnFechar"}},
        {"without alter and delete permission",
         [](NavigatorTest& t) {
             // The permissions are plain fields. ChecaStatusNavegador is called so the buttons are
             // evaluated again with the new values.
             t.nav->nAcessoAlterar = t.nav->nAcessoExcluir = false;
             t.nav->ChecaStatusNavegador();
         },
         {"nBtnIncluir", "nBtnProximo", "nBtnUltimo", "nBtnAtualiza", "nBtnPesquisaCodigo", "nBtnPesquisaNome",
          "nBtnExporta", "nBtnFechar"}},
        {"without include permission",
         [](NavigatorTest& t) {
             t.nav->nAcessoIncluir = false;
             t.nav->ChecaStatusNavegador();
         },
         {"nBtnAlterar", "nBtnExcluir", "nBtnProximo", "nBtnUltimo", "nBtnAtualiza", "nBtnPesquisaCodigo",
          "nBtnPesquisaNome", "nBtnExporta", "nBtnFechar"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Building and tearing down inside the loop starts every case on record 1 of a fresh table
        // and window. The fixture's own TearDown still runs once after the test.
        makeTable('N', 5, {{"1", "Ana"}, {"2", "Bia"}, {"3", "Caio"}});
        show();
        c.move(*this);
        EXPECT_EQ(enabledButtons(), c.enabled);
        // The registration page stays enabled in every case, including while inserting and
        // editing.
        EXPECT_TRUE(cadastro->isEnabled());
        TearDown();
    }
}

TEST_F(NavigatorTest, WithoutConsultationPermissionTheGridIsHidden)
{
    makeTable('N', 5, {{"1", "Ana"}});
    show();
    pages->setCurrentWidget(consulta);
    EXPECT_TRUE(grid->isVisible());
    // Clearing nAcessoConsulta only takes effect when ChecaStatusNavegador runs. It then hides the
    // grid even while its page is the current one.
    nav->nAcessoConsulta = false;
    nav->ChecaStatusNavegador();
    EXPECT_FALSE(grid->isVisible());
}

TEST_F(NavigatorTest, EmptyTableAllowsOnlyIncludeWhichProposesOne)
{
    // With no records, moving, altering and deleting are all disabled, but Atualiza and both
    // searches stay enabled.
    makeTable('N', 5, {});
    show();
    EXPECT_EQ(enabledButtons(), (std::vector<std::string>{"nBtnIncluir", "nBtnAtualiza", "nBtnPesquisaCodigo",
                                                           "nBtnPesquisaNome", "nBtnExporta", "nBtnFechar"}));
    nav->nBtnIncluir->click();
    EXPECT_EQ(table->state(), store::Table::State::Insert);
    // An empty N code starts at "1", matching the null case of proximoCodigo below.
    EXPECT_EQ(codigo->text(), QStringLiteral("1"));
}

// ---- include --------------------------------------------------------------------------------

TEST(ProximoCodigo, EachKindFromTheLastCode)
{
    using F = NavigatorData::Field;
    // Each case gives the code kind, the code field as F (its type letter and width), the last
    // code, and whether there was no last code.
    struct Case {
        TeDBTipoCampo kind;
        F field;
        const char* last;
        bool null;
        const char* expected;
    };
    // Worked examples: Strzero with C 6 and last code "000041" adds one and pads to six, giving
    // "000042". N 4 with "9" gives "0010". C 3 with "999" gives "1000", wider than the field.
    // StrBranco pads with spaces, so "  41" gives "    42". Livre returns the last code unchanged.
    // Data adds one day.
    const Case cases[] = {
        {nDbInteger, F{0, 'N', 5}, "41", false, "42"},
        {nDbInteger, F{0, 'N', 5}, "", true, "1"},
        {nDbStrzero, F{0, 'C', 6}, "000041", false, "000042"},
        {nDbStrzero, F{0, 'C', 6}, "", true, "000001"},
        {nDbStrzero, F{0, 'N', 4}, "9", false, "0010"},
        {nDbStrzero, F{0, 'C', 3}, "999", false, "1000"},   // never cut
        {nDbStrBranco, F{0, 'C', 6}, "  41", false, "    42"},
        {nDbStrBranco, F{0, 'C', 6}, "", true, "     1"},
        {nDbLivre, F{0, 'C', 6}, "AB-7", false, "AB-7"},
        {nDbData, F{0, 'D', 8}, "31/12/2012", false, "01/01/2013"},
        {nDbData, F{0, 'D', 8}, "", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        EXPECT_EQ(proximoCodigo(c.kind, c.field, c.last, c.null), QString(c.expected));
    }
    // A last code that is not a number makes Strzero throw StoreError instead of proposing a code.
    EXPECT_THROW(proximoCodigo(nDbStrzero, F{0, 'C', 6}, "A1", false), store::StoreError);
}

TEST_F(NavigatorTest, StrzeroAfter000041ProposesTheNextAndInsertGoesToTheRegistrationTab)
{
    // The two records end in "000041", so the proposal is that code plus one, padded to six.
    makeTable('C', 6, {{"000040", "Ana"}, {"000041", "Bia"}});
    nav->nDbCodigoTipo = nDbStrzero;
    show();
    // Starting on the consultation page shows that Incluir switches to the registration page by
    // itself.
    pages->setCurrentWidget(consulta);
    nav->nBtnIncluir->click();
    EXPECT_EQ(codigo->text(), QStringLiteral("000042"));
    EXPECT_EQ(pages->currentWidget(), cadastro);
    EXPECT_FALSE(grid->isEnabled());
    // The code is not the user's to type: its edit is off and the name edit has the focus.
    EXPECT_FALSE(codigo->isEnabled());
    EXPECT_TRUE(nome->hasFocus());
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"beforeInsert", "afterInsert"}));
    // Both insert events are raised with nBtnIncluir as their sender.
    EXPECT_EQ(events[0].second, nav->nBtnIncluir);
    EXPECT_EQ(events[1].second, nav->nBtnIncluir);

    QTest::keyClicks(nome, "Caio");
    nav->nBtnGravar->click();
    // The new record is the third one written, so it is read back as record 3.
    EXPECT_EQ(onDisk(3, "CODIGO"), "000042");
    EXPECT_EQ(onDisk(3, "NOME"), "Caio");
    EXPECT_TRUE(grid->isEnabled());
    // After posting, the grid is enabled again and the focus returns to Incluir.
    EXPECT_TRUE(nav->nBtnIncluir->hasFocus());
    EXPECT_EQ(events.back().first, "afterPost");
    EXPECT_EQ(events.back().second, nav->nBtnGravar);
}

TEST_F(NavigatorTest, EditableCodeGetsTheFocus)
{
    makeTable('N', 5, {{"7", "Ana"}});
    // With nDbCodigoEdita set, the code edit stays enabled on insert and takes the focus instead
    // of the name edit.
    nav->nDbCodigoEdita = true;
    show();
    nav->nBtnIncluir->click();
    EXPECT_TRUE(codigo->isEnabled());
    EXPECT_TRUE(codigo->hasFocus());
    EXPECT_EQ(codigo->text(), QStringLiteral("8"));
}

TEST_F(NavigatorTest, RecordReuseOnAnIndexedTableCopiesTheLastRecordsValues)
{
    // In CLICOD order the codes run 2, 5, 9, but they were written as 5, 9, 2.
    makeTable('N', 5, {{"5", "Ana"}, {"9", "Bia"}, {"2", "Caio"}}, /*index*/ true);
    nav->nReaproveitaRegistro = true;
    show();
    nav->nBtnIncluir->click();
    // The order is dropped: the last record is the last one written ("2", Caio).
    EXPECT_TRUE(table->order().empty());
    // The proposal is "3": one more than the last record written ("2"), not one more than the
    // highest code in the index ("9").
    EXPECT_EQ(codigo->text(), QStringLiteral("3"));
    EXPECT_EQ(table->asString("NOME"), "Caio");
    EXPECT_EQ(table->asString("CIDADE"), "Curitiba");
    // The insert is cancelled before the order is set again, so the table is browsing when
    // setOrder runs.
    nav->nBtnCancelar->click();

    // Without reuse nothing is copied.
    table->setOrder("CLICOD");
    nav->nReaproveitaRegistro = false;
    // Without reuse, the new record's NOME starts empty.
    nav->nBtnIncluir->click();
    EXPECT_EQ(table->asString("NOME"), "");
}

// ---- save, cancel, delete --------------------------------------------------------------------

TEST_F(NavigatorTest, SaveErrorIsShownAndTheRecordStaysInEditState)
{
    makeTable('N', 5, {{"1", "Ana"}});
    show();
    // The failure comes from the store table's own before-post hook. The navigator shows its
    // message, prefixed with "Erro ao Salvar : ", as a warning.
    table->setBeforePost([](store::Table&) { throw store::StoreError("disco cheio"); });
    nav->nBtnAlterar->click();
    nav->nBtnGravar->click();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].text(), QStringLiteral("Erro ao Salvar : disco cheio"));
    EXPECT_EQ(dialogs.shown()[0].type(), DialogType::Warning);
    EXPECT_EQ(table->state(), store::Table::State::Edit);
    EXPECT_TRUE(nav->nBtnGravar->isEnabled());
    EXPECT_FALSE(grid->isEnabled());
    // beforePost fired but afterPost did not, because the post never completed.
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"BeforeEdit", "afterEdit", "beforePost"}));
}

TEST_F(NavigatorTest, BeforePostThatAbortsStopsSilently)
{
    makeTable('N', 5, {{"1", "Ana"}});
    show();
    // Abort() in the navigator's beforePost stops the save without any message. The record stays
    // in Edit, and the typed "X" never reaches the file.
    nav->beforePost = [](QObject*) { Abort(); };
    nav->nBtnAlterar->click();
    QTest::keyClicks(nome, "X");
    nav->nBtnGravar->click();
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_EQ(table->state(), store::Table::State::Edit);
    EXPECT_EQ(onDisk(1, "NOME"), "Ana");
}

TEST_F(NavigatorTest, CancelDropsTheChanges)
{
    makeTable('N', 5, {{"1", "Ana"}});
    show();
    nav->nBtnAlterar->click();
    QTest::keyClicks(nome, "XYZ");
    // Cancel puts the edit back to the stored "Ana", and the file is untouched.
    nav->nBtnCancelar->click();
    EXPECT_EQ(table->state(), store::Table::State::Browse);
    EXPECT_EQ(nome->text(), QStringLiteral("Ana"));
    EXPECT_EQ(onDisk(1, "NOME"), "Ana");
    EXPECT_TRUE(grid->isEnabled());
    EXPECT_EQ(events.back().first, "AfterCancel");
}

TEST_F(NavigatorTest, DeleteAsksAndRaisesAfterDeleteWhateverTheAnswer)
{
    makeTable('N', 5, {{"1", "Ana"}, {"2", "Bia"}});
    show();
    // dialogs.answer scripts the reply to the next confirmation. With No, the record is kept, but
    // beforeDelete and afterDelete both still fire.
    dialogs.answer(ModalResult::No);
    nav->nBtnExcluir->click();
    EXPECT_EQ(dialogs.last()->text(), QStringLiteral("Confirma a exclusão deste registro"));
    EXPECT_EQ(dialogs.last()->type(), DialogType::Confirmation);
    EXPECT_EQ(onDisk(1, "NOME"), "Ana");
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"beforeDelete", "afterDelete"}));
    EXPECT_EQ(events.back().second, nav->nBtnExcluir);

    dialogs.answer(ModalResult::Yes);
    nav->nBtnExcluir->click();
    // With Yes, record 1 is marked deleted, and the edits move on to the next record, Bia.
    EXPECT_EQ(onDisk(1, "NOME"), "<deleted>");
    EXPECT_EQ(nome->text(), QStringLiteral("Bia"));
    EXPECT_EQ(events.back().first, "afterDelete");
}

// ---- moving ----------------------------------------------------------------------------------

TEST_F(NavigatorTest, MovesFocusTheButtonThatStillMakesSense)
{
    makeTable('N', 5, {{"1", "Ana"}, {"2", "Bia"}, {"3", "Caio"}});
    show();
    // On the last record, Proximo and Ultimo are disabled, so the focus goes to Anterior.
    nav->nBtnUltimo->click();
    EXPECT_EQ(nome->text(), QStringLiteral("Caio"));
    EXPECT_TRUE(nav->nBtnAnterior->hasFocus());
    nav->nBtnPrimeiro->click();
    EXPECT_EQ(nome->text(), QStringLiteral("Ana"));
    EXPECT_TRUE(nav->nBtnProximo->hasFocus());
    nav->nBtnProximo->click();
    nav->nBtnProximo->click();
    // By the second click the table is on Caio and Proximo is disabled, so this third click leaves
    // it there.
    nav->nBtnProximo->click();   // past the end
    EXPECT_EQ(nome->text(), QStringLiteral("Caio"));
    EXPECT_TRUE(nav->nBtnAnterior->hasFocus());
    EXPECT_FALSE(nav->nBtnProximo->isEnabled());
    EXPECT_FALSE(nav->nBtnUltimo->isEnabled());
    nav->nBtnAnterior->click();
    nav->nBtnAnterior->click();
    nav->nBtnAnterior->click();   // before the beginning
    EXPECT_EQ(nome->text(), QStringLiteral("Ana"));
    EXPECT_TRUE(nav->nBtnProximo->hasFocus());
    EXPECT_FALSE(nav->nBtnAnterior->isEnabled());
    EXPECT_FALSE(nav->nBtnPrimeiro->isEnabled());
    EXPECT_EQ(events.back().first, "AfterChange");
    // The last move raised AfterChange with nBtnAnterior as its sender.
    EXPECT_EQ(events.back().second, nav->nBtnAnterior);

    // Atualizar shows what another user wrote.
    store::Table::open(path)->appendRecord({"4", "Duda", ""});
    nav->nBtnUltimo->click();
    nav->nBtnAtualiza->click();
    nav->nBtnUltimo->click();
    EXPECT_EQ(nome->text(), QStringLiteral("Duda"));
}

// ---- searches --------------------------------------------------------------------------------

TEST_F(NavigatorTest, SearchByCodeAndByName)
{
    // CODIGO is C 6 with Strzero codes, so a typed code is padded with zeros before it is looked
    // up.
    makeTable('C', 6, {{"000001", "Ana"}, {"000012", "Élida Souza"}, {"000013", "Bia"}});
    nav->nDbCodigoTipo = nDbStrzero;
    show();
    struct Case {
        // button is a pointer to a navigator member, so one table of cases can drive both search
        // buttons.
        TeBitBtn2* TeDBNavegadorCX::*button;
        const char* typed;
        const char* shown;   // the record after the search
        const char* warning;
    };
    // When nothing is found, the record stays where the previous case left it: Bia after the code
    // "99", and Ana after the name "Souza". Name search matches a prefix and ignores case and
    // accents.
    const Case cases[] = {
        {&TeDBNavegadorCX::nBtnPesquisaCodigo, "12", "Élida Souza", nullptr},   // filled to 000012
        {&TeDBNavegadorCX::nBtnPesquisaCodigo, "000013", "Bia", nullptr},
        {&TeDBNavegadorCX::nBtnPesquisaCodigo, "99", "Bia", "Registro não Encotrado!"},
        {&TeDBNavegadorCX::nBtnPesquisaNome, "éli", "Élida Souza", nullptr},    // case of accents too
        {&TeDBNavegadorCX::nBtnPesquisaNome, "AN", "Ana", nullptr},
        {&TeDBNavegadorCX::nBtnPesquisaNome, "Souza", "Ana", "Nenhum Registro Encontrado!"},   // a prefix only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The dialogs are cleared for each case, and inputs.answer scripts the text the next input
        // box returns.
        dialogs.clear();
        inputs.answer(c.typed);
        (nav->*c.button)->click();
        EXPECT_EQ(nome->text(), QString::fromUtf8(c.shown));
        if (c.warning) {
            ASSERT_EQ(dialogs.shown().size(), 1u);
            EXPECT_EQ(dialogs.shown()[0].text(), QString::fromUtf8(c.warning));
            EXPECT_EQ(dialogs.shown()[0].type(), DialogType::Warning);
        } else {
            EXPECT_TRUE(dialogs.shown().empty());
        }
    }
    // Each case asks exactly one input box: the first three ask for a code and the last three for
    // a name.
    ASSERT_GE(inputs.asked().size(), 6u);
    EXPECT_EQ(inputs.asked()[0].caption, QStringLiteral("Pesquisa por codigo"));
    EXPECT_EQ(inputs.asked()[0].prompt, QStringLiteral("Digite o código a pesquisar:"));
    EXPECT_EQ(inputs.asked()[3].caption, QStringLiteral("Pesquisa por nome"));
    EXPECT_EQ(inputs.asked()[3].prompt, QStringLiteral("Digite o nome a pesquisar:"));

    // The owner's searches replace them.
    QObject* sender = nullptr;
    // With OnePesquisaCodigo set, the built-in code search is not used. No input box is asked, so
    // the count stays at six.
    nav->OnePesquisaCodigo = [&](QObject* s) { sender = s; };
    nav->nBtnPesquisaCodigo->click();
    EXPECT_EQ(sender, nav);
    EXPECT_EQ(inputs.asked().size(), 6u);
}

// ---- export ----------------------------------------------------------------------------------

TEST_F(NavigatorTest, ExportWritesTheFormatOfTheFileNamesEndingAndOpensIt)
{
    makeTable('N', 5, {{"1", "Ana"}, {"2", "Bia"}});
    // The grid gets its own open of the table. The export writes the grid's rows.
    gridTable = store::Table::open(path);
    grid->setSource(std::make_unique<TableRows>(*gridTable));
    show();
    QString folderAsked, nameAsked, filterAsked;
    QString answer;
    // The file chooser is replaced. It records the folder, the suggested name and the filter it
    // was given, and returns answer; an empty answer stands for a cancelled choice.
    nav->escolheArquivo = [&](const QString& folder, const QString& name, const QString& filter) {
        folderAsked = folder, nameAsked = name, filterAsked = filter;
        return answer;
    };
    struct Case {
        const char* name;
        const char* written;   // the file written (and opened)
        std::function<bool(const std::string&)> is;
    };
    // Each check matches one format: plain text with "Ana" that does not start with "<", HTML,
    // SpreadsheetML XML, and xlsx as a zip starting with "PK". A name ending in .xls is written
    // and opened as .xlsx.
    const Case cases[] = {
        {"dados.txt", "dados.txt", [](const std::string& s) { return s.find("Ana") != std::string::npos && s.rfind("<", 0) != 0; }},
        {"dados.html", "dados.html", [](const std::string& s) { return s.find("<html") != std::string::npos || s.find("<HTML") != std::string::npos; }},
        {"dados.xml", "dados.xml", [](const std::string& s) { return s.find("<?xml") != std::string::npos && s.find("Workbook") != std::string::npos; }},
        {"dados.xlsx", "dados.xlsx", [](const std::string& s) { return s.rfind("PK", 0) == 0; }},
        {"antigo.xls", "antigo.xlsx", [](const std::string& s) { return s.rfind("PK", 0) == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer is a full path in the temporary folder, so the file written there can be read
        // back and removed in TearDown.
        answer = QString::fromStdString((dir / c.name).string());
        opened.clear();
        nav->nBtnExporta->click();
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened[0], QString::fromStdString((dir / c.written).string()));
        ASSERT_TRUE(fs::exists(dir / c.written));
        EXPECT_TRUE(c.is(readFile(dir / c.written)));
    }
    EXPECT_EQ(nameAsked, QStringLiteral("DadosGrid"));
    // The filter list offered starts with the xlsx entry.
    EXPECT_TRUE(filterAsked.startsWith(QStringLiteral("Microsoft Excel (*.xlsx)")));
    EXPECT_FALSE(fs::exists(dir / "antigo.xls"));
    // Cancelled: nothing written, nothing opened.
    answer.clear();
    opened.clear();
    nav->nBtnExporta->click();
    EXPECT_TRUE(opened.isEmpty());
}

// ---- closing ---------------------------------------------------------------------------------

TEST_F(NavigatorTest, FecharWhileEditingAsksAndNoKeepsTheChanges)
{
    makeTable('N', 5, {{"1", "Ana"}});
    show();
    nav->nBtnAlterar->click();
    QTest::keyClicks(nome, "XYZ");
    // With No, Fechar leaves the window open, and the record stays in Edit with the typed text
    // still in it.
    dialogs.answer(ModalResult::No);
    nav->nBtnFechar->click();
    EXPECT_EQ(dialogs.last()->text(), QStringLiteral("Deseja sair, sem gravar as informações"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(table->state(), store::Table::State::Edit);
    EXPECT_EQ(nome->text(), QStringLiteral("AnaXYZ"));

    // The window's own close asks the same; No refuses, Yes cancels and closes.
    dialogs.answer(ModalResult::No);
    // Closing the window directly asks the same question. That is the second dialog shown.
    window->close();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(dialogs.shown().size(), 2u);
    // With Yes, the edit is cancelled before the window closes, so the file still holds "Ana".
    dialogs.answer(ModalResult::Yes);
    nav->nBtnFechar->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(table->state(), store::Table::State::Browse);
    EXPECT_EQ(onDisk(1, "NOME"), "Ana");
}

TEST_F(NavigatorTest, FecharWhileBrowsingClosesWithoutAsking)
{
    makeTable('N', 5, {{"1", "Ana"}});
    show();
    // While browsing, Fechar closes the window without showing any dialog.
    nav->nBtnFechar->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(dialogs.shown().empty());
}

// ---- the locked record -----------------------------------------------------------------------

class LockHolder {
public:
    LockHolder(const fs::path& table, int recno)
    {
        // KORVAN_HOLD_RECORD names the helper program to run. It is given the table path and the
        // record number.
        process_.start(QStringLiteral(KORVAN_HOLD_RECORD), {QString::fromStdString(table.string()), QString::number(recno)});
        // started_ is true only when the helper started, wrote something, and its first line is
        // "locked". QProcess's waits use their default timeout.
        started_ = process_.waitForStarted() && process_.waitForReadyRead() &&
                   process_.readLine().trimmed() == "locked";
    }
    ~LockHolder()
    {
        // A helper that is still running is killed, so a failed test does not leave the record
        // locked for the next one.
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    bool holding() const { return started_; }
    // Lets go of the lock and waits for the process to end.
    bool release()
    {
        // The newline ends the helper's getline, so it cancels the edit and exits. release returns
        // true only when it ends with exit code 0.
        process_.write("\n");
        process_.closeWriteChannel();
        return process_.waitForFinished() && process_.exitCode() == 0;
    }

private:
    QProcess process_;
    bool started_ = false;
};

TEST_F(NavigatorTest, LockedRecordIsRetriedEveryFiveSecondsUntilTheOtherUserLetsGo)
{
    makeTable('N', 5, {{"1", "Ana"}, {"2", "Bia"}});
    show();
    // The navigator moves to record 2 before the other process locks that record.
    nav->nBtnProximo->click();
    LockHolder other(path, 2);
    ASSERT_TRUE(other.holding());

    ManualClock clock;
    int shown = 0;
    QString text, count;
    bool cancelOffered = false, released = false;
    // The handler is a named std::function so it can register itself again for the next message.
    std::function<void(QWidget*)> onMessage = [&](QWidget* w) {
        auto* m = qobject_cast<TfrmeMessageTime*>(w);
        ASSERT_NE(m, nullptr);
        ++shown;
        text = m->Label1->text();
        cancelOffered = m->eBitBtn2->isVisible();
        // The manual clock moves five seconds while the message is open. The countdown label is
        // read after that.
        clock.advance(5000);
        count = m->Label2->text();
        if (shown == 2) {
            // The second time round the other user lets go; the next try gets the record.
            released = other.release();
        } else {
            // Until the lock is released, the handler registers itself again, so the next retry's
            // message is answered the same way.
            korvan::test::whenModal(onMessage);
        }
        clock.advance(1000);   // the sixth second: the window closes itself and the edit is tried again
    };
    // The handler is registered before the click, because the click does not return until the
    // timed message has been dealt with.
    korvan::test::whenModal(onMessage);
    nav->nBtnAlterar->click();

    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(released);
    EXPECT_EQ(text, QStringLiteral("Outro usuário já está editando este registro.\nDeseja tentar novamente?"));
    EXPECT_EQ(count, QStringLiteral("05 (05) segundos"));
    EXPECT_TRUE(cancelOffered);
    EXPECT_EQ(table->state(), store::Table::State::Edit);
    // Two messages were shown, yet BeforeEdit and afterEdit fired only once each, after the
    // AfterChange raised by Proximo.
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"AfterChange", "BeforeEdit", "afterEdit"}));
    QTest::keyClicks(nome, "!");
    nav->nBtnGravar->click();
    // With the lock released and the edit held here, the save reaches the file.
    EXPECT_EQ(onDisk(2, "NOME"), "Bia!");
}

TEST_F(NavigatorTest, CancelOnTheLockedRecordMessageLeavesTheTableBrowsing)
{
    makeTable('N', 5, {{"1", "Ana"}});
    show();
    LockHolder other(path, 1);
    ASSERT_TRUE(other.holding());
    ManualClock clock;
    korvan::test::whenModal([&](QWidget* w) {
        auto* m = qobject_cast<TfrmeMessageTime*>(w);
        ASSERT_NE(m, nullptr);
        // After two seconds, the message's eBitBtn2 button is clicked, stopping the retries.
        clock.advance(2000);
        m->eBitBtn2->click();
    });
    nav->nBtnAlterar->click();
    EXPECT_EQ(table->state(), store::Table::State::Browse);
    // BeforeEdit fired but afterEdit did not. The table stays browsing, and the grid and Alterar
    // are usable again.
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"BeforeEdit"}));
    EXPECT_TRUE(grid->isEnabled());
    EXPECT_TRUE(nav->nBtnAlterar->isEnabled());
    EXPECT_TRUE(other.release());
}

// ---- a Qt item model ---------------------------------------------------------------------------

TEST_F(NavigatorTest, WorksOverAQtItemModel)
{
    // The empty table is made only to build the window. The data is then replaced by
    // setNavigatorData.
    makeTable('N', 5, {});
    QStandardItemModel model(0, 2);
    model.setHorizontalHeaderLabels({"CODIGO", "NOME"});
    for (auto [c, n] : {std::pair{"7", "Ana"}, std::pair{"8", "Bia"}})
        model.appendRow({new QStandardItem(c), new QStandardItem(n)});
    ModelNavigatorData data(model);
    nav->setNavigatorData(&data);
    show();
    // The model starts on its first row, so Primeiro is disabled.
    EXPECT_FALSE(nav->nBtnPrimeiro->isEnabled());
    nav->nBtnIncluir->click();
    // The field is found as "codigo" although the header is "CODIGO". The proposed code is 9, one
    // more than the last row's 8.
    const int code = data.field("codigo")->index;
    EXPECT_EQ(data.text(code), QStringLiteral("9"));
    data.setText(data.field("NOME")->index, "Caio");
    nav->nBtnGravar->click();
    // Gravar appends the new row at the end of the model.
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.item(2, 0)->text(), QStringLiteral("9"));
    EXPECT_EQ(model.item(2, 1)->text(), QStringLiteral("Caio"));
    // Locked records do not exist here: the edit is tried once and the buttons follow.
    nav->nBtnAlterar->click();
    EXPECT_TRUE(nav->nBtnGravar->isEnabled());
    nav->nBtnCancelar->click();
    // The Yes is scripted before Excluir, so the deletion is confirmed and a row is removed from
    // the model.
    dialogs.answer(ModalResult::Yes);
    nav->nBtnExcluir->click();
    EXPECT_EQ(model.rowCount(), 2);
}

} // namespace
