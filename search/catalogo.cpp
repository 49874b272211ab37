/*
 * Holds the fixed catalogue of prepared searches and a lookup by method name. Each entry gives the
 * method name, the window title, the table and the key column, with two keys joined by a semicolon
 * for the own-issue and service invoice searches. It then gives two further settings and the grid
 * columns as caption, field name, width and, for some, a display format. catalogoPesquisas builds
 * the table once and pesquisa scans it.
 */
#include "search/catalogo.h"

#include <stdexcept>
#include <string>

namespace korvan::search {

namespace {

using F = toolkit::DisplayFormat;

} // namespace

// The table is a function-local static: built on the first call, with the language guarding its
// initialization against concurrent first calls, and kept until the program ends, so references
// into it stay valid.
const std::vector<PesquisaPreparada>& catalogoPesquisas()
{
    // Entry order matters for lookups: pesquisa returns the first entry whose method matches, so a
    // repeated method name later in the list would never be found. Formats are set only where
    // named: date, money, percent, and quantity with 3 for the item balance. Widths are plain
    // numbers as given; the item search's twelve widths add up to 1200.
    static const std::vector<PesquisaPreparada> catalogo = {
        // The searches this system opens itself, those with a fixed statement and those that take
        // the caller's own statement.
        {"PreparaPesquisaFornecedor", "Pesquisa de Fornecedores", "forneced", "Codigo_FOR", 2, false,
         {{"Código", "Codigo_For", 50}, {"Nome", "nome_for", 300}, {"Cidade", "CIDADE_FOR", 150},
          {"Endereço", "end_FOR", 180}, {"Nº End", "nro_FOR", 50}, {"Bairro", "BAIRRO_FOR", 100},
          {"CEP", "CEP_FOR", 100}, {"Estado", "ESTADO_FOR", 100}, {"Fone", "Fone_FOR", 100},
          {"CPF", "CPF_FOR", 100}, {"CNPJ", "CGC_FOR", 100}, {"Insc Est", "insest_FOR", 100},
          {"e-mail", "email", 100}}},
        {"PreparaPesquisaTipoMov", "Pesquisa de Tipo de Movimento", "tipomov", "Codigo_tm", 1, true,
         {{"ST", "ATIVO_TM", 20}, {"Código", "Codigo_TM", 50}, {"Nome", "DESC_TM", 150}, {"Sinal TM", "sinal_tm", 50},
          {"CFOP", "cod_cfo_tm", 50}, {"Soma Fat", "Soma_fat", 50}, {"Tp Preço", "tp_preco", 50},
          {"Cód Pis", "COD_PIS", 50}, {"Cód Cofins", "COD_cofins", 50}, {"CST IPI", "CST_IPI", 50}}},
        {"PreparaPesquisaItem", "Pesquisa de Tipo de Itens", "ITEM", "coditem", 2, true,
         {{"Código", "coditem", 100}, {"ST", "STATUS_ITM", 20}, {"Nome", "DESCRICAO", 450}, {"Unidade", "UNIDADE", 40},
          {"Cód Trib", "CDTRIBI", 40}, {"CST", "CODTRIBUT", 40}, {"Num Orig", "DESCNUM", 50}, {"Grupo", "GRUPO", 100},
          {"Nome Gru", "desc_gru", 150}, {"Saldo", "SALATUAL", 50, F::quantity(3)}, {"Pr Ven", "Vendanorm", 80, F::money()},
          {"NCM", "Cod_NCM", 80}}},
        {"PreparaPesquisaSINF", "Pesquisa de Nota Fiscal Emissão Propria", "SINF", "codigo_nf;serie_nf", 1, false,
         {{"Canc", "NF_CAN", 25}, {"Código", "codigo_nf", 50}, {"Série", "serie_nf", 30}, {"Status", "MENSAGEM", 60},
          {"Data", "DATA_NF", 90, F::date()}, {"Dt Sai/Ent", "dt_sai", 90, F::date()}, {"Cód Cli/For", "CODIGO_CLI", 60},
          {"Nome", "NOME_CLI", 170}, {"Cidade", "CIDADE_CLI", 90}, {"Estado", "ESTADO_CLI", 30},
          {"Total NF", "VRTOTAL_NF", 70, F::money()}, {"Tipo Mov", "NATOPER_NF", 60}, {"Desc TM", "DESC_TM", 100},
          {"Placa", "PLACA_nf", 80}}},
        // The statement returns the series as SERIE_NF: the key and the column name it so.
        {"PreparaPesquisaSINFSERV", "Pesquisa de Nota Fiscal Serviço", "SINFSERV", "codigo_nf;serie_nf", 1, false,
         {{"Canc", "NF_CAN", 25}, {"Código", "codigo_nf", 50}, {"Série", "serie_nf", 30}, {"Data", "DATA_NF", 90, F::date()},
          {"Dt Sai/Ent", "dt_sai", 90, F::date()}, {"Cód Cli.", "CODIGO_CLI", 60}, {"Nome", "NOME_CLI", 170},
          {"Cidade", "CIDADE_CLI", 90}, {"Estado", "ESTADO_CLI", 30}, {"Total NF", "VRTOTAL_NF", 70, F::money()},
          {"Tipo Mov", "NATOPER_NF", 60}, {"Desc TM", "DESC_TM", 100}}},
        {"PreparaPesquisaSINFENT2", "Pesquisa de Nota Fiscal Emissão Terceiros", "SINFENT2", "CODIGO_NF", 1, false,
         {{"Cód Registro", "CODIGO_NF", 50}, {"Código NF", "NUMERO_NF", 75}, {"Série", "serie_nf", 30},
          {"Modelo", "MODELO_ENT", 30}, {"Data", "DATA_NF", 90, F::date()}, {"Dt Ent", "DT_ENT_NF", 90, F::date()},
          {"Cód For", "CODIGO_FOR", 60}, {"Nome", "NOME_FOR", 170}, {"Cidade", "CIDADE_FOR", 90},
          {"Estado", "ESTADO_FOR", 30}, {"Total NF", "VRTOT_NF", 70, F::money()}, {"Tipo Mov", "CODIGO_TM", 60},
          {"Desc TM", "DESC_TM", 100}}},
        {"PreparaPesquisaCOBRANCANOSSONUMERO", "Pesquisa de Boletos pelo Nosso Número", "COBRANCA", "NOSSO_NUME", 1, false,
         {{"Nosso Número", "NOSSO_NUME", 100}, {"Número Duplicata", "NUM_DUP", 100}, {"Código Cliente", "CODCLI_DUP", 50},
          {"Nome Cliente", "NOME_CLI", 200}, {"Valor", "VALOR_DUP", 100, F::money()}, {"Data", "DATA_DUP", 50, F::date()},
          {"Data Venc.", "VENC_DUP", 50, F::date()}}},
        {"PreparaPesquisaLFCODCFO", "Pesquisa de CFOP", "LFCODCFO", "CODIGO_CFS", 1, true,
         {{"Código", "CODIGO_CFS", 100}, {"Descrição", "DESCR_CFS", 500}}},
        {"PreparaPesquisaSIESTEST", "Pesquisa de Estados", "SIESTEST", "CODIGO_EST", 2, false,
         {{"Código", "CODIGO_EST", 100}, {"UF", "UF_EST", 50}, {"Estado", "NOME_EST", 200}, {"Aliq.", "ALIQ_EST", 50, F::percent()},
          {"Aliq. IPI", "ALIQ_IPI", 50, F::percent()}}},
        {"PreparaPesquisaSIPIVENDA", "Pesquisa de DAV (Documento Auxiliar de Venda)", "sipvenda", "codigo_pve", 1, false,
         {{"Canc", "dav_can", 25}, {"Código", "codigo_pve", 50}, {"Data", "DATA_pve", 90, F::date()}, {"Cód Cli.", "CDCLI_PVE", 60},
          {"Nome", "NOME_CLI", 170}, {"Cidade", "CIDADE_CLI", 90}, {"Estado", "ESTADO_CLI", 30},
          {"Total DAV", "total", 70, F::money()}, {"Tipo Mov", "COD_TM_PVE", 60}, {"Desc TM", "DESC_TM", 100}}},
        {"PreparaPesquisaSIESTUNI", "Pesquisa de Unidade de Medida", "SIESTUNI", "CODIGO_UNI", 1, true,
         {{"Cód. Uni", "CODIGO_UNI", 50}, {"Descrição", "NOME_UNI", 350}, {"Frac", "FRAC_UNI", 50}}},
        {"PreparaPesquisaCTFilial", "Pesquisa Filial", "CTFILIAL", "CODIGO_FIL", 1, false,
         {{"Código Filial", "codigo_fil", 100}, {"Descrição Histórico", "nome_fil", 500}}},
        {"PreparaPesquisaSICEP", "Pesquisa de CEP", "SICEP", "COCEP", 1, true,
         {{"Código", "COCEP", 100}, {"Código Município", "COMUNICIPI", 100}, {"Descrição", "NOMUNICIPI", 450},
          {"UF", "ESTADO", 50}}},
        {"PreparaPesquisaSICADTP", "Pesquisa de Tabela de preço", "SICADTP", "CODIGO_TP", 1, true,
         {{"Código", "CODIGO_TP", 100}, {"Nome Tabela", "nome_tp", 500}}},
        {"PreparaPesquisaCSTPisCof", "Pesquisa de CST PIS COFINS", "TABCSTPC", "codigo", 1, false,
         {{"Código", "codigo", 60}, {"Descrição", "descricao", 640}}},

        // The rest of the catalogue: the key column first, then the name or description.
        {"PreparaPesquisaCliente", "Pesquisa de Clientes", "CLIENTES", "CODIGO_CLI", 2, false,
         {{"Código", "CODIGO_CLI", 50}, {"Nome", "NOME_CLI", 300}, {"Cidade", "CIDADE_CLI", 150},
          {"Fantasia", "FANT_CLI", 200}, {"Endereço", "END_CLI", 180}, {"Bairro", "BAIRRO_CLI", 100},
          {"CEP", "CEP_CLI", 100}, {"Estado", "ESTADO_CLI", 50}, {"Fone", "FONE_CLI", 100}, {"CPF", "CPF_CLI", 100},
          {"CNPJ", "CGC_CLI", 100}, {"Insc Est", "INSEST_CLI", 100}, {"e-mail", "EMAIL", 100}}},
        {"PreparaPesquisaGropoEmpresa", "Pesquisa de Grupos de Empresas", "SIGRUEMP", "Codigo_emp", 1, false,
         {{"Código", "CODIGO_EMP", 60}, {"Nome", "NOME_EMP", 400}}},
        {"PreparaPesquisaGropoProdutos", "Pesquisa de Grupos de Produtos", "SIGRUPO", "Codigo_GRU", 1, false,
         {{"Código", "CODIGO_GRU", 100}, {"Descrição", "DESC_GRU", 400}}},
        {"PreparaPesquisaVendedor", "Pesquisa de Vendedores", "VENDEDOR", "Codigo_ven", 1, false,
         {{"Código", "CODIGO_VEN", 60}, {"Nome", "NOME_VEN", 300}, {"Comissão", "COMIS_VEN", 60, F::percent()}}},
        {"PreparaPesquisaTransportador", "Pesquisa de Transportadores", "SIESTTRA", "CODIGO_TRA", 1, false,
         {{"Código", "CODIGO_TRA", 60}, {"Nome", "NOME_TRA", 300}, {"CNPJ", "CGC_TRA", 110}, {"Cidade", "CIDADE_TRA", 150},
          {"Estado", "ESTADO_TRA", 50}}},
        {"PreparaPesquisaCondicaoPagamento", "Pesquisa de Condição de Pagamento", "SIESTCPG", "Codigo_CPG", 2, false,
         {{"Código", "CODIGO_CPG", 60}, {"Parcelas", "NPARC_CPG", 60}, {"Descrição", "DESC_CPG", 300}}},
        {"PreparaPesquisaC450", "Pesquisa de Informação Complementar", "SIT450", "CODT_450", 1, false,
         {{"Código", "CODT_450", 60}, {"Descrição", "DESC_450", 500}}},
        {"PreparaPesquisaC460", "Pesquisa de Observação do lançamento Fiscal", "SIT460", "CODT_460", 1, false,
         {{"Código", "CODT_460", 60}, {"Descrição", "DESC_460", 500}}},
        {"PreparaPesquisaCIAP", "Pesquisa Ativo Imobilizado", "ciapcad", "COD_CIAP", 1, false,
         {{"Código", "COD_CIAP", 60}, {"Descrição", "DESC_CIAP", 300}, {"Data", "DATA_CIAP", 90, F::date()}, {"Valor", "VALOR_CIAP", 90, F::money()}}},
        {"PreparaPesquisaCTHISTOR", "Pesquisa Histórico Contábeis", "cthistor", "CODIGO_HIS", 1, false,
         {{"Código", "CODIGO_HIS", 60}, {"Descrição", "DESC_HIS", 400}}},
        {"PreparaPesquisaCTLANCAM", "Pesquisa Lançamentos Contábeis", "ctlancam", "CODIGO_LC", 0, false,
         {{"Código", "CODIGO_LC", 80}, {"Data", "DATA_LC", 90, F::date()}, {"Conta Débito", "CONTA_DEB", 120},
          {"Conta Crédito", "CONTA_CRE", 120}, {"Valor", "VALOR_LC", 90, F::money()}, {"Histórico", "HIST_LC", 300}}},
        {"PreparaPesquisaCTTPLAN", "Pesquisa Tipo de Lançamentos Contábeis", "cttplan", "CODIGO_LAN", 1, false,
         {{"Código", "CODIGO_LAN", 60}, {"Descrição", "DESC_LAN", 400}}},
        {"PreparaPesquisaCEDENTE", "Pesquisa de Cedente", "CEDENTE", "CODIGO", 1, false,
         {{"Código", "CODIGO", 60}, {"Nome", "NOME", 300}, {"Banco", "BANCO", 50}, {"Agência", "AGENCIA", 70},
          {"Conta", "CONTA", 100}}},
        {"PreparaPesquisaSIRBDOC", "Pesquisa de Documentos", "SIRBDOC", "CODIGO_DOC", 1, false,
         {{"Código", "CODIGO_DOC", 60}, {"Descrição", "DESC_DOC", 400}}},
        {"PreparaPesquisaSiestpro", "Pesquisa de Gerencia\\Promotor", "SIESTPRO", "Codigo_pro", 1, false,
         {{"Código", "CODIGO_PRO", 60}, {"Nome", "NOME_PRO", 400}}},
        {"PreparaPesquisaATEND_FUNCIONARIO", "Pesquisa de Colaboradores", "ATEND_FUNCIONARIO", "codigo", 1, false,
         {{"Código", "CODIGO", 60}, {"Nome", "NOME", 400}}},
        {"PreparaPesquisaSIFICMED", "Pesquisa de Medida de Pneus", "sificmed", "Codigo_med", 1, false,
         {{"Código", "CODIGO_MED", 60}, {"Descrição", "DESC_MED", 300}}},
        {"PreparaPesquisaTABAJUST", "Pesquisa Código de Ajustes", "TABAJUST", "COD_AJUST", 1, false,
         {{"Código", "COD_AJUST", 100}, {"Descrição", "DESC_AJUST", 500}}},
        {"PreparaPesquisaSIBANCOS", "Pesquisa Bancos", "SIBANCOS", "COD_BANCO", 1, false,
         {{"Código", "COD_BANCO", 60}, {"Nome", "NOME_BANCO", 400}}},
        {"PreparaPesquisaSIESTOBS", "Pesquisa Observação Padrão", "SIESTOBS", "codigo_obs", 1, false,
         {{"Código", "CODIGO_OBS", 60}, {"Descrição", "DESC_OBS", 500}}},
        {"PreparaPesquisaSITPDOC", "Pesquisa de Tipo de Baixa", "SITPDOC", "CODIGO_TDC", 1, false,
         {{"Código", "CODIGO_TDC", 60}, {"Descrição", "DESC_TDC", 400}}},
        {"PreparaPesquisaCTContas", "Pesquisa Plano de Contas", "CTCONTAS", "CODIGO_CT", 1, false,
         {{"Código", "CODIGO_CT", 120}, {"Descrição", "DESC_CT", 400}, {"Tipo", "TIPO_CT", 40}}},
        {"PreparaPesquisaOP_PROCESSO", "Pesquisa de Processos Chão de Fábrica", "OP_PROCESSO", "COD_PROCESSO", 1, false,
         {{"Código", "COD_PROCESSO", 80}, {"Descrição", "DESCRICAO", 400}}},
        {"PreparaPesquisaOP_FABRICANTE", "Pesquisa de Fabricante Chão de Fábrica", "OP_FABRICANTE", "COD_FABRIC", 1, false,
         {{"Código", "COD_FABRIC", 80}, {"Descrição", "DESCRICAO", 400}}},
        {"PreparaPesquisaOP_DESENHO", "Pesquisa de Desenho Chão de Fábrica", "OP_DESENHO", "COD_DESENHO", 1, false,
         {{"Código", "COD_DESENHO", 80}, {"Descrição", "DESCRICAO", 400}}},
        {"PreparaPesquisaOP_MEDIDA", "Pesquisa de Medida Chão de Fábrica", "OP_MEDIDA", "COD_MEDIDA", 1, false,
         {{"Código", "COD_MEDIDA", 80}, {"Descrição", "DESCRICAO", 400}}},
        {"PreparaPesquisaOP_MODELO", "Pesquisa de Modelos Chão de Fábrica", "OP_MODELO", "COD_MODELO", 1, false,
         {{"Código", "COD_MODELO", 80}, {"Descrição", "DESCRICAO", 400}}},
        {"PreparaPesquisaOP_TPBORRA", "Pesquisa de Tipo de Borracha Chão de Fábrica", "OP_TPBORRA", "COD_BORRA", 1, false,
         {{"Código", "COD_BORRA", 80}, {"Descrição", "DESCRICAO", 400}}},
        {"PreparaPesquisaOP_TPPNEU", "Pesquisa de Tipo de Pneu Chão de Fábrica", "OP_TPPNEU", "COD_TP", 1, false,
         {{"Código", "COD_TP", 80}, {"Descrição", "DESCRICAO", 400}}},
        {"PreparaPesquisaOP_CADPNEU", "Pesquisa de Pneus Cadastrados", "OP_CADPNEU", "COD_PNEU", 1, false,
         {{"Código", "COD_PNEU", 80}, {"Descrição", "DESCRICAO", 400}}},
        {"PreparaPesquisaOP_OPERACAO", "Pesquisa de Operação", "OP_CADOPERACAO", "COD_OPERACAO", 1, false,
         {{"Código", "COD_OPERACAO", 80}, {"Descrição", "DESCRICAO", 400}}},
        {"PreparaPesquisaOP_FORNECEDMP", "Pesquisa de Fornecedor MP", "OP_FORNECEDMP", "COD_FORNECEDMP", 1, false,
         {{"Código", "COD_FORNECEDMP", 80}, {"Nome", "NOME", 400}}},
        {"PreparaPesquisaUCTABUSERS", "Pesquisa de Usuarios", "UCTABUSERS", "UCIDUSER", 1, false,
         {{"Código", "UCIDUSER", 60}, {"Nome", "UCUSERNAME", 300}, {"Login", "UCLOGIN", 150}}},
        {"PreparaPesquisaSIFICPRO", "Pesquisa de Processo de Recape", "SIFICPRO", "CODIGO_PRO", 1, false,
         {{"Código", "CODIGO_PRO", 60}, {"Descrição", "DESC_PRO", 400}}},
    };
    // Returned by const reference; callers share one table and cannot change it.
    return catalogo;
}

// Finds the entry by exact, case-sensitive comparison of the whole name: "PreparaPesquisaSICEP"
// finds the CEP search, while "preparapesquisasicep" or a name with a trailing space does not.
const PesquisaPreparada& pesquisa(std::string_view metodo)
{
    // A linear scan over the 49 entries on every call; nothing is cached between lookups.
    for (const PesquisaPreparada& p : catalogoPesquisas())
        if (metodo == p.metodo) return p;
    // An unknown name is an error, not an empty result: std::out_of_range carries the name asked
    // for, as in "Pesquisa desconhecida: PreparaPesquisaX".
    throw std::out_of_range("Pesquisa desconhecida: " + std::string(metodo));
}

} // namespace korvan::search
