// `korvan-dbf index ...`: placeholder until index files are supported.
#include <iostream>
#include <string>
#include <vector>

int runIndexCommand(const std::vector<std::string>&)
{
    std::cerr << "korvan-dbf: índices ainda não suportados\n";
    return 1;
}
