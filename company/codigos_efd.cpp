/*
 * Each list is a function-local static built on the first call (thread-safe since C++11) and
 * returned by reference, so callers may keep the reference and the const char* pointers for the
 * whole run: both point at string literals and a vector that is never changed. Entries are in list
 * order, which is also ascending code order because every code is two digits with a leading zero.
 * CriaTabelaCST appends the first list to TABCSTPC in exactly this order, code then description.
 */
#include "company/codigos_efd.h"

namespace korvan::company {

const std::vector<CodigoEfd>& codigosCstPis()
{
    // 33 entries: 01–09, 49, 50–56, 60–67, 70–75, 98 and 99. Every code is two characters, the
    // width of TABCSTPC's CODIGO column, and every description fits its 1000-character DESCRICAO.
    // The descriptions are kept verbatim, including the en dashes some of them use instead of
    // hyphens, so anything that compares a description against these texts must match them
    // character for character. Adding or removing an entry changes the count the TABCSTPC header
    // states, and an already filled table is never refilled.
    static const std::vector<CodigoEfd> lista = {
        {"01", "Operação Tributável com Alíquota Básica"},
        {"02", "Operação Tributável com Alíquota Diferenciada"},
        {"03", "Operação Tributável com Alíquota por Unidade de Medida de Produto"},
        {"04", "Operação Tributável Monofásica - Revenda a Alíquota Zero"},
        {"05", "Operação Tributável por Substituição Tributária"},
        {"06", "Operação Tributável a Alíquota Zero"},
        {"07", "Operação Isenta da Contribuição"},
        {"08", "Operação sem Incidência da Contribuição"},
        {"09", "Operação com Suspensão da Contribuição"},
        {"49", "Outras Operações de Saída"},
        {"50", "Operação com Direito a Crédito - Vinculada Exclusivamente a Receita Tributada no Mercado Interno"},
        {"51", "Operação com Direito a Crédito – Vinculada Exclusivamente a Receita Não Tributada no Mercado Interno"},
        {"52", "Operação com Direito a Crédito - Vinculada Exclusivamente a Receita de Exportação"},
        {"53", "Operação com Direito a Crédito - Vinculada a Receitas Tributadas e Não-Tributadas no Mercado Interno"},
        {"54", "Operação com Direito a Crédito - Vinculada a Receitas Tributadas no Mercado Interno e de Exportação"},
        {"55", "Operação com Direito a Crédito - Vinculada a Receitas Não-Tributadas no Mercado Interno e de Exportação"},
        {"56", "Operação com Direito a Crédito - Vinculada a Receitas Tributadas e Não-Tributadas no Mercado Interno, e de Exportação"},
        {"60", "Crédito Presumido - Operação de Aquisição Vinculada Exclusivamente a Receita Tributada no Mercado Interno"},
        {"61", "Crédito Presumido - Operação de Aquisição Vinculada Exclusivamente a Receita Não-Tributada no Mercado Interno"},
        {"62", "Crédito Presumido - Operação de Aquisição Vinculada Exclusivamente a Receita de Exportação"},
        {"63", "Crédito Presumido - Operação de Aquisição Vinculada a Receitas Tributadas e Não-Tributadas no Mercado Interno"},
        {"64", "Crédito Presumido - Operação de Aquisição Vinculada a Receitas Tributadas no Mercado Interno e de Exportação"},
        {"65", "Crédito Presumido - Operação de Aquisição Vinculada a Receitas Não-Tributadas no Mercado Interno e de Exportação"},
        {"66", "Crédito Presumido - Operação de Aquisição Vinculada a Receitas Tributadas e Não-Tributadas no Mercado Interno, e de Exportação"},
        {"67", "Crédito Presumido - Outras Operações"},
        {"70", "Operação de Aquisição sem Direito a Crédito"},
        {"71", "Operação de Aquisição com Isenção"},
        {"72", "Operação de Aquisição com Suspensão"},
        {"73", "Operação de Aquisição a Alíquota Zero"},
        {"74", "Operação de Aquisição sem Incidência da Contribuição"},
        {"75", "Operação de Aquisição por Substituição Tributária"},
        {"98", "Outras Operações de Entrada"},
        {"99", "Outras Operações"},
    };
    return lista;
}

const std::vector<CodigoEfd>& codigosBaseCredito437()
{
    // 18 entries, 01 to 18 without gaps, so an entry's place in the list is its code minus one.
    // Several texts contain en dashes and some end with a period; they are kept exactly as
    // written.
    static const std::vector<CodigoEfd> lista = {
        {"01", "Aquisição de bens para revenda"},
        {"02", "Aquisição de bens utilizados como insumo"},
        {"03", "Aquisição de serviços utilizados como insumo"},
        {"04", "Energia elétrica e térmica, inclusive sob a forma de vapor"},
        {"05", "Aluguéis de prédios"},
        {"06", "Aluguéis de máquinas e equipamentos"},
        {"07", "Armazenagem de mercadoria e frete na operação de venda"},
        {"08", "Contraprestações de arrendamento mercantil"},
        {"09", "Máquinas, equipamentos e outros bens incorporados ao ativo imobilizado (crédito sobre encargos de depreciação)."},
        {"10", "Máquinas, equipamentos e outros bens incorporados ao ativo imobilizado (crédito com base no valor de aquisição)."},
        {"11", "Amortização e Depreciação de edificações e benfeitorias em imóveis"},
        {"12", "Devolução de Vendas Sujeitas à Incidência Não-Cumulativa"},
        {"13", "Outras Operações com Direito a Crédito"},
        {"14", "Atividade de Transporte de Cargas – Subcontratação"},
        {"15", "Atividade Imobiliária – Custo Incorrido de Unidade Imobiliária"},
        {"16", "Atividade Imobiliária – Custo Orçado de unidade não concluída"},
        {"17", "Atividade de Prestação de Serviços de Limpeza, Conservação e Manutenção – vale-transporte, vale-refeição ou vale-alimentação, fardamento ou uniforme."},
        {"18", "Estoque de abertura de bens"},
    };
    return lista;
}

} // namespace korvan::company
