// Entry of zandrel-bios; the command line and every mode live in the library.
#include "bios_cli.h"

int main(int argc, char** argv) { return ZandrelV4::bios_main(argc, argv); }
