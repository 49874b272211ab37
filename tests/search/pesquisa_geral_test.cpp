// The general search window on the demo company (offscreen): the key it returns however it is
// closed, the statements it runs on the caller's query, the filter row, and every search of the
// catalogue opening on the company's tables.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>

#include <algorithm>
#include <set>
#include <type_traits>

#include "search/pesquisa_geral.h"
#include "search/sql_pesquisa.h"
#include "tests/search/search_fixture.h"
#include "toolkit/buttons.h"
#include "toolkit/open_form.h"

using namespace korvan::search;
using korvan::test::SearchTest;
using korvan::test::gridColumn;
namespace sql = korvan::store::sql;
namespace fs = std::filesystem;

// A filter's text can only come from the program's own literals.
static_assert(!std::is_constructible_v<FiltroAdicional, std::string>);
// A filter's text compiles only from a string literal: neither a runtime std::string nor a plain
// char pointer can build one, so no typed-in text can reach the SQL as condition text.
static_assert(!std::is_constructible_v<FiltroAdicional, const char*>);
// Even a literal does not turn into a filter implicitly, so each filter is written out as
// FiltroAdicional(...) where it is passed.
static_assert(!std::is_convertible_v<const char (&)[4], FiltroAdicional>);

namespace {

using Lines = std::vector<std::string>;

TEST(SearchStatements, TableNameFilterAndFixedStatements)
{
    // The table name comes out in upper case after a fixed " SELECT * FROM ", and an empty filter
    // adds no where line.
    EXPECT_EQ(linhasPesquisa("siestest", {}), (Lines{" SELECT * FROM SIESTEST"}));
    // A filter becomes a second line, " where " followed by its condition unchanged.
    EXPECT_EQ(linhasPesquisa("ctfilial", FiltroAdicional("x=1")), (Lines{" SELECT * FROM CTFILIAL", " where x=1"}));
    // Item always brings its group join, whatever the case of the name given.
    EXPECT_EQ(linhasPesquisa("Item", {}), (Lines{" SELECT * FROM ITEM INNER JOIN SIGRUPO ON CODIGO_GRU=GRUPO "}));
    // sipvenda carries a fixed "where 1=1", so a filter is added after it as an AND clause in
    // parentheses rather than as a where of its own.
    const Lines dav = linhasPesquisa("sipvenda", FiltroAdicional("DAV_CAN = ?").valor("N"));
    ASSERT_GE(dav.size(), 2u);
    EXPECT_EQ(dav[dav.size() - 2], "where 1=1");
    EXPECT_EQ(dav.back(), " AND (DAV_CAN = ?)");
    // valor() binds a value to the condition's placeholder, and e() appends more condition text.
    FiltroAdicional f("CODIGO_FOR = ?");
    f.valor("    1").e(" vrtot_NF<>0 ");
    // e() joins with " AND " and keeps its text's own spaces, hence the two spaces before
    // vrtot_NF.
    EXPECT_EQ(f.condicao(), "CODIGO_FOR = ? AND  vrtot_NF<>0 ");
    // Only valor() adds bound values; the text given to e() is not among them.
    EXPECT_EQ(f.valores(), (Lines{"    1"}));
}

TEST_F(SearchTest, FilterValuesAreBoundNeverWrittenIntoTheStatement)
{
    TfrmPesquisaGeral frm;
    // The value holds quotes and an always-true test; bound as a parameter, it stays one literal
    // UF.
    frm.PreparaPesquisaSIESTEST(false, &IBQAux, FiltroAdicional("UF_EST = ?").valor("SP' OR '1'='1"));
    // The statement keeps the "?" placeholder; the value never appears in its text.
    EXPECT_EQ(IBQAux.text(), " SELECT * FROM SIESTEST\n where UF_EST = ?");
    // No state has that whole text as its UF, so nothing is listed.
    EXPECT_EQ(frm.gridPesquisa->rowCount(), 0);
    TfrmPesquisaGeral sp;
    sp.PreparaPesquisaSIESTEST(false, &IBQAux, FiltroAdicional("UF_EST = ?").valor("SP"));
    // The same condition with a real UF finds exactly one state.
    EXPECT_EQ(gridColumn(sp.gridPesquisa, "NOME_EST"), (Lines{"SÃO PAULO"}));
}

TEST_F(SearchTest, ConfirmedStateReturnsItsCodeWithTheStateColumnFocused)
{
    QString chave;
    // whenModal registers what runs once the modal window appears; it has to come before the call
    // that opens the window, which blocks until the window closes.
    korvan::test::whenModal([](QWidget* w) {
        korvan::test::ativa(w);
        auto* frm = qobject_cast<TfrmPesquisaGeral*>(w);
        ASSERT_NE(frm, nullptr);
        EXPECT_EQ(frm->windowTitle(), QStringLiteral("Pesquisa de Estados"));
        // On opening, focus sits in the filter row of the third column (index 2), on the first
        // row.
        EXPECT_EQ(frm->gridPesquisa->focusedColumn(), 2);
        EXPECT_EQ(frm->gridPesquisa->focusedRow(), 0);
        EXPECT_TRUE(frm->gridPesquisa->filterRowFocused());
        // Typed text goes into the focused filter cell and narrows the list as it is typed;
        // "santa" leaves a single state.
        korvan::test::type(w, QStringLiteral("santa"));   // into the "Estado" cell
        EXPECT_EQ(frm->gridPesquisa->rowCount(), 1);
        korvan::test::press(w, Qt::Key_Return);
    });
    BuscaEstado(false, &IBQAux, chave);
    IBQAux.first();
    // The key keeps its leading space exactly as stored in the table.
    EXPECT_EQ(chave, QStringLiteral(" 24")) << "the code as stored";
    // Once the search returns, no search window is left among the top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<TfrmPesquisaGeral*>(w), nullptr) << "freed";
}

TEST_F(SearchTest, TwoColumnKeyJoinsWithADash)
{
    // CODCLI_NF is padded the way client codes are stored, so the row can show its client's name.
    append(company.companyDir / "SINF.DBF", {{"CODIGO_NF", "123"}, {"SERIE_NF", "1"}, {"DATA_NF", "05/03/2012"},
                                             {"CODFISCAL", "5.102"}, {"NATOPER_NF", "0050"}, {"CODCLI_NF", "    2"}});
    // The window is prepared before it is shown; MostraPesquisa takes ownership through the
    // unique_ptr.
    auto frm = std::make_unique<TfrmPesquisaGeral>();
    frm->PreparaPesquisaSINF(false, &IBQAux);
    korvan::test::whenModal([](QWidget* w) {
        korvan::test::ativa(w);
        auto* f = qobject_cast<TfrmPesquisaGeral*>(w);
        // Focus opens on the "Código" column, so "123" filters by invoice number.
        korvan::test::type(w, QStringLiteral("123"));   // "Código" is focused
        ASSERT_EQ(f->gridPesquisa->rowCount(), 1);
        EXPECT_EQ(f->gridPesquisa->text("NOME_CLI"), "Marcenaria São Judas Tadeu Ltda - ME");
        f->btn1->click();
    });
    QString chave;
    MostraPesquisa(std::move(frm), chave);
    // A two-field key is returned as its parts joined with a dash: this record's number and
    // series.
    EXPECT_EQ(chave, QStringLiteral("123-1"));
}

TEST_F(SearchTest, EscAndTheCloseButtonGiveNoKey)
{
    // Each case names how the window is left without confirming and holds the action that closes
    // it.
    struct Case {
        const char* how;
        std::function<void(TfrmPesquisaGeral*)> close;
    };
    const Case cases[] = {
        {"Esc in the filter row", [](TfrmPesquisaGeral* f) { korvan::test::press(f, Qt::Key_Escape); }},
        {"Esc on the rows", [](TfrmPesquisaGeral* f) {
             f->gridPesquisa->view()->setFocus();
             QTest::keyClick(f->gridPesquisa->view(), Qt::Key_Escape);
         }},
        {"close button", [](TfrmPesquisaGeral* f) { f->eBitBtn21->click(); }},
    };
    for (const Case& c : cases) {
        // The key starts non-empty, so an empty result shows that closing cleared it.
        QString chave = QStringLiteral("antes");
        korvan::test::whenModal([&](QWidget* w) {
        korvan::test::ativa(w);
            auto* f = qobject_cast<TfrmPesquisaGeral*>(w);
            // Keypad plus moves the focused row down one, from 0 to 1, so a row is chosen before
            // the window closes unconfirmed.
            korvan::test::press(w, Qt::Key_Plus, Qt::KeypadModifier);   // a row is focused
            EXPECT_EQ(f->gridPesquisa->focusedRow(), 1);
            c.close(f);
        });
        // The key is tested separately for each way of closing.
        BuscaFilial(false, &IBQAux, chave);
        EXPECT_EQ(chave, QString()) << c.how;
    }
}

TEST_F(SearchTest, EnterAndDoubleClickConfirmTheFocusedRow)
{
    // The same steps run twice, once confirmed with Enter and once with a double-click.
    for (bool dbl : {false, true}) {
        QString chave;
        korvan::test::whenModal([&](QWidget* w) {
        korvan::test::ativa(w);
            auto* f = qobject_cast<TfrmPesquisaGeral*>(w);
            // Plus, plus, minus on the keypad moves from row 0 to 2 and back to 1.
            korvan::test::press(w, Qt::Key_Plus, Qt::KeypadModifier);
            korvan::test::press(w, Qt::Key_Plus, Qt::KeypadModifier);
            korvan::test::press(w, Qt::Key_Minus, Qt::KeypadModifier);
            EXPECT_EQ(f->gridPesquisa->focusedRow(), 1);
            if (dbl) {
                auto* view = f->gridPesquisa->view();
                // The point clicked is the centre of row 1's second cell, so the double-click
                // lands on the focused row.
                const QPoint p = view->visualRect(view->model()->index(1, 1)).center();
                // A single click comes first, then the double-click, at the same point.
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, p);
                QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, p);
            } else {
                f->gridPesquisa->view()->setFocus();
                QTest::keyClick(f->gridPesquisa->view(), Qt::Key_Enter);
            }
        });
        BuscaFornecedor(false, &IBQAux, chave);
        // Either way of confirming returns the code of row 1.
        EXPECT_EQ(chave, QStringLiteral("    2")) << (dbl ? "double-click" : "Enter");
    }
}

