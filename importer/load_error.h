#pragma once
// A load that cannot go on: the text is Portuguese, for the user, and names the element or column
// involved. The caller shows it after its own fixed text (" Erro ao abrir o Arquivo XML \r").
#include <stdexcept>
#include <string>

namespace korvan::importer {

class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace korvan::importer
