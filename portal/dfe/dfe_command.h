#pragma once
// One distribution without any window (the program's --dfe): the company's certificate from the
// program INI, its password from the file named by KORVAN_DFE_SENHA_ARQUIVO, the certificate
// checked against the company, the distribution run, and what arrived written to `out`; every
// error written to `err`. Returns 0 when the distribution ran (also when the hour's wait kept it
// from querying), 1 on an error.
#include <QString>

#include <cstdio>

namespace korvan::company {
class Clock;
class Company;
}

namespace korvan::portal::dfe {

int executaDistribuicao(company::Company& company, const QString& iniPath, const company::Clock& clock,
                        std::FILE* out = stdout, std::FILE* err = stderr);

} // namespace korvan::portal::dfe