TEST_F(SearchTest, CallersOwnStatementIsWhatTheListShows)
{
    // The caller's own statement, opened with a bound parameter, lists only codes starting with 5.
    IBQAux.setText("select * from LFCODCFO where substring(CODIGO_CFS,1,1) = ?");
    IBQAux.bindText(1, "5");
    IBQAux.open();
    const std::string own = IBQAux.text();
    QString chave;
    korvan::test::whenModal([](QWidget* w) {
        korvan::test::ativa(w);
        auto* f = qobject_cast<TfrmPesquisaGeral*>(w);
        const auto codes = gridColumn(f->gridPesquisa, "CODIGO_CFS");
        ASSERT_FALSE(codes.empty());
        for (const auto& c : codes) EXPECT_EQ(c.substr(0, 1), "5") << c;
        f->gridPesquisa->setFocusedRow(int(codes.size()) - 1);
        f->btn1->click();
    });
    // Passing true has BuscaCFOP show the caller's open statement instead of running its own.
    BuscaCFOP(true, &IBQAux, chave);
    // The caller's statement text is left as it was.
    EXPECT_EQ(IBQAux.text(), own);
    EXPECT_TRUE(chave.startsWith(QLatin1Char('5')));

    // A search that does not pass the flag on runs its own statement.
    TfrmPesquisaGeral frm;
    // PreparaPesquisaSIESTEST ignores the true flag and replaces the text with its own statement,
    // listing all 27 rows.
    frm.PreparaPesquisaSIESTEST(true, &IBQAux);
    EXPECT_EQ(IBQAux.text(), " SELECT * FROM SIESTEST");
    EXPECT_EQ(frm.gridPesquisa->rowCount(), 27);
}

