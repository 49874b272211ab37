#pragma once
// How the DANFE writes the values of an NF-e: Brazilian number notation (2.490,00), CNPJ, CPF,
// CEP and telephone masks, the access key in groups of four, the invoice number in groups of
// three, dates and times. Pure text functions; a value that does not fit its mask is shown as
// it came (the document is outside input).
#include <string>
#include <string_view>

namespace korvan::danfe {

// A number of the layout (point as decimal separator) written with "." between thousands and ","
// before `minDecimals` decimals; more decimals, up to `maxDecimals`, are kept when the value has
// them (trailing zeros beyond `minDecimals` dropped). Text that is not a layout number is given
// back as it is; an empty text stays empty.
std::string brazilianNumber(std::string_view layoutNumber, int minDecimals = 2, int maxDecimals = 2);
// The same for a value already read.
std::string brazilianNumber(double value, int decimals = 2);

// 14 digits as 00.000.000/0000-00, 11 digits as 000.000.000-00; anything else as it is.
std::string cnpjCpf(std::string_view digits);
// 8 digits as 00000-000.
std::string cep(std::string_view digits);
// 10 or 11 digits as (00) 0000-0000 / (00) 00000-0000; anything else as it is.
std::string telephone(std::string_view digits);
// The 44-digit key in groups of four separated by a blank.
std::string keyGroups(std::string_view key);
// The invoice number as nine digits in groups of three: 1873 -> "000.001.873".
std::string invoiceNumber(std::string_view nNF);
// The series as three digits: 1 -> "001".
std::string series(std::string_view serie);
// "2012-03-05" or "2024-09-16T09:15:00-03:00" -> "05/03/2012"; "" for an empty text.
std::string date(std::string_view layoutDate);
// The time of a layout date-time, "09:15:00"; "" when it has none.
std::string timeOf(std::string_view layoutDateTime);

} // namespace korvan::danfe
