/*
 * Builds each search's statement text by table name and loads it into a query. ITEM, SINF,
 * SINFENT2, SINFSERV, COBRANCA and SIPVENDA get fixed statements with joins; any other table is
 * read whole with SELECT * under the name tabelaNaConsulta gives it. A FiltroAdicional adds one
 * condition, its parts joined with AND, plus values bound by position, so preparaQuery puts the
 * lines in before it binds.
 */
#include "search/sql_pesquisa.h"

#include <QString>

#include "company/paths.h"
#include "company/tables.h"
#include "store/path.h"
#include "store/sql/query.h"

namespace korvan::search {

// The first condition becomes the whole text and each later one is appended after " AND ": adding
// "A" and then "B" gives "A AND B".
FiltroAdicional& FiltroAdicional::e(TextoDoPrograma outra)
{
    if (condicao_.empty()) condicao_ = outra.texto();
    else condicao_ += " AND " + std::string(outra.texto());
    return *this;
}

// Binds the stored values in order to consecutive positions from `primeiro`: two values with
// primeiro 1 go to positions 1 and 2.
void FiltroAdicional::vincula(store::sql::Query& query, int primeiro) const
{
    for (size_t i = 0; i < valores_.size(); ++i) query.bindText(primeiro + int(i), valores_[i]);
}

namespace {

// Name and sales-side columns of an own invoice come from the client for exits (CFOP 5, 6, 7) and
// from the supplier otherwise.
constexpr const char* kSinf[] = {
    "select S.CODIGO_NF, S.SERIE_NF, DATA_NF, DT_SAI, HORA, CODFISCAL, CODVEND1, CODTRANS, NATOPER_NF,",
    "  VRTOTAL_NF, BASECAL_NF, s.FRETE, PLACA_UF, NF_CAN, CODIGO_CLI,",
    "  iif(substring(CODFISCAL,1,1) in ('5','6','7'), NOME_CLI, nome_for) nome_cli,",
    "  iif(substring(CODFISCAL,1,1) in ('5','6','7'), CIDADE_CLI, cidade_for) cidade_cli,",
    "  iif(substring(CODFISCAL,1,1) in ('5','6','7'), ESTADO_CLI, estado_for) estado_cli,",
    "  NF_CAN, PLACA_nf, DESC_TM, NOME_VEN, G.CHAVE, G.MENSAGEM",
    "from SINF s",
    "left join CLIENTES on CODIGO_CLI=CODCLI_NF",
    "left join FORNECED on CODIGO_FOR=CODCLI_NF",
    "inner join TIPOMOV T on T.CODIGO_TM=NATOPER_NF",
    "left join VENDEDOR V on V.CODIGO_VEN=CODVEND1",
    "left join SINFEREG G on G.CODIGO_NF=S.CODIGO_NF and S.SERIE_NF=G.SERIE_NF",
};
constexpr const char* kSinfent2[] = {
    "select S.CODIGO_NF, NUMERO_NF, MODELO_ENT, S.SERIE_NF, DATA_NF, DT_ENT_NF, VRTOT_NF, CODIGO_FOR,",
    "  nome_for, cidade_for, estado_for, CODIGO_TM, DESC_TM",
    "from SINFENT2 s",
    "left join FORNECED on CODIGO_FOR=COD_FOR_NF",
    "inner join TIPOMOV T on T.CODIGO_TM=TP_MOV_NF",
};
constexpr const char* kSinfserv[] = {
    "select S.CODIGO_NF, S.SERIE_NF, DATA_NF, DT_SAI, VRTOTAL_NF, CODIGO_CLI, NOME_CLI, CIDADE_CLI,",
    "  ESTADO_CLI, CODIGO_TM, DESC_TM",
    "from SINFSERV S",
    "left join CLIENTES on CODIGO_CLI= CODCLI_NF",
    "inner join TIPOMOV T on T.CODIGO_TM=NATOPER_NF",
};
constexpr const char* kCobranca[] = {
    "select NUM_DUP, CODCLI_DUP, DATA_DUP, VENC_DUP, VALOR_DUP, NOME_CLI, NOSSO_NUME",
    "from COBRANCA",
    "inner join CLIENTES on CODCLI_DUP=CAST(CODIGO_CLI as SQL_INTEGER) and NOSSO_NUME<>''",
};
constexpr const char* kSipvenda[] = {
    "select COD_TM_PVE, DESC_TM, VRTOT_PVE-VRDES_PVE TOTAL, CDCLI_PVE, NOME_CLI, CIDADE_CLI, ESTADO_CLI,",
    "  CODIGO_PVE, DATA_PVE, DAV_CAN",
    "from SIPVENDA",
    "inner join CLIENTES on CDCLI_PVE=CODIGO_CLI",
    "inner join TIPOMOV T on T.CODIGO_TM=COD_TM_PVE",
    "where 1=1",
};

// Copies a fixed array into a vector with one string per element, so each line of kSinf and the
// others becomes its own addLine.
template <size_t N>
std::vector<std::string> lines(const char* const (&l)[N])
{
    return std::vector<std::string>(std::begin(l), std::end(l));
}

} // namespace

std::string tabelaNaConsulta(std::string_view tabela)
{
    const std::string nome = store::upperAscii(tabela);
    const company::TableDef* def = company::findTable(nome);
    // Tables missing from the company's list, or kept outside the system folder, keep their
    // upper-case name; only system-folder tables become a path on the program drive.
    if (!def || def->folder != company::Folder::System) return nome;
    const QString pasta = company::systemDirectory(company::programDrive());
    return company::joinPath(pasta, QString::fromStdString(def->baseName())).toStdString();
}

std::vector<std::string> linhasPesquisa(std::string_view tabela, const FiltroAdicional& filtro)
{
    // Names are compared in upper case, so "sinf" and "SINF" pick the same fixed statement.
    const std::string nome = store::upperAscii(tabela);
    std::vector<std::string> out;
    if (nome == "ITEM") out = {" SELECT * FROM ITEM INNER JOIN SIGRUPO ON CODIGO_GRU=GRUPO "};
    else if (nome == "SINF") out = lines(kSinf);
    else if (nome == "SINFENT2") out = lines(kSinfent2);
    else if (nome == "SINFSERV") out = lines(kSinfserv);
    else if (nome == "COBRANCA") out = lines(kCobranca);
    else if (nome == "SIPVENDA") out = lines(kSipvenda);
    else out = {" SELECT * FROM " + tabelaNaConsulta(nome)};
    if (!filtro.vazio()) {
        // SIPVENDA's statement already ends in "where 1=1", so its filter continues that clause;
        // the other statements have no where clause, and the filter line starts one.
        if (nome == "SIPVENDA") out.push_back(" AND (" + filtro.condicao() + ")");
        else out.push_back(" where " + filtro.condicao());
    }
    return out;
}

void preparaQuery(store::sql::Query& query, std::string_view tabela, const FiltroAdicional& filtro)
{
    // The query is cleared first so that no earlier statement's lines stay in front of the new
    // ones; the filter's values are bound last, once the statement that uses them is in place.
    query.clearText();
    for (const std::string& l : linhasPesquisa(tabela, filtro)) query.addLine(l);
    filtro.vincula(query);
}

} // namespace korvan::search