TEST_F(SearchTest, FilterRowNarrowsWithoutTheDatabase)
{
    QString chave;
    korvan::test::whenModal([&](QWidget* w) {
        korvan::test::ativa(w);
        auto* f = qobject_cast<TfrmPesquisaGeral*>(w);
        // The full row count, taken before any filter, to compare with after clearing it.
        const int todos = f->gridPesquisa->rowCount();
        EXPECT_GT(todos, 3);
        // The table goes away: narrowing still works on the rows read.
        fs::rename(korvan::store::findFile(company.companyDir, "FORNECED.DBF"), company.companyDir / "FORNECED.OLD");
        // On opening, focus sits in the "Cidade" filter cell.
        EXPECT_TRUE(f->gridPesquisa->filterEdit(2)->hasFocus());   // "Cidade"
        korvan::test::type(w, QStringLiteral("JUND"));
        EXPECT_EQ(gridColumn(f->gridPesquisa, "CIDADE_FOR"), (Lines{"Jundiaí"}));
        // Four backspaces erase "JUND" and bring back every row.
        for (int i = 0; i < 4; ++i) korvan::test::press(w, Qt::Key_Backspace);
        EXPECT_EQ(f->gridPesquisa->rowCount(), todos);
        // Grid mode reads as it shows, and keeps the filter.
        f->chkRecursoAvancado->setChecked(true);
        EXPECT_TRUE(f->gridPesquisa->gridMode());
        // "ndia" matches inside the city name, not only at its start, and in grid mode as well.
        korvan::test::type(w, QStringLiteral("ndia"));
        EXPECT_EQ(gridColumn(f->gridPesquisa, "CIDADE_FOR"), (Lines{"Jundiaí"}));
        korvan::test::press(w, Qt::Key_Enter);
    });
    BuscaFornecedor(false, &IBQAux, chave);
    // Enter confirms the single row left, returning that supplier's stored code.
    EXPECT_EQ(chave, QStringLiteral("    9"));
}

