# Guest programs (MIPS R3000A, PS-X EXE) built with the Debian cross compiler.
find_program(ZANDREL_MIPS_CC mipsel-linux-gnu-gcc)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
