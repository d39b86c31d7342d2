# Warning flags for the project's own code, and the sanitizer build that CI runs the unit tests with.

set(ZANDREL_WARNING_FLAGS -Wall -Wextra -Wno-unused-parameter)

if(ZANDREL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT CMAKE_C_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZANDREL_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  # Everything is instrumented for coverage; only the fuzz targets link libFuzzer's main.
  set(ZANDREL_SANITIZE ON)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(ZANDREL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Every function with external linkage is declared first, in its owner's header: a definition that
# no header declares is either dead or declared again by hand in its callers, which is how the
# libraries' walls wore through. Errors for product code; test code is exempt.
# A call to a function no included header declares is an error too (C would guess its type).
set(ZANDREL_DECLARATION_FLAGS
  $<$<COMPILE_LANGUAGE:C,CXX>:-Werror=missing-declarations>
  $<$<COMPILE_LANGUAGE:C>:-Werror=missing-prototypes>
  $<$<COMPILE_LANGUAGE:C>:-Werror=implicit-function-declaration>)

# A global defined with no declaration before it is state no header owns: it should be static in
# its file, or declared once in its owner's header. Clang has the warning; gcc before 14 does not.
include(CheckCCompilerFlag)
include(CheckCXXCompilerFlag)
check_c_compiler_flag(-Wmissing-variable-declarations ZANDREL_C_HAS_MISSING_VARIABLE_DECLARATIONS)
check_cxx_compiler_flag(-Wmissing-variable-declarations ZANDREL_CXX_HAS_MISSING_VARIABLE_DECLARATIONS)
if(ZANDREL_C_HAS_MISSING_VARIABLE_DECLARATIONS)
  list(APPEND ZANDREL_DECLARATION_FLAGS $<$<COMPILE_LANGUAGE:C>:-Wmissing-variable-declarations>)
endif()
if(ZANDREL_CXX_HAS_MISSING_VARIABLE_DECLARATIONS)
  list(APPEND ZANDREL_DECLARATION_FLAGS $<$<COMPILE_LANGUAGE:CXX>:-Wmissing-variable-declarations>)
endif()

# Applies the project's warnings to one of its own targets (not to third-party code).
# NO_DECLARATION_CHECK: a test target, or a library whose definitions still lack their owner's
# header (named where it is used).
function(zandrel_warnings target)
  cmake_parse_arguments(ARG "NO_DECLARATION_CHECK" "" "" ${ARGN})
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:C,CXX>:${ZANDREL_WARNING_FLAGS}>)
  if(NOT ARG_NO_DECLARATION_CHECK)
    target_compile_options(${target} PRIVATE ${ZANDREL_DECLARATION_FLAGS})
  endif()
endfunction()

# Generated C (recompiled guest programs, BIOS images) is huge straight-line code: its templates
# leave unused labels and self-comparisons, so no warnings; and in the sanitizer build it is
# compiled without optimisation, which keeps ASan's compile time and memory reasonable (the
# figures that matter come from Release builds). Optimised builds compile it at -O1: on the
# benchmarks' recompiled programs that runs as fast as -O3 (0.2 to 1.8% more host instructions,
# no difference in time) and compiles in half the time or less, gcc's later passes being
# superlinear in the size of these functions. Three cheap passes of -O2 are added for gcc: the
# removal of redundant zero extensions (each 32-bit guest value widened for a 64-bit clock sum),
# common subexpressions followed across jumps (the runtime words every block edge rereads) and
# the merging of adjacent stores (the load-delay bytes a block timed at once sets at its end):
# about 2% fewer host instructions on game-shaped code for about 2% more compile work. A fourth
# moves the paths the code marks unlikely (slow paths of every edge, head and load) out of the
# functions' hot text: the same instructions run, with 58% fewer misses of a 32 KiB instruction
# cache on the game-shaped benchmark.
# The game dispatch file is the exception: small, and on the road of every transfer, it keeps -O2.
# RelWithDebInfo (the build the README's main command makes) gives generated C only -g1: function
# descriptions and line tables, enough for a backtrace or a profile through generated functions to
# name the function and line, where nobody steps through generated C by its locals. Full -g made
# its compile 1.3-1.4x as long (CPU s per KiB of guest code, -g against -g1 and -g0: the code-heavy
# benchmark 0.93, 0.66, 0.64; the game-shaped one 2.99, 2.32, 2.43); Release builds give it no
# debug information, Debug builds the full set.
set(ZANDREL_GENERATED_C_OPTIONS "-w")
set(ZANDREL_GENERATED_DISPATCH_C_OPTIONS "")
if(ZANDREL_SANITIZE)
  list(APPEND ZANDREL_GENERATED_C_OPTIONS "-O0" "-g0")
else()
  list(APPEND ZANDREL_GENERATED_C_OPTIONS "$<$<NOT:$<CONFIG:Debug>>:-O1>" "$<$<CONFIG:RelWithDebInfo>:-g1>"
       "$<$<AND:$<NOT:$<CONFIG:Debug>>,$<C_COMPILER_ID:GNU>>:-free>"
       "$<$<AND:$<NOT:$<CONFIG:Debug>>,$<C_COMPILER_ID:GNU>>:-fcse-follow-jumps>"
       "$<$<AND:$<NOT:$<CONFIG:Debug>>,$<C_COMPILER_ID:GNU>>:-fstore-merging>"
       "$<$<AND:$<NOT:$<CONFIG:Debug>>,$<C_COMPILER_ID:GNU>>:-freorder-blocks-and-partition>")
  set(ZANDREL_GENERATED_DISPATCH_C_OPTIONS "$<$<NOT:$<CONFIG:Debug>>:-O2>")
endif()