TEST_F(SearchTest, InMemoryCodeListsAsWritten)
{
    TfrmPesquisaGeral cst;
    // This list is built in memory, not read from a table.
    cst.PreparaPesquisaCST_PIS();
    EXPECT_EQ(cst.windowTitle(), QStringLiteral("Pesquisa CST PIS/COFINS"));
    const Lines codes = gridColumn(cst.gridPesquisa, "CODIGO");
    // 33 codes, all distinct, from "01" through "99".
    ASSERT_EQ(codes.size(), 33u);
    EXPECT_EQ(codes.front(), "01");
    EXPECT_EQ(codes.back(), "99");
    EXPECT_EQ(std::set<std::string>(codes.begin(), codes.end()).size(), 33u);
    // Before it is shown, the list is focused on its last row (index 32) and on column 1.
    EXPECT_EQ(cst.gridPesquisa->focusedRow(), 32) << "the list stands on its last row until shown";
    EXPECT_EQ(cst.gridPesquisa->focusedColumn(), 1);
    // The row of code "70" is looked up rather than assumed, so a reordering of the list would not
    // change what is tested.
    const auto at70 = std::find(codes.begin(), codes.end(), "70") - codes.begin();
    EXPECT_EQ(cst.gridPesquisa->model()->text(int(at70), "DESCRICAO"), "Operação de Aquisição sem Direito a Crédito");

    korvan::test::whenModal([&](QWidget* w) {
        korvan::test::ativa(w);
        auto* f = qobject_cast<TfrmPesquisaGeral*>(w);
        // Showing the window moves the focus to the first row.
        EXPECT_EQ(f->gridPesquisa->focusedRow(), 0);
        f->gridPesquisa->setFocusedRow(int(at70));
        korvan::test::press(w, Qt::Key_Return);
    });
    // execModal shows the prepared window directly; the key is read from the window afterwards.
    korvan::toolkit::execModal(&cst);
    EXPECT_EQ(cst.RetornaChavePesquisa(), QStringLiteral("70"));

    TfrmPesquisaGeral base;
    base.PreparaPesquisaEFD_PIS_COF_Tabela_4_3_7();
    EXPECT_EQ(base.windowTitle(), QStringLiteral("Pesquisa Base de Cálculo do Crédito - Tabela 4.3.7"));
    // This table holds 18 codes.
    EXPECT_EQ(gridColumn(base.gridPesquisa, "CODIGO").size(), 18u);
    EXPECT_EQ(base.gridPesquisa->model()->text(13, "DESCRICAO"), "Atividade de Transporte de Cargas – Subcontratação");
}

