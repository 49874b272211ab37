/*
 * Ties the invoice's issuer to a FORNECED supplier, or prepares a new one. matchSupplier looks the
 * issuer of the XDADOS row up by CNPJ or CPF and shows the row it finds through the host. When
 * none is found and the user agrees, it builds a PendingSupplier from the issuer's fields and
 * warns about a CEP missing from sicep or characters FORNECED's code page lacks. In every case
 * CODFOR is then taken from the host's supplier code. insertSupplier writes the pending row later,
 * under a code that nextSupplierCode computes again at that moment.
 */
#include "importer/supplier.h"

#include <algorithm>

#include "importer/columns.h"
#include "importer/load_error.h"
#include "store/edit_guard.h"
#include "store/codepage.h"
#include "store/sql/query.h"
#include "toolkit/text.h"

#include <QString>

namespace korvan::importer {

using toolkit::rightAlign;

std::string nextSupplierCode(CompanyAccess& company)
{
    // The maximum is taken over the code text, so the order is by character, not by number. An
    // empty table yields no value, which value_or turns into "".
    const std::string cod = store::sql::firstValue(company.sql(), "select max(codigo_for) cod from forneced", "cod").value_or("");
    long long highest = 0;
    // A blank maximum means no supplier yet: highest stays 0 and the result is "1" right-aligned
    // in 5. For example, "   41" is read as 41 and gives "42" right-aligned in 5.
    if (!trimmed(cod).empty()) {
        const auto v = parseWhole(cod);
        // A maximum that is not a whole number stops the load instead of restarting the sequence
        // at 1.
        if (!v) throw LoadError("O maior código de fornecedor cadastrado (\"" + cod + "\") não é um número inteiro");
        highest = *v;
    }
    return rightAlign(std::to_string(highest + 1), 5);
}

std::string upperName(const std::string& s)
{
    // QString uppercases by Unicode, so accented letters of the UTF-8 text change too, which a
    // byte-wise toupper would not do.
    return QString::fromStdString(s).toUpper().toStdString();
}

std::optional<std::string> stateCodeOf(CompanyAccess& company, const std::string& uf)
{
    // A blank state gives nothing without querying SIESTEST.
    if (trimmed(uf).empty()) return std::nullopt;
    const auto codigo = store::sql::firstValue(company.sql(), "select CODIGO_EST from SIESTEST where UF_EST = ? order by CODIGO_EST",
                                               "CODIGO_EST", {trimmed(uf)});
    if (!codigo) return std::nullopt;
    // A stored code that is not a whole number gives nothing. Otherwise the number is written back
    // with std::to_string, so leading zeros are dropped.
    const auto n = parseWhole(*codigo);
    if (!n) return std::nullopt;
    return std::to_string(*n);
}

std::string supplierAccount(const std::string& mascCT, const std::string& prefix, const std::string& code)
{
    // Only the mask's last level sets the width: with mask "9.99.999" the width is 3, and code "
    // 42" gives prefix + "042". A mask without a point uses its whole length, and a code that is
    // not a number is padded as 0.
    const size_t dot = mascCT.rfind('.');
    const int width = dot == std::string::npos ? toolkit::charCount(mascCT) : toolkit::charCount(mascCT.substr(dot + 1));
    return prefix + toolkit::padZeros(width, 0, double(parseWhole(code).value_or(0)));
}

std::optional<PendingSupplier> matchSupplier(CompanyAccess& company, LoaderHost& host, store::Table& dados)
{
    const std::string cnpj = dados.asString("CNPJE");
    const std::string cpf = dados.asString("CPFE");
    store::sql::Query q(company.sql());
    // An issuer without CNPJ is looked up by its CPF: a blank CNPJ would match any supplier
    // registered without one.
    bool found = false;
    // With both CNPJ and CPF blank no query runs, found stays false, and the user is asked whether
    // to register the issuer.
    if (!cnpj.empty() || !cpf.empty()) {
        // When both are filled, the CNPJ decides.
        q.setText(!cnpj.empty() ? "select * from forneced where cgc_for = ?" : "select * from forneced where cpf_for = ?");
        q.bindText(1, !cnpj.empty() ? cnpj : cpf);
        q.open();
        found = q.recordCount() > 0;
    }

    std::optional<PendingSupplier> pending;
    if (found) {
        // When several suppliers share the number, the row the query stands on after open is the
        // one shown.
        host.showSupplier(q.asString("codigo_for"), q.asString("nome_for"), q.asString("cidade_for"),
                          q.asString("estado_for"));
    } else if (company.messages().ask("Código do Fornecedor não existe\rDeseja cadastrar automaticamente o fornecedor?")) {
        host.showSupplierPanel();
        PendingSupplier s;
        // This code is only shown to the user: insertSupplier computes the code again when it
        // writes the row.
        s.code = nextSupplierCode(company);
        // Capitals, accented letters included ("Campo Mourão" gives "CAMPO MOURÃO").
        const bool upper = company.cadForMaiusculo == "S";
        auto name = [&](const char* column) { return upper ? upperName(dados.asString(column)) : dados.asString(column); };
        s.nome = name("NOMEE");
        // A blank trade name takes the name, already in capitals when the company asks for them.
        s.fant = dados.asString("FANTE").empty() ? s.nome : name("FANTE");
        s.end = name("ENDE");
        s.complemento = name("COMPE");
        s.bairro = name("BAIRROE");
        s.cidade = name("MUNE");
        s.estado = name("UFE");

        const std::string cepe = dados.asString("CEPE");
        store::sql::Query cep(company.sql());
        cep.setText(" select cocep from " + company.systemDirectory() + "\\sicep where cocep = ?");
        cep.bindText(1, cepe.substr(0, 5));
        cep.open();
        // Only the CEP's first five characters are matched. When sicep lacks them, the CEP stays
        // empty. Otherwise "12345678" is stored as "12345-678", and a five-character CEP as
        // "12345-".
        if (cep.recordCount() == 0)
            company.messages().warn("CEP não foi encontrado!\r\nFavor modificar o cadastro de Fornecedor depois e colocar o CEP correto.");
        else
            s.cep = cepe.substr(0, 5) + "-" + (cepe.size() > 5 ? cepe.substr(5, 3) : std::string());

        s.nro = dados.asString("NUME");
        s.fone = dados.asString("FONEE");
        s.cgc = cnpj;
        s.cpf = cpf;
        s.insest = dados.asString("IEE");
        // Characters FORNECED's code page lacks are stored as their plain forms: said once.
        const store::CodePage cp = company.openTable(CompanyTable::Forneced)->schema().codePage;
        std::vector<std::string> faltam;
        // The CEP, CNPJ and CPF are not checked. Each missing character is listed once, in the
        // order it is first met.
        for (const std::string* v : {&s.nome, &s.fant, &s.end, &s.complemento, &s.bairro, &s.cidade, &s.estado, &s.nro,
                                     &s.fone, &s.insest})
            for (std::string& c : store::missingCharacters(*v, cp))
                if (std::find(faltam.begin(), faltam.end(), c) == faltam.end()) faltam.push_back(std::move(c));
        if (!faltam.empty()) {
            std::string lista;
            for (const std::string& c : faltam) {
                const std::string forma = store::fromUtf8(c, cp);
                // The plain form is quoted, except "?", which is shown bare.
                lista += (lista.empty() ? "" : ", ") + c + " como " + (forma == "?" ? forma : "\"" + forma + "\"");
            }
            company.messages().inform("O cadastro de fornecedores não aceita alguns caracteres do emitente; eles serão gravados na forma "
                   "simples mais próxima: " + lista + ".");
        }
        host.showSupplier(s.code, s.nome, s.cidade, s.estado);
        pending = std::move(s);
    } else {
        // Not registered: no supplier, rather than the previous invoice's.
        host.showSupplier({}, {}, {}, {});
    }
    // CODFOR comes from whatever code the host holds after showSupplier, trimmed and right-aligned
    // in 5. It is blank when the supplier fields were emptied.
    dados.setString("CODFOR", rightAlign(trimmed(host.supplierCode()), 5));
    return pending;
}

std::string insertSupplier(CompanyAccess& company, const PendingSupplier& s, const std::string& codEst)
{
    // Computed again here, so a supplier inserted since the match moves the maximum, and two
    // pending suppliers do not share a code.
    const std::string code = nextSupplierCode(company);
    const CompanySettings& settings = company.settings();
    auto t = company.openTable(CompanyTable::Forneced);
    // The appended row is written by the commit at the end of the function.
    store::EditGuard guard(*t, store::EditGuard::Append);
    const std::pair<const char*, const std::string*> columns[] = {
        {"codigo_for", &code},  {"nome_for", &s.nome},     {"fant_for", &s.fant},     {"end_for", &s.end},
        {"compl_for", &s.complemento}, {"bairro_for", &s.bairro}, {"cidade_for", &s.cidade}, {"estado_for", &s.estado},
        {"cep_for", &s.cep},    {"nro_for", &s.nro},       {"fone_for", &s.fone},     {"cgc_for", &s.cgc},
        {"cpf_for", &s.cpf},    {"insest_for", &s.insest},
    };
    for (const auto& [column, value] : columns) t->setString(column, *value);
    // The account is built from the freshly computed code, not from the code shown when the
    // supplier was matched.
    if (settings.codctA == "S") t->setString("cdcont_for", supplierAccount(settings.mascCT, settings.forsitA, code));
    t->setString("COD_EST", rightAlign(trimmed(codEst), 3));
    guard.commit();
    return code;
}

} // namespace korvan::importer
