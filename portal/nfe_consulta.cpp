/*
 * Turns the text of the portal's NF-e consultation page into an NF-e XML file. leConsulta walks
 * the non-empty trimmed lines and follows the section, tax sub-section and transport sub-group
 * from known titles. It stores each known label with the line after it into that place's Campos,
 * with one ItemConsulta per "Num.". escreveNfe writes a version-2.00 document from those fields
 * with XmlWriter, taking the ide fields from the access key's digits and defaulting missing
 * required values. converteConsulta chains both and saves <key>-nfe.xml.
 */
#include "portal/nfe_consulta.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "company/nfe.h"
#include "portal/consulta_texto.h"

namespace korvan::portal {

namespace {

using company::nfe::XmlWriter;

// ---- the page's titles and labels ----------------------------------------------------------------

enum class Secao { Nenhuma, Nfe, Emit, Dest, Prod, Totais, Transp, Adic };
// Sub-sections of a product. Prod is the item's own data, and it is restored at each section title
// and each new item.
enum class Sub { Prod, Icms, Ipi, Pis, Cofins, Issqn };

// Titles are matched against whole lines, case-insensitively; a line equal to a title always
// switches the section.
const std::pair<const char*, Secao> kSecoes[] = {
    {"Dados da NF-e", Secao::Nfe},          {"Emitente", Secao::Emit},   {"Destinatário", Secao::Dest},
    {"Produtos e Serviços", Secao::Prod},   {"Totais", Secao::Totais},   {"Transporte", Secao::Transp},
    {"Informações Adicionais", Secao::Adic},
};
const std::pair<const char*, Sub> kSubs[] = {
    {"ICMS Normal e ST", Sub::Icms}, {"Imposto Sobre Produtos Industrializados", Sub::Ipi},
    {"PIS", Sub::Pis},               {"COFINS", Sub::Cofins},
    {"ISSQN", Sub::Issqn},
};

// A line is a label only when it equals an entry of the list for the current place; its value is
// then the next line.
const char* const kRotulosNfe[] = {"Chave de Acesso", "Modelo", "Série", "Número", "Data de Emissão",
                                   "Data Saída/Entrada", "Valor Total da Nota Fiscal", "Natureza da Operação",
                                   "Tipo da Operação", "Forma de Pagamento", "Tipo de Emissão", "Finalidade",
                                   "Município de Ocorrência do Fato Gerador"};
// One list serves both Emitente and Destinatário, read into different Campos.
const char* const kRotulosParte[] = {"Nome / Razão Social", "Nome Fantasia", "CNPJ", "CPF", "Endereço",
                                     "Bairro / Distrito", "CEP", "Município", "Telefone", "UF", "País",
                                     "Inscrição Estadual", "Código de Regime Tributário", "E-mail"};
// Num. opens a product; the other labels are its own data, which may come again after its taxes.
const char* const kRotulosProd[] = {"Num.", "Descrição", "Qtd.", "Unidade Comercial", "Valor(R$)", "Código do Produto",
                                    "Código NCM", "Código EX da TIPI", "CFOP", "Código EAN Comercial",
                                    "Unidade Tributável", "Quantidade Tributável", "Valor unitário de comercialização",
                                    "Valor unitário de tributação", "Código EAN Tributável", "Valor Total do Frete",
                                    "Valor do Seguro", "Valor do Desconto", "Outras despesas acessórias",
                                    "Indicador de Composição do Valor Total da NF-e",
                                    "Informações Adicionais do Produto"};
const char* const kRotulosIcms[] = {"Origem da Mercadoria", "Tributação do ICMS", "Modalidade Definição da BC do ICMS",
                                    "Base de Cálculo do ICMS Normal", "Alíquota do ICMS Normal", "Valor do ICMS Normal",
                                    "Percentual Redução de BC do ICMS Normal", "Modalidade Definição da BC do ICMS ST",
                                    "Percentual Margem Valor Adicionado ICMS ST", "Percentual Redução de BC do ICMS ST",
                                    "Base de Cálculo do ICMS ST", "Alíquota do ICMS ST", "Valor do ICMS ST",
                                    "Base de Cálculo do ICMS ST retido", "Valor do ICMS ST retido",
                                    "Alíquota aplicável de cálculo do crédito (SIMPLES NACIONAL)",
                                    "Valor crédito do ICMS que pode ser aproveitado"};
// IPI, PIS, COFINS and ISSQN share this list, so their fields are read under the same names in
// each item's own Campos.
const char* const kRotulosImposto[] = {"Código de Enquadramento", "CST", "Base de Cálculo", "Alíquota", "Valor",
                                       "Município do Fato Gerador", "Item da Lista de Serviços", "Tributação do ISSQN"};
const char* const kRotulosTotais[] = {"Base de Cálculo ICMS", "Valor do ICMS", "Base de Cálculo ICMS ST",
                                      "Valor ICMS Substituição", "Valor Total dos Produtos", "Valor do Frete",
                                      "Valor do Seguro", "Valor Total dos Descontos", "Valor Total do II",
                                      "Valor Total do IPI", "Valor do PIS", "Valor da COFINS",
                                      "Outras Despesas Acessórias", "Valor Total da NFe", "Valor Total dos Serviços",
                                      "Base de Cálculo do ISS", "Valor Total do ISS", "Valor do PIS sobre Serviços",
                                      "Valor da COFINS sobre Serviços", "Valor Retido de PIS", "Valor Retido de COFINS",
                                      "Valor Retido de CSLL", "Base de Cálculo do IRRF", "Valor Retido do IRRF",
                                      "Base de Cálculo da Previdência", "Valor Retido da Previdência"};
const char* const kRotulosTransp[] = {"Modalidade do Frete", "CNPJ", "CPF", "Razão Social / Nome", "Inscrição Estadual",
                                      "Endereço Completo", "Município", "UF", "Placa", "RNTC", "Quantidade", "Espécie",
                                      "Marca dos Volumes", "Numeração", "Peso Líquido", "Peso Bruto"};
// Sub-groups of Transporte; Nenhum sends fields to transp itself.
enum class SubTransp { Nenhum, Transportador, Veiculo, Volumes };
const std::pair<const char*, SubTransp> kSubsTransp[] = {
    {"Transportador", SubTransp::Transportador}, {"Veículo", SubTransp::Veiculo}, {"Volumes", SubTransp::Volumes}};
const char* const kRotulosAdic[] = {"Informações Complementares de Interesse do Contribuinte",
                                    "Informações Adicionais de Interesse do Fisco"};

// Whole-line, case-insensitive comparison, so a label inside a longer line does not match.
template <size_t N>
bool contem(const char* const (&lista)[N], const QString& l)
{
    return std::any_of(std::begin(lista), std::end(lista),
                       [&](const char* r) { return l.compare(QString::fromUtf8(r), Qt::CaseInsensitive) == 0; });
}

// The label as the tables write it (the page's letter case may differ).
template <size_t N>
QString canonico(const char* const (&lista)[N], const QString& l)
{
    // Callers check contem first, so l is returned only when it is no label.
    for (const char* r : lista)
        if (l.compare(QString::fromUtf8(r), Qt::CaseInsensitive) == 0) return QString::fromUtf8(r);
    return l;
}

// ---- values ------------------------------------------------------------------------------------

// The character references the page's text keeps after its tags are stripped.
QString decodifica(QString v)
{
    // Only the five named entities and numeric references are decoded; any other &name; stays as
    // it is. Example: "A &amp; B &#65;" gives "A & B A".
    if (!v.contains(QLatin1Char('&'))) return v;
    static const QRegularExpression re(QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|amp|lt|gt|quot|apos);"));
    QString out;
    qsizetype at = 0;
    for (auto it = re.globalMatch(v); it.hasNext();) {
        const auto m = it.next();
        out += QStringView(v).mid(at, m.capturedStart() - at);
        const QString e = m.captured(1);
        if (e == QLatin1String("amp")) out += QLatin1Char('&');
        else if (e == QLatin1String("lt")) out += QLatin1Char('<');
        else if (e == QLatin1String("gt")) out += QLatin1Char('>');
        else if (e == QLatin1String("quot")) out += QLatin1Char('"');
        else if (e == QLatin1String("apos")) out += QLatin1Char('\'');
        else {
            const bool hex = e.size() > 1 && (e[1] == QLatin1Char('x') || e[1] == QLatin1Char('X'));
            const uint cp = e.mid(hex ? 2 : 1).toUInt(nullptr, hex ? 16 : 10);
            // Control characters below 0x20, surrogate values and values past U+10FFFF are dropped
            // rather than inserted.
            if (cp >= 0x20 && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) out += QString::fromUcs4(reinterpret_cast<const char32_t*>(&cp), 1);
        }
        at = m.capturedEnd();
    }
    out += QStringView(v).mid(at);
    return out;
}

// A missing label gives an empty string; a present one is decoded, then trimmed. A label present
// with an empty value reads the same as a missing one.
QString get(const Campos& c, const char* rotulo)
{
    auto it = c.find(QString::fromUtf8(rotulo));
    return it == c.end() ? QString() : decodifica(it->second).trimmed();
}

// simplified collapses inner runs of whitespace, line breaks included, to one space.
std::string utf8(const QString& s) { return s.simplified().toStdString(); }

std::string digitosDe(const QString& s) { return digitos(s).toStdString(); }

// dd/mm/yyyy (a time may follow) as yyyy-mm-dd; empty when it is no date.
std::string dataLayout(const QString& v)
{
    // Not anchored, so the first dd/mm/yyyy anywhere counts. Example: "05/03/2012 14:20" gives
    // "2012-03-05".
    static const QRegularExpression re(QStringLiteral("(\\d{2})/(\\d{2})/(\\d{4})"));
    const auto m = re.match(v);
    if (!m.hasMatch()) return {};
    return (m.captured(3) + QLatin1Char('-') + m.captured(2) + QLatin1Char('-') + m.captured(1)).toStdString();
}

std::string quantidade(const QString& v)
{
    // An unreadable quantity becomes "0.0000" instead of empty, because qCom and qTrib are always
    // written.
    const std::string n = numeroLayout(v, 4);
    return n.empty() ? "0.0000" : n;
}

std::string dec(const QString& v, int casas = 2)
{
    const std::string n = numeroLayout(v, casas);
    // An unreadable value becomes zero with the requested decimals.
    return n.empty() ? company::nfe::decimal(0, casas) : n;
}

// Truncates to at most n bytes without splitting a UTF-8 sequence, stepping back over continuation
// bytes (10xxxxxx) at the cut. Example: "AÇ" is 3 bytes; a cut at 2 lands on Ç's second byte, so
// only "A" is kept.
std::string cut(std::string s, size_t n)
{
    if (s.size() <= n) return s;
    size_t c = n;
    while (c > 0 && (static_cast<unsigned char>(s[c]) & 0xC0) == 0x80) --c;
    return s.substr(0, c);
}

} // namespace

// Keeps only digits, commas and minus signs, so thousands dots and currency text go. Example: "R$
// 1.234,56" becomes "1234,56", then "1234.56", written with casas decimals by
// company::nfe::decimal. The result is empty when no digit is left or the rest is no number, such
// as two commas.
std::string numeroLayout(const QString& valor, int casas)
{
    QString t;
    for (QChar ch : valor)
        if (ch.isDigit() || ch == QLatin1Char(',') || ch == QLatin1Char('-')) t += ch;
    if (t.isEmpty() || !t.contains(QRegularExpression(QStringLiteral("\\d")))) return {};
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (!ok) return {};
    return company::nfe::decimal(d, casas);
}

std::string codigo(const QString& valor)
{
    // Example: "5102 - Venda" gives "5102"; a value without " - " comes back whole and trimmed.
    const QString v = valor.trimmed();
    const qsizetype at = v.indexOf(QLatin1String(" - "));
    return (at < 0 ? v : v.left(at)).trimmed().toStdString();
}

// ---- reading -----------------------------------------------------------------------------------

ConsultaNfe leConsulta(const QString& texto)
{
    // Blank lines are dropped, so a label and its value are adjacent entries whatever the page's
    // spacing.
    ConsultaNfe c;
    QStringList linhas;
    for (const QString& l : texto.split(QLatin1Char('\n'))) {
        const QString t = l.trimmed();
        if (!t.isEmpty()) linhas << t;
    }
    Secao secao = Secao::Nenhuma;
    Sub sub = Sub::Prod;
    SubTransp subTransp = SubTransp::Nenhum;

    auto ehTitulo = [](const QString& l) {
        for (const auto& s : kSecoes)
            if (l.compare(QString::fromUtf8(s.first), Qt::CaseInsensitive) == 0) return true;
        return false;
    };
    auto ehSub = [](const QString& l) {
        for (const auto& s : kSubs)
            if (l.compare(QString::fromUtf8(s.first), Qt::CaseInsensitive) == 0) return true;
        return false;
    };
    // Is `l` a label of the place the reading is in?
    auto rotulo = [&](const QString& l) -> QString {
        // The label as the table spells it, or empty when l is no label here. Before any title
        // only "Chave de Acesso" counts. "Num." is a label under any product sub-section, so a new
        // item can start right after the previous item's taxes.
        switch (secao) {
        case Secao::Nfe: return contem(kRotulosNfe, l) ? canonico(kRotulosNfe, l) : QString();
        case Secao::Emit:
        case Secao::Dest: return contem(kRotulosParte, l) ? canonico(kRotulosParte, l) : QString();
        case Secao::Totais: return contem(kRotulosTotais, l) ? canonico(kRotulosTotais, l) : QString();
        case Secao::Transp: return contem(kRotulosTransp, l) ? canonico(kRotulosTransp, l) : QString();
        case Secao::Adic: return contem(kRotulosAdic, l) ? canonico(kRotulosAdic, l) : QString();
        case Secao::Prod:
            if (l.compare(QLatin1String("Num."), Qt::CaseInsensitive) == 0) return QStringLiteral("Num.");
            if (sub == Sub::Prod) return contem(kRotulosProd, l) ? canonico(kRotulosProd, l) : QString();
            if (sub == Sub::Icms) return contem(kRotulosIcms, l) ? canonico(kRotulosIcms, l) : QString();
            return contem(kRotulosImposto, l) ? canonico(kRotulosImposto, l) : QString();
        case Secao::Nenhuma:
            return l.compare(QLatin1String("Chave de Acesso"), Qt::CaseInsensitive) == 0 ? QStringLiteral("Chave de Acesso")
                                                                                         : QString();
        }
        return {};
    };
    // Where the current field goes: fields before any title go to nfe. Null means the field is
    // dropped, as with product labels before the first "Num.".
    auto campos = [&]() -> Campos* {
        switch (secao) {
        case Secao::Nenhuma:
        case Secao::Nfe: return &c.nfe;
        case Secao::Emit: return &c.emit;
        case Secao::Dest: return &c.dest;
        case Secao::Totais: return &c.totais;
        case Secao::Transp:
            switch (subTransp) {
            case SubTransp::Nenhum: return &c.transp;
            case SubTransp::Transportador: return &c.transportador;
            case SubTransp::Veiculo: return &c.veiculo;
            case SubTransp::Volumes: return &c.volumes;
            }
            return nullptr;
        case Secao::Adic: return &c.adic;
        case Secao::Prod:
            if (c.itens.empty()) return nullptr;
            switch (sub) {
            case Sub::Prod: return &c.itens.back().prod;
            case Sub::Icms: return &c.itens.back().icms;
            case Sub::Ipi: return &c.itens.back().ipi;
            case Sub::Pis: return &c.itens.back().pis;
            case Sub::Cofins: return &c.itens.back().cofins;
            case Sub::Issqn: return &c.itens.back().issqn;
            }
        }
        return nullptr;
    };

    for (qsizetype i = 0; i < linhas.size(); ++i) {
        const QString& l = linhas[i];
        bool titulo = false;
        // A title switches the section and restores the product sub-section; subTransp is left as
        // it was.
        for (const auto& s : kSecoes)
            if (l.compare(QString::fromUtf8(s.first), Qt::CaseInsensitive) == 0) {
                secao = s.second;
                sub = Sub::Prod;
                titulo = true;
            }
        if (titulo) continue;
        // Transport sub-group titles count only inside Transporte.
        if (secao == Secao::Transp) {
            bool sub2 = false;
            for (const auto& st : kSubsTransp)
                if (l.compare(QString::fromUtf8(st.first), Qt::CaseInsensitive) == 0) {
                    subTransp = st.second;
                    sub2 = true;
                }
            if (sub2) continue;
        }
        // A tax sub-section title switches where the item's next labels go.
        if (secao == Secao::Prod && ehSub(l)) {
            for (const auto& s : kSubs)
                if (l.compare(QString::fromUtf8(s.first), Qt::CaseInsensitive) == 0) sub = s.second;
            continue;
        }
        // A product's own label after its taxes (its additional information) is the product's again.
        if (secao == Secao::Prod && sub != Sub::Prod && rotulo(l).isEmpty() && contem(kRotulosProd, l)) sub = Sub::Prod;
        const QString r = rotulo(l);
        if (r.isEmpty()) continue;
        // Each "Num." opens a new item, and its number is stored in that item's prod.
        if (r == QLatin1String("Num.")) {
            c.itens.emplace_back();
            sub = Sub::Prod;
        }
        // The value is the next line, unless that line is a label or a title itself.
        QString valor;
        // Example: "CNPJ" then "12.345.678/0001-90" stores that value and skips its line. "CNPJ"
        // then "CPF" stores CNPJ empty, and CPF is read next as a label.
        if (i + 1 < linhas.size()) {
            const QString& prox = linhas[i + 1];
            auto ehSubTransp = [&](const QString& x) {
                return std::any_of(std::begin(kSubsTransp), std::end(kSubsTransp), [&](const auto& st) {
                    return x.compare(QString::fromUtf8(st.first), Qt::CaseInsensitive) == 0;
                });
            };
            if (rotulo(prox).isEmpty() && !ehTitulo(prox) && !(secao == Secao::Prod && ehSub(prox)) &&
                !(secao == Secao::Transp && ehSubTransp(prox))) {
                valor = prox;
                ++i;
            }
        }
        // emplace keeps the first value when a label repeats in the same place.
        if (Campos* f = campos()) f->emplace(r, valor);
    }

    // Both checks throw ConsultaError: the key must pass validAccessKey, and at least one item
    // must have been read.
    c.chave = digitos(get(c.nfe, "Chave de Acesso"));
    if (!company::nfe::validAccessKey(c.chave.toStdString()))
        throw ConsultaError("O texto da consulta não traz uma chave de acesso válida: a NF-e não pode ser gerada.");
    if (c.itens.empty()) throw ConsultaError("O texto da consulta não traz os produtos da NF-e: a NF-e não pode ser gerada.");
    return c;
}

// ---- writing -----------------------------------------------------------------------------------

namespace {

// "RUA DAS FLORES, 123 - SALA 2": street, number and complement.
void endereco(XmlWriter& x, const char* tag, const Campos& p)
{
    // Splits at the last comma into street, then number and complement around " - ". Example: "RUA
    // DAS FLORES, 123 - SALA 2" gives "RUA DAS FLORES", "123" and "SALA 2"; without a comma the
    // whole text is the street and nro stays "S/N".
    QString e = get(p, "Endereço");
    QString lgr = e, nro = QStringLiteral("S/N"), cpl;
    const qsizetype virgula = e.lastIndexOf(QLatin1Char(','));
    if (virgula >= 0) {
        lgr = e.left(virgula).trimmed();
        QString resto = e.mid(virgula + 1).trimmed();
        const qsizetype traco = resto.indexOf(QLatin1String(" - "));
        if (traco >= 0) {
            cpl = resto.mid(traco + 3).trimmed();
            resto = resto.left(traco).trimmed();
        }
        if (!resto.isEmpty()) nro = resto;
    }
    const QString municipio = get(p, "Município");
    // Município reads as "code - name": cMun takes the code, and xMun takes the name after " - ",
    // or the whole text without the separator.
    const std::string cMun = codigo(municipio);
    const qsizetype at = municipio.indexOf(QLatin1String(" - "));
    const QString xMun = at < 0 ? municipio : municipio.mid(at + 3);
    x.open(tag);
    x.leaf("xLgr", cut(utf8(lgr), 60)).leaf("nro", cut(utf8(nro), 60)).opt("xCpl", cut(utf8(cpl), 60));
    x.leaf("xBairro", cut(utf8(get(p, "Bairro / Distrito")), 60));
    x.leaf("cMun", cMun).leaf("xMun", cut(utf8(xMun), 60)).leaf("UF", utf8(get(p, "UF")));
    x.opt("CEP", digitosDe(get(p, "CEP")));
    const QString pais = get(p, "País");
    if (!pais.isEmpty()) {
        // cPais takes the code before " - " and xPais the name after it; without the separator
        // xPais is empty.
        const qsizetype pa = pais.indexOf(QLatin1String(" - "));
        x.opt("cPais", codigo(pais)).opt("xPais", utf8(pa < 0 ? QString() : pais.mid(pa + 3)));
    }
    x.opt("fone", digitosDe(get(p, "Telefone")));
    x.close(tag);
}

// One field of a tax group: its tag, the label it is read from and how it is written.
enum class Tipo { Codigo, Dec2, Dec4 };
// obrigatorio decides whether an unreadable value is written as zero.
struct Campo {
    const char* tag;
    const char* rotulo;
    Tipo tipo;
    bool obrigatorio;
};

// Writes the fields in the given order, each read by its label and formatted by type. Example: an
// empty required Dec2 field becomes decimal(0, 2), an empty required Codigo "0", and an empty
// optional one is passed to opt as empty.
void grupo(XmlWriter& x, const std::string& tag, const Campos& c, std::initializer_list<Campo> campos)
{
    x.open(tag);
    for (const Campo& f : campos) {
        const QString v = get(c, f.rotulo);
        std::string s;
        switch (f.tipo) {
        case Tipo::Codigo: s = codigo(v); break;
        case Tipo::Dec2: s = numeroLayout(v, 2); break;
        case Tipo::Dec4: s = numeroLayout(v, 4); break;
        }
        if (s.empty() && f.obrigatorio) s = f.tipo == Tipo::Codigo ? "0" : company::nfe::decimal(0, f.tipo == Tipo::Dec4 ? 4 : 2);
        x.opt(f.tag, s);
    }
    x.close(tag);
}

constexpr Campo kOrig{"orig", "Origem da Mercadoria", Tipo::Codigo, true};
constexpr Campo kModBC{"modBC", "Modalidade Definição da BC do ICMS", Tipo::Codigo, true};
constexpr Campo kVBC{"vBC", "Base de Cálculo do ICMS Normal", Tipo::Dec2, true};
constexpr Campo kPRedBC{"pRedBC", "Percentual Redução de BC do ICMS Normal", Tipo::Dec2, true};
constexpr Campo kPICMS{"pICMS", "Alíquota do ICMS Normal", Tipo::Dec2, true};
constexpr Campo kVICMS{"vICMS", "Valor do ICMS Normal", Tipo::Dec2, true};
constexpr Campo kModBCST{"modBCST", "Modalidade Definição da BC do ICMS ST", Tipo::Codigo, true};
constexpr Campo kPMVAST{"pMVAST", "Percentual Margem Valor Adicionado ICMS ST", Tipo::Dec2, false};
constexpr Campo kPRedBCST{"pRedBCST", "Percentual Redução de BC do ICMS ST", Tipo::Dec2, false};
constexpr Campo kVBCST{"vBCST", "Base de Cálculo do ICMS ST", Tipo::Dec2, true};
constexpr Campo kPICMSST{"pICMSST", "Alíquota do ICMS ST", Tipo::Dec2, true};
constexpr Campo kVICMSST{"vICMSST", "Valor do ICMS ST", Tipo::Dec2, true};
constexpr Campo kVBCSTRet{"vBCSTRet", "Base de Cálculo do ICMS ST retido", Tipo::Dec2, true};
constexpr Campo kVICMSSTRet{"vICMSSTRet", "Valor do ICMS ST retido", Tipo::Dec2, true};
constexpr Campo kPCredSN{"pCredSN", "Alíquota aplicável de cálculo do crédito (SIMPLES NACIONAL)", Tipo::Dec2, true};
constexpr Campo kVCredSN{"vCredICMSSN", "Valor crédito do ICMS que pode ser aproveitado", Tipo::Dec2, true};

// A copy of a required field made optional, for the groups where that tag may be absent.
Campo opcional(Campo c)
{
    c.obrigatorio = false;
    return c;
}

// The group comes from the code before " - " in "Tributação do ICMS". Listed two-digit codes pick
// the CST groups; three-character codes pick the Simples Nacional groups, where the same label
// fills CSOSN. Unlisted three-character codes go to ICMSSN900; any other code, the empty one
// included, goes to ICMS90.
void icms(XmlWriter& x, const Campos& c)
{
    const std::string cst = codigo(get(c, "Tributação do ICMS"));
    const Campo cstCampo{"CST", "Tributação do ICMS", Tipo::Codigo, true};
    const Campo csosn{"CSOSN", "Tributação do ICMS", Tipo::Codigo, true};
    x.open("ICMS");
    if (cst == "00") grupo(x, "ICMS00", c, {kOrig, cstCampo, kModBC, kVBC, kPICMS, kVICMS});
    else if (cst == "10")
        grupo(x, "ICMS10", c, {kOrig, cstCampo, kModBC, kVBC, kPICMS, kVICMS, kModBCST, kPMVAST, kPRedBCST, kVBCST, kPICMSST, kVICMSST});
    else if (cst == "20") grupo(x, "ICMS20", c, {kOrig, cstCampo, kModBC, kPRedBC, kVBC, kPICMS, kVICMS});
    else if (cst == "30") grupo(x, "ICMS30", c, {kOrig, cstCampo, kModBCST, kPMVAST, kPRedBCST, kVBCST, kPICMSST, kVICMSST});
    else if (cst == "40" || cst == "41" || cst == "50") grupo(x, "ICMS40", c, {kOrig, cstCampo});
    else if (cst == "51")
        grupo(x, "ICMS51", c, {kOrig, cstCampo, opcional(kModBC), opcional(kPRedBC), opcional(kVBC), opcional(kPICMS), opcional(kVICMS)});
    else if (cst == "60") grupo(x, "ICMS60", c, {kOrig, cstCampo, kVBCSTRet, kVICMSSTRet});
    else if (cst == "70")
        grupo(x, "ICMS70", c,
              {kOrig, cstCampo, kModBC, kPRedBC, kVBC, kPICMS, kVICMS, kModBCST, kPMVAST, kPRedBCST, kVBCST, kPICMSST, kVICMSST});
    else if (cst == "101") grupo(x, "ICMSSN101", c, {kOrig, csosn, kPCredSN, kVCredSN});
    else if (cst == "102" || cst == "103" || cst == "300" || cst == "400") grupo(x, "ICMSSN102", c, {kOrig, csosn});
    else if (cst == "201")
        grupo(x, "ICMSSN201", c, {kOrig, csosn, kModBCST, kPMVAST, kPRedBCST, kVBCST, kPICMSST, kVICMSST, kPCredSN, kVCredSN});
    else if (cst == "202" || cst == "203")
        grupo(x, "ICMSSN202", c, {kOrig, csosn, kModBCST, kPMVAST, kPRedBCST, kVBCST, kPICMSST, kVICMSST});
    else if (cst == "500") grupo(x, "ICMSSN500", c, {kOrig, csosn, kVBCSTRet, kVICMSSTRet});
    else if (cst.size() == 3)
        grupo(x, "ICMSSN900", c, {kOrig, csosn, opcional(kModBC), opcional(kVBC), opcional(kPRedBC), opcional(kPICMS), opcional(kVICMS)});
    else   // 90 and anything the page did not say
        grupo(x, "ICMS90", c,
              {kOrig, {"CST", "Tributação do ICMS", Tipo::Codigo, true}, kModBC, kVBC, opcional(kPRedBC), kPICMS, kVICMS, kModBCST,
               kPMVAST, kPRedBCST, kVBCST, kPICMSST, kVICMSST});
    x.close("ICMS");
}

void pisCofins(XmlWriter& x, const char* imposto, const char* pTag, const char* vTag, const Campos& c)
{
    const std::string cst = codigo(get(c, "CST"));
    // atoi reads the leading digits ("06" gives 6), and an empty CST gives 0.
    const int n = std::atoi(cst.c_str());
    const Campo kCst{"CST", "CST", Tipo::Codigo, true};
    const std::string t = imposto;
    x.open(t);
    // 4 to 9 write the NT group with CST only, 1 and 2 the Aliq group, and anything else, 0
    // included, the Outr group with base, rate and value.
    if (n >= 4 && n <= 9) grupo(x, t + "NT", c, {kCst});
    else
        grupo(x, t + (n == 1 || n == 2 ? "Aliq" : "Outr"), c,
              {kCst, {"vBC", "Base de Cálculo", Tipo::Dec2, true}, {pTag, "Alíquota", Tipo::Dec2, true}, {vTag, "Valor", Tipo::Dec2, true}});
    x.close(t);
}

// Writes one det: prod, then imposto, then infAdProd. imposto holds ISSQN when the item had that
// sub-section, else ICMS plus IPI when present, and PIS and COFINS always.
void item(XmlWriter& x, int n, const ItemConsulta& it)
{
    const Campos& p = it.prod;
    x.open("det", "nItem=\"" + std::to_string(n) + "\"");
    x.open("prod");
    // The tributable unit, quantity and unit value fall back to the commercial ones when the page
    // leaves them empty.
    const std::string uCom = cut(utf8(get(p, "Unidade Comercial")), 6);
    const std::string qCom = quantidade(get(p, "Qtd."));
    const std::string vUn = dec(get(p, "Valor unitário de comercialização"), 4);
    const QString uTrib = get(p, "Unidade Tributável");
    const QString qTrib = get(p, "Quantidade Tributável");
    const QString vUnTrib = get(p, "Valor unitário de tributação");
    x.leaf("cProd", cut(utf8(get(p, "Código do Produto")), 60)).leaf("cEAN", digitosDe(get(p, "Código EAN Comercial")));
    x.leaf("xProd", cut(utf8(get(p, "Descrição")), 120)).leaf("NCM", digitosDe(get(p, "Código NCM")));
    x.opt("EXTIPI", digitosDe(get(p, "Código EX da TIPI")));
    x.leaf("CFOP", digitosDe(get(p, "CFOP"))).leaf("uCom", uCom).leaf("qCom", qCom).leaf("vUnCom", vUn);
    x.leaf("vProd", dec(get(p, "Valor(R$)"))).leaf("cEANTrib", digitosDe(get(p, "Código EAN Tributável")));
    x.leaf("uTrib", uTrib.isEmpty() ? uCom : cut(utf8(uTrib), 6)).leaf("qTrib", qTrib.isEmpty() ? qCom : quantidade(qTrib));
    x.leaf("vUnTrib", vUnTrib.isEmpty() ? vUn : dec(vUnTrib, 4));
    // Freight, insurance, discount and other expenses are written only when they read as positive,
    // so "0,00" is left out.
    for (auto [tag, rotulo] : {std::pair{"vFrete", "Valor Total do Frete"}, {"vSeg", "Valor do Seguro"},
                               {"vDesc", "Valor do Desconto"}, {"vOutro", "Outras despesas acessórias"}}) {
        const std::string v = numeroLayout(get(p, rotulo), 2);
        if (!v.empty() && std::stod(v) > 0) x.leaf(tag, v);
    }
    const std::string indTot = codigo(get(p, "Indicador de Composição do Valor Total da NF-e"));
    // Any value other than an explicit "0" writes 1.
    x.leaf("indTot", indTot == "0" ? "0" : "1");
    x.close("prod");

    x.open("imposto");
    // A service item writes ISSQN in place of ICMS and IPI.
    if (!it.issqn.empty()) {
        const Campos& s = it.issqn;
        x.open("ISSQN").leaf("vBC", dec(get(s, "Base de Cálculo"))).leaf("vAliq", dec(get(s, "Alíquota")));
        x.leaf("vISSQN", dec(get(s, "Valor"))).leaf("cMunFG", codigo(get(s, "Município do Fato Gerador")));
        x.leaf("cListServ", digitosDe(get(s, "Item da Lista de Serviços"))).leaf("cSitTrib", codigo(get(s, "Tributação do ISSQN")));
        x.close("ISSQN");
    } else {
        icms(x, it.icms);
        if (!it.ipi.empty()) {
            const Campos& i = it.ipi;
            const std::string cst = codigo(get(i, "CST"));
            const std::string enq = codigo(get(i, "Código de Enquadramento"));
            // cEnq defaults to "999" when the page gives no code.
            x.open("IPI").leaf("cEnq", enq.empty() ? "999" : enq);
            // CST 00, 49, 50 and 99 write IPITrib with base, rate and value; any other, the empty
            // one included, IPINT with CST alone.
            if (cst == "00" || cst == "49" || cst == "50" || cst == "99")
                grupo(x, "IPITrib", i,
                      {{"CST", "CST", Tipo::Codigo, true}, {"vBC", "Base de Cálculo", Tipo::Dec2, true},
                       {"pIPI", "Alíquota", Tipo::Dec2, true}, {"vIPI", "Valor", Tipo::Dec2, true}});
            else
                grupo(x, "IPINT", i, {{"CST", "CST", Tipo::Codigo, true}});
            x.close("IPI");
        }
    }
    pisCofins(x, "PIS", "pPIS", "vPIS", it.pis);
    pisCofins(x, "COFINS", "pCOFINS", "vCOFINS", it.cofins);
    x.close("imposto");
    x.opt("infAdProd", cut(utf8(get(p, "Informações Adicionais do Produto")), 500));
    x.close("det");
}

// The emitter always writes CNPJ, even empty, plus xFant and CRT. The recipient writes CNPJ when
// it has one, else CPF, and an email.
void parte(XmlWriter& x, const char* tag, const char* endTag, const Campos& p, bool emitente)
{
    x.open(tag);
    const std::string cnpj = digitosDe(get(p, "CNPJ"));
    if (!cnpj.empty() || emitente) x.leaf("CNPJ", cnpj);
    else x.leaf("CPF", digitosDe(get(p, "CPF")));
    x.leaf("xNome", cut(utf8(get(p, "Nome / Razão Social")), 60));
    if (emitente) x.opt("xFant", cut(utf8(get(p, "Nome Fantasia")), 60));
    endereco(x, endTag, p);
    const QString ie = get(p, "Inscrição Estadual");
    // "ISSAO" aside, "ISENTO" in any letter case is kept as the word; any other IE keeps only its
    // digits.
    x.leaf("IE", ie.compare(QLatin1String("ISENTO"), Qt::CaseInsensitive) == 0 ? std::string("ISENTO") : digitosDe(ie));
    if (emitente) {
        const std::string crt = codigo(get(p, "Código de Regime Tributário"));
        // CRT defaults to 3 when the page does not give it.
        x.leaf("CRT", crt.empty() ? "3" : crt);
    } else {
        x.opt("email", cut(utf8(get(p, "E-mail")), 60));
    }
    x.close(tag);
}

} // namespace

std::string escreveNfe(const ConsultaNfe& c)
{
    // The ide fields take the 44-digit key's positions: cUF digits 1–2, mod 21–22, serie 23–25,
    // nNF 26–34, tpEmis 35, cNF 36–43, cDV 44. A key shorter than 44 characters makes substr throw
    // std::out_of_range.
    const std::string key = c.chave.toStdString();
    // Strips leading zeros but keeps one digit: "001" gives "1" and "000" gives "0".
    auto semZeros = [](std::string s) {
        const size_t at = s.find_first_not_of('0');
        return at == std::string::npos ? std::string("0") : s.substr(at);
    };
    XmlWriter x;
    x.raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    x.open("NFe", "xmlns=\"http://www.portalfiscal.inf.br/nfe\"");
    x.open("infNFe", "versao=\"2.00\" Id=\"NFe" + key + "\"");

    const Campos& n = c.nfe;
    std::string cMunFG = codigo(get(n, "Município de Ocorrência do Fato Gerador"));
    // cMunFG falls back to the emitter's municipality code.
    if (cMunFG.empty()) cMunFG = codigo(get(c.emit, "Município"));
    const std::string natOp = utf8(get(n, "Natureza da Operação"));
    const std::string tpNF = codigo(get(n, "Tipo da Operação"));
    const std::string indPag = codigo(get(n, "Forma de Pagamento"));
    const std::string fin = codigo(get(n, "Finalidade"));
    x.open("ide");
    // Defaults when the page is silent: natOp "VENDA", indPag 0, tpNF 1, finNFe 1. tpImp, tpAmb
    // and procEmi are fixed.
    x.leaf("cUF", key.substr(0, 2)).leaf("cNF", key.substr(35, 8)).leaf("natOp", cut(natOp.empty() ? "VENDA" : natOp, 60));
    x.leaf("indPag", indPag.empty() ? "0" : indPag).leaf("mod", key.substr(20, 2)).leaf("serie", semZeros(key.substr(22, 3)));
    x.leaf("nNF", semZeros(key.substr(25, 9))).leaf("dEmi", dataLayout(get(n, "Data de Emissão")));
    x.opt("dSaiEnt", dataLayout(get(n, "Data Saída/Entrada")));
    x.leaf("tpNF", tpNF.empty() ? "1" : tpNF).leaf("cMunFG", cMunFG).leaf("tpImp", "1").leaf("tpEmis", key.substr(34, 1));
    x.leaf("cDV", key.substr(43, 1)).leaf("tpAmb", "1").leaf("finNFe", fin.empty() ? "1" : fin).leaf("procEmi", "0");
    x.leaf("verProc", "Consulta ao portal");
    x.close("ide");

    parte(x, "emit", "enderEmit", c.emit, true);
    parte(x, "dest", "enderDest", c.dest, false);
    // Items are numbered from 1 in reading order.
    for (size_t i = 0; i < c.itens.size(); ++i) item(x, int(i + 1), c.itens[i]);

    const Campos& t = c.totais;
    // Every ICMSTot amount is written, zero when the page lacks it. vNF falls back to the total
    // from the NF-e section.
    x.open("total").open("ICMSTot");
    for (auto [tag, rotulo] : {std::pair{"vBC", "Base de Cálculo ICMS"}, {"vICMS", "Valor do ICMS"},
                               {"vBCST", "Base de Cálculo ICMS ST"}, {"vST", "Valor ICMS Substituição"},
                               {"vProd", "Valor Total dos Produtos"}, {"vFrete", "Valor do Frete"},
                               {"vSeg", "Valor do Seguro"}, {"vDesc", "Valor Total dos Descontos"},
                               {"vII", "Valor Total do II"}, {"vIPI", "Valor Total do IPI"}, {"vPIS", "Valor do PIS"},
                               {"vCOFINS", "Valor da COFINS"}, {"vOutro", "Outras Despesas Acessórias"}})
        x.leaf(tag, dec(get(t, rotulo)));
    QString vNF = get(t, "Valor Total da NFe");
    if (vNF.isEmpty()) vNF = get(n, "Valor Total da Nota Fiscal");
    x.leaf("vNF", dec(vNF));
    x.close("ICMSTot");
    // ISSQNtot appears only with a services total, and inside it only positive amounts are
    // written.
    if (!get(t, "Valor Total dos Serviços").isEmpty()) {
        x.open("ISSQNtot");
        for (auto [tag, rotulo] : {std::pair{"vServ", "Valor Total dos Serviços"}, {"vBC", "Base de Cálculo do ISS"},
                                   {"vISS", "Valor Total do ISS"}, {"vPIS", "Valor do PIS sobre Serviços"},
                                   {"vCOFINS", "Valor da COFINS sobre Serviços"}}) {
            const std::string v = numeroLayout(get(t, rotulo), 2);
            if (!v.empty() && std::stod(v) > 0) x.leaf(tag, v);
        }
        x.close("ISSQNtot");
    }
    bool retencao = false;
    const std::pair<const char*, const char*> kRet[] = {
        {"vRetPIS", "Valor Retido de PIS"},       {"vRetCOFINS", "Valor Retido de COFINS"},
        {"vRetCSLL", "Valor Retido de CSLL"},     {"vBCIRRF", "Base de Cálculo do IRRF"},
        {"vIRRF", "Valor Retido do IRRF"},        {"vBCRetPrev", "Base de Cálculo da Previdência"},
        {"vRetPrev", "Valor Retido da Previdência"}};
    // retTrib appears when at least one retention reads as a number, zero included; then each
    // readable one is written.
    for (auto [tag, rotulo] : kRet) retencao = retencao || !numeroLayout(get(t, rotulo), 2).empty();
    if (retencao) {
        x.open("retTrib");
        for (auto [tag, rotulo] : kRet) x.opt(tag, numeroLayout(get(t, rotulo), 2));
        x.close("retTrib");
    }
    x.close("total");

    const std::string mod = codigo(get(c.transp, "Modalidade do Frete"));
    // modFrete defaults to 9.
    x.open("transp").leaf("modFrete", mod.empty() ? "9" : mod);
    if (!c.transportador.empty()) {
        const Campos& t2 = c.transportador;
        x.open("transporta");
        const std::string cnpj = digitosDe(get(t2, "CNPJ")), cpf = digitosDe(get(t2, "CPF"));
        // CNPJ when present, else the CPF.
        if (!cnpj.empty()) x.leaf("CNPJ", cnpj);
        else x.opt("CPF", cpf);
        x.opt("xNome", cut(utf8(get(t2, "Razão Social / Nome")), 60));
        const QString ie = get(t2, "Inscrição Estadual");
        x.opt("IE", ie.compare(QLatin1String("ISENTO"), Qt::CaseInsensitive) == 0 ? std::string("ISENTO") : digitosDe(ie));
        x.opt("xEnder", cut(utf8(get(t2, "Endereço Completo")), 60)).opt("xMun", cut(utf8(get(t2, "Município")), 60));
        x.opt("UF", utf8(get(t2, "UF")));
        x.close("transporta");
    }
    // The vehicle group is written only when there is a plate.
    if (!get(c.veiculo, "Placa").isEmpty()) {
        x.open("veicTransp").leaf("placa", utf8(get(c.veiculo, "Placa"))).leaf("UF", utf8(get(c.veiculo, "UF")));
        x.opt("RNTC", utf8(get(c.veiculo, "RNTC"))).close("veicTransp");
    }
    if (!c.volumes.empty()) {
        const Campos& v = c.volumes;
        // The volume count uses 0 decimals and the weights 3.
        const std::string q = numeroLayout(get(v, "Quantidade"), 0);
        x.open("vol").opt("qVol", q).opt("esp", cut(utf8(get(v, "Espécie")), 60));
        x.opt("marca", cut(utf8(get(v, "Marca dos Volumes")), 60)).opt("nVol", cut(utf8(get(v, "Numeração")), 60));
        x.opt("pesoL", numeroLayout(get(v, "Peso Líquido"), 3)).opt("pesoB", numeroLayout(get(v, "Peso Bruto"), 3));
        x.close("vol");
    }
    x.close("transp");

    // Cut to 2000 and 5000 bytes; infAdic is written only when one of them has text.
    const std::string fisco = cut(utf8(get(c.adic, "Informações Adicionais de Interesse do Fisco")), 2000);
    const std::string cpl = cut(utf8(get(c.adic, "Informações Complementares de Interesse do Contribuinte")), 5000);
    if (!fisco.empty() || !cpl.empty()) x.open("infAdic").opt("infAdFisco", fisco).opt("infCpl", cpl).close("infAdic");

    x.close("infNFe");
    x.close("NFe");
    return x.str();
}

// Reads, writes and saves <key>-nfe.xml in pasta, truncating any existing file, and returns the
// path with native separators. Reading errors, a failed open, a short write or a failed flush all
// throw ConsultaError.
QString converteConsulta(const QString& texto, const QString& pasta)
{
    const ConsultaNfe c = leConsulta(texto);
    const std::string xml = escreveNfe(c);
    // The key is 44 validated digits: it can name a file.
    const QString caminho = QDir(pasta).filePath(c.chave + QStringLiteral("-nfe.xml"));
    QFile f(caminho);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(xml.data(), qint64(xml.size())) != qint64(xml.size()) ||
        !f.flush())
        throw ConsultaError(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(caminho, f.errorString()).toStdString());
    f.close();
    return QDir::toNativeSeparators(caminho);
}

} // namespace korvan::portal