TEST_F(SearchTest, SinfEnt2CanLeaveOutZeroTotals)
{
    // The appended entry has a zero total; it is the record that the zero-total option must drop.
    append(company.companyDir / "SINFENT2.DBF", {{"CODIGO_NF", "000122"}, {"NUMERO_NF", "000555"}, {"SERIE_NF", "1"},
                                                 {"COD_FOR_NF", "    3"}, {"TP_MOV_NF", "0010"}, {"VRTOT_NF", "0"}});
    TfrmPesquisaGeral todas;
    // With the last argument false, zero totals are kept, so the appended entry is listed.
    todas.PreparaPesquisaSINFENT2(false, &IBQAux, {}, false);
    const auto comZero = gridColumn(todas.gridPesquisa, "CODIGO_NF");
    EXPECT_NE(std::find(comZero.begin(), comZero.end(), "000122"), comZero.end());

    TfrmPesquisaGeral semZero;
    // With it true, the statement gains a where clause leaving out zero totals.
    semZero.PreparaPesquisaSINFENT2(false, &IBQAux, {}, true);
    EXPECT_TRUE(IBQAux.text().ends_with("\n where  vrtot_NF<>0 ")) << IBQAux.text();
    const auto codigos = gridColumn(semZero.gridPesquisa, "CODIGO_NF");
    // Exactly one row fewer: only the appended entry is gone.
    EXPECT_EQ(codigos.size(), comZero.size() - 1);
    EXPECT_EQ(std::find(codigos.begin(), codigos.end(), "000122"), codigos.end());

    TfrmPesquisaGeral filtrada;
    // A filter and the zero-total clause are joined with AND in one where clause.
    filtrada.PreparaPesquisaSINFENT2(false, &IBQAux, FiltroAdicional("COD_FOR_NF = ?").valor("    3"), true);
    EXPECT_TRUE(IBQAux.text().ends_with("\n where COD_FOR_NF = ? AND  vrtot_NF<>0 ")) << IBQAux.text();
    // For this supplier only the zero-total entry matched, so nothing remains.
    EXPECT_EQ(filtrada.gridPesquisa->rowCount(), 0);
}

TEST_F(SearchTest, TotalsRatesAndDatesReadTheBrazilianWayKeysAsStored)
{
    // A total with one decimal place, a date, and a number without padding, to see how each is
    // shown.
    append(company.companyDir / "SINFENT2.DBF", {{"CODIGO_NF", "000123"}, {"NUMERO_NF", "1234"}, {"SERIE_NF", "1"},
                                                 {"COD_FOR_NF", "    3"}, {"TP_MOV_NF", "0001"}, {"VRTOT_NF", "12490.5"},
                                                 {"DATA_NF", "05/03/2024"}});
    TfrmPesquisaGeral notas;
    notas.PreparaPesquisaSINFENT2(false, &IBQAux, {}, false);
    const auto codigos = gridColumn(notas.gridPesquisa, "CODIGO_NF");
    const int r = int(std::find(codigos.begin(), codigos.end(), "000123") - codigos.begin());
    ASSERT_LT(size_t(r), codigos.size());
    // Totals show as currency with a point between thousands and a comma before the decimals:
    // 12490.5 becomes "R$ 12.490,50".
    EXPECT_EQ(notas.gridPesquisa->model()->text(r, "VRTOT_NF"), "R$ 12.490,50");
    EXPECT_EQ(notas.gridPesquisa->model()->text(r, "DATA_NF"), "05/03/2024");
    // A blank date shows as empty text.
    EXPECT_EQ(notas.gridPesquisa->model()->text(r, "DT_ENT_NF"), "");
    // The number is shown as stored, without padding.
    EXPECT_EQ(notas.gridPesquisa->model()->text(r, "NUMERO_NF"), "1234");

    TfrmPesquisaGeral estados;
    estados.PreparaPesquisaSIESTEST(false, &IBQAux, FiltroAdicional("UF_EST = ?").valor("SP"));
    ASSERT_EQ(estados.gridPesquisa->rowCount(), 1);
    // Rates show with a decimal comma and a percent sign; a zero rate shows as "0,00%".
    EXPECT_EQ(estados.gridPesquisa->model()->text(0, "ALIQ_EST"), "18,00%");
    EXPECT_EQ(estados.gridPesquisa->model()->text(0, "ALIQ_IPI"), "0,00%");
    // The key given back is the stored code, whatever the columns show.
    estados.gridPesquisa->setFocusedRow(0);
    // btn1Click confirms the focused row without showing the window.
    estados.btn1Click();
    EXPECT_EQ(estados.RetornaChavePesquisa(), QStringLiteral(" 26"));
}

