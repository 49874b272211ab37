// Not a test: a second process that holds a record lock of a table, for the tests of what another
// user's lock does. It opens TABLE shared, locks record RECNO by editing it, prints "locked" and
// waits for a line on its standard input; then it lets go (cancel) and ends.
//
//     toolkit_hold_record /tmp/x/CLIENTES.DBF 2
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "store/table.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "uso: toolkit_hold_record TABELA REGISTRO\n");
        return 2;
    }
    try {
        auto table = korvan::store::Table::open(argv[1]);
        if (!table->go(uint32_t(std::strtoul(argv[2], nullptr, 10)))) {
            std::fprintf(stderr, "registro inexistente\n");
            return 1;
        }
        table->edit();
        std::printf("locked\n");
        std::fflush(stdout);
        std::string line;
        std::getline(std::cin, line);
        table->cancel();
        std::printf("released\n");
        std::fflush(stdout);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
