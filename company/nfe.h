#pragma once
// NF-e (layout 2.00) helpers shared by the import and the demo generator: the modulo-11 check
// digits of CNPJ and CPF numbers and access keys, the layout's number notation, and a small writer of
// compact XML (as authorised documents are written).
#include <string>
#include <string_view>

namespace korvan::company::nfe {

// The modulo-11 check digit of `digits` with weights 2..maxWeight from the right, cycling (a
// remainder below 2 gives 0): access keys and CNPJ use maxWeight 9.
int mod11(std::string_view digits, int maxWeight = 9);
// The 14-digit CNPJ made from its first 12 digits.
std::string cnpjWithCheckDigits(std::string_view first12);
// True for 14 digits whose last two are the check digits of the first 12.
bool validCnpj(std::string_view cnpj);
// True for 11 digits whose last two are the check digits of the first 9 (a CPF).
bool validCpf(std::string_view cpf);
// The check digit of the first 43 digits of an access key.
int accessKeyCheckDigit(std::string_view digits43);
// True for an IBGE state code (11 Rondônia ... 53 Distrito Federal).
bool validStateCode(int code);
// Why `key` is not an access key of the published layout (44 digits, the last the check digit of
// the others; an IBGE state code; year from 05 and month 1 to 12; the issuer's valid CNPJ), in
// Portuguese ("dígito verificador errado"); empty when it is one.
std::string accessKeyFault(std::string_view key);
// accessKeyFault(key) is empty: the one validation of keys typed by the user and of the keys of
// loaded documents.
bool validAccessKey(std::string_view key);

// A decimal in the layout's notation: a point and exactly `decimals` decimals ("12.50").
std::string decimal(double v, int decimals = 2);
// A quantity: up to four decimals, without trailing zeros ("10", "12.5").
std::string quantity(double v);

// Text with &, <, > and " escaped for element text and attribute values.
std::string escapeXml(std::string_view s);

class XmlWriter {
public:
    // `attrs` is written as given (already escaped): `xmlns="..." versao="2.00"`.
    XmlWriter& open(std::string_view tag, std::string_view attrs = {});
    XmlWriter& close(std::string_view tag);
    // <tag>text</tag>, the text escaped.
    XmlWriter& leaf(std::string_view tag, std::string_view text);
    // The same, only when `text` is not empty.
    XmlWriter& opt(std::string_view tag, std::string_view text);
    XmlWriter& raw(std::string_view s);
    const std::string& str() const { return out_; }

private:
    std::string out_;
};

} // namespace korvan::company::nfe