TEST_F(SearchTest, UnknownKeyColumnAndBadStatementFail)
{
    TfrmPesquisaGeral frm;
    frm.PreparaPesquisaCTFilial(false, &IBQAux);
    // The key list names a field the result does not have, and Confirma is set by hand so the key
    // is read without a window.
    frm.campoChavePrimaria = QStringLiteral("CODIGO_FIL;SEM_CAMPO");
    frm.Confirma = true;
    // Reading a key from a field that does not exist throws StoreError instead of returning an
    // empty part.
    EXPECT_THROW(frm.RetornaChavePesquisa(), korvan::store::StoreError);

    // With the branch table gone, the search statement cannot run.
    ASSERT_TRUE(fs::remove(korvan::store::findFile(company.companyDir, "CTFILIAL.DBF")));
    QString chave = QStringLiteral("x");
    // The failure comes out of BuscaFilial as SqlError, and the key is left empty.
    EXPECT_THROW(BuscaFilial(false, &IBQAux, chave), sql::SqlError);
    EXPECT_EQ(chave, QString());
    // Since the statement failed, no window was shown.
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(w->isVisible()) << "a window was shown";
}

// ---- the whole catalogue ---------------------------------------------------------------------------

using Metodo = void (TfrmPesquisaGeral::*)(bool, Query*, const FiltroAdicional&);
// Pairs each method's name as text with its member pointer, so a failing case can be found through
// SCOPED_TRACE by name.
#define M(nome) {#nome, &TfrmPesquisaGeral::nome}
// Only the methods sharing the (bool, Query*, FiltroAdicional) signature; these 47 and the two
// calls below make up the 49 of the catalogue.
const std::vector<std::pair<const char*, Metodo>> kMetodos = {
    M(PreparaPesquisaFornecedor), M(PreparaPesquisaTipoMov), M(PreparaPesquisaItem), M(PreparaPesquisaSINF),
    M(PreparaPesquisaSINFSERV), M(PreparaPesquisaCOBRANCANOSSONUMERO), M(PreparaPesquisaLFCODCFO),
    M(PreparaPesquisaSIESTEST), M(PreparaPesquisaSIESTUNI), M(PreparaPesquisaCTFilial), M(PreparaPesquisaSICEP),
    M(PreparaPesquisaSICADTP), M(PreparaPesquisaCSTPisCof), M(PreparaPesquisaCliente), M(PreparaPesquisaGropoEmpresa),
    M(PreparaPesquisaGropoProdutos), M(PreparaPesquisaVendedor), M(PreparaPesquisaTransportador),
    M(PreparaPesquisaCondicaoPagamento), M(PreparaPesquisaC450), M(PreparaPesquisaC460), M(PreparaPesquisaCIAP),
    M(PreparaPesquisaCTHISTOR), M(PreparaPesquisaCTLANCAM), M(PreparaPesquisaCTTPLAN), M(PreparaPesquisaCEDENTE),
    M(PreparaPesquisaSIRBDOC), M(PreparaPesquisaSiestpro), M(PreparaPesquisaATEND_FUNCIONARIO),
    M(PreparaPesquisaSIFICMED), M(PreparaPesquisaTABAJUST), M(PreparaPesquisaSIBANCOS), M(PreparaPesquisaSIESTOBS),
    M(PreparaPesquisaSITPDOC), M(PreparaPesquisaCTContas), M(PreparaPesquisaOP_PROCESSO),
    M(PreparaPesquisaOP_FABRICANTE), M(PreparaPesquisaOP_DESENHO), M(PreparaPesquisaOP_MEDIDA),
    M(PreparaPesquisaOP_MODELO), M(PreparaPesquisaOP_TPBORRA), M(PreparaPesquisaOP_TPPNEU),
    M(PreparaPesquisaOP_CADPNEU), M(PreparaPesquisaOP_OPERACAO), M(PreparaPesquisaOP_FORNECEDMP),
    M(PreparaPesquisaUCTABUSERS), M(PreparaPesquisaSIFICPRO),
};
#undef M

