// Entry of zandrel-game: runs the driver and turns any exception that escapes it into "ERROR: ..."
// and exit status 1.
#include "game_driver.h"

#include <cstdio>
#include <exception>

#include <fmt/format.h>

int main(int argc, char** argv) {
    try {
        return Zandrel::zandrel_game_main(argc, argv);
    } catch (const std::exception& e) {
        std::fflush(stdout);
        fmt::print(stderr, "ERROR: {}\n", e.what());
        return 1;
    } catch (...) {
        std::fflush(stdout);
        fmt::print(stderr, "ERROR: unknown exception\n");
        return 1;
    }
}