// The service-invoice statement returns neither the cancellation flag nor NATOPER_NF (it gives
// the movement type as CODIGO_TM): those two columns stay empty.

TEST_F(SearchTest, EverySearchOfTheCatalogueOpensAndReturnsItsKey)
{
    // The CST search reads this table from the system folder, so it is created there with two
    // rows.
    criaTabcstpc({{"01", "Operação Tributável com Alíquota Básica"}, {"70", "Operação de Aquisição sem Direito a Crédito"}});
    // The catalogue has 49 entries, and the final count check makes sure each of them was opened.
    EXPECT_EQ(catalogoPesquisas().size(), 49u);
    std::set<std::string> vistos;
    // Opens one catalogue entry through `abre` and checks the window against what the entry
    // records: title, key fields, focused column and columns.
    auto confere = [&](const PesquisaPreparada& p, const std::function<void(TfrmPesquisaGeral&, Query*)>& abre) {
        SCOPED_TRACE(p.metodo);
        vistos.insert(p.metodo);
        // The name is compared in upper case, since catalogue entries may spell it either way.
        const std::string tabela = korvan::store::upperAscii(p.tabela);
        Query* q = &IBQAux;   // the data module's query, over the company folder
        TfrmPesquisaGeral frm;
        abre(frm, q);
        EXPECT_EQ(frm.windowTitle(), QString::fromUtf8(p.titulo));
        EXPECT_EQ(frm.campoChavePrimaria, QString::fromUtf8(p.chave));
        EXPECT_EQ(frm.gridPesquisa->focusedColumn(), p.foco);
        // Every grid column must be found in the result (source 0 or above), except the two
        // SINFSERV columns the statement does not return.
        ASSERT_EQ(frm.gridPesquisa->columnCount(), int(p.colunas.size()));
        for (const auto& c : frm.gridPesquisa->model()->columns())
            if (!(tabela == "SINFSERV" && (c.field == "NF_CAN" || c.field == "NATOPER_NF"))) {
                EXPECT_GE(c.source, 0) << "column " << c.field << " is not in the result";
            }
        ASSERT_GT(frm.gridPesquisa->rowCount(), 0) << "no rows in the demo company";
        // After preparing, the focused row is the last one.
        EXPECT_EQ(frm.gridPesquisa->focusedRow(), frm.gridPesquisa->rowCount() - 1);
        // No key is given before the choice is confirmed.
        EXPECT_EQ(frm.RetornaChavePesquisa(), QString()) << "a key before confirming";
        frm.gridPesquisa->setFocusedRow(0);
        frm.btn1Click();
        QString esperada;
        // The expected key is built from the query's current record: each field listed in the key,
        // separated by ';', joined with a dash, as in "123-1".
        for (const QString& k : QString::fromUtf8(p.chave).split(QLatin1Char(';'))) {
            // A key longer than a field name (COD_PROCESSO) is the field stored cut to ten (COD_PROCES).
            const QString parte = QString::fromStdString(q->asString(k.left(10).toStdString()));
            esperada = esperada.isEmpty() ? parte : esperada + QLatin1Char('-') + parte;
        }
        EXPECT_FALSE(esperada.isEmpty());
        EXPECT_EQ(frm.RetornaChavePesquisa(), esperada);
    };
    for (const auto& [nome, metodo] : kMetodos)
        confere(pesquisa(nome), [metodo = metodo](TfrmPesquisaGeral& f, Query* q) { (f.*metodo)(false, q, {}); });
    // SINFENT2 takes a fourth argument, false here, so zero totals are kept.
    confere(pesquisa("PreparaPesquisaSINFENT2"),
            [](TfrmPesquisaGeral& f, Query* q) { f.PreparaPesquisaSINFENT2(false, q, {}, false); });
    // SIPIVENDA takes only the query.
    confere(pesquisa("PreparaPesquisaSIPIVENDA"), [](TfrmPesquisaGeral& f, Query* q) { f.PreparaPesquisaSIPIVENDA(q); });
    EXPECT_EQ(vistos.size(), catalogoPesquisas().size());

    // The system folder's CST table through the opening function.
    QString chave;
    korvan::test::whenModal([](QWidget* w) {
        korvan::test::ativa(w);
        // "aquisi" matches only the description of code 70 among the two rows created above.
        korvan::test::type(w, QStringLiteral("aquisi"));
        korvan::test::press(w, Qt::Key_Return);
    });
    // BuscaCSTPisCof reads that table from the system folder.
    BuscaCSTPisCof(false, &IBQAux, chave);
    EXPECT_EQ(chave, QStringLiteral("70"));
}

// SICEP lies in the system folder (\Sis), not in the company's: the CEP search reads it there
// through the company's query, also when the company folder holds a stray table of that name.
TEST_F(SearchTest, CepSearchReadsTheSystemFoldersTable)
{
    // The SICEP name is always turned into the fixed system-folder path, whatever its case.
    EXPECT_EQ(linhasPesquisa("sicep", {}), (Lines{" SELECT * FROM C:\\Sis\\SICEP"}));
    // A filter is added after that path in the usual way.
    EXPECT_EQ(linhasPesquisa("SICEP", FiltroAdicional("ESTADO = ?")),
              (Lines{" SELECT * FROM C:\\Sis\\SICEP", " where ESTADO = ?"}));
    {
        // A table of the same name in the company folder, with one record that must not appear in
        // the list.
        korvan::store::TableBuilder b(company.companyDir / "SICEP.DBF");
        ASSERT_TRUE(b.addField("COCEP", 'C', 5));
        ASSERT_TRUE(b.addField("NOMUNICIPI", 'C', 40));
        ASSERT_TRUE(b.execute()) << b.error();
        append(company.companyDir / "SICEP.DBF", {{"COCEP", "99999"}, {"NOMUNICIPI", "CÓPIA DA EMPRESA"}});
    }
    // The system table is opened directly to count its records as the reference.
    auto sicep = korvan::store::Table::open(company.systemDir / "SICEP.DBF", {.oem = true});
    const int noSistema = int(sicep->recordCount());
    ASSERT_GT(noSistema, 1);

    TfrmPesquisaGeral todos;
    todos.PreparaPesquisaSICEP(false, &IBQAux);
    // The grid lists exactly as many rows as the system table holds.
    EXPECT_EQ(todos.gridPesquisa->rowCount(), noSistema);
    const Lines municipios = gridColumn(todos.gridPesquisa, "NOMUNICIPI");
    EXPECT_NE(std::find(municipios.begin(), municipios.end(), "RIBEIRÃO PRETO"), municipios.end());
    // The company folder's stray record does not appear.
    EXPECT_EQ(std::find(municipios.begin(), municipios.end(), "CÓPIA DA EMPRESA"), municipios.end());

    TfrmPesquisaGeral mg;
    mg.PreparaPesquisaSICEP(false, &IBQAux, FiltroAdicional("ESTADO = ?").valor("MG"));
    // The bound filter on "MG" leaves two CEPs, in this order.
    EXPECT_EQ(gridColumn(mg.gridPesquisa, "COCEP"), (Lines{"30140", "32310"}));
    mg.gridPesquisa->setFocusedRow(1);
    mg.btn1Click();
    // Confirming row 1 returns that row's CEP.
    EXPECT_EQ(mg.RetornaChavePesquisa(), QStringLiteral("32310"));
}

} // namespace
