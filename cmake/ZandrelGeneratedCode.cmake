# The compile switches of recompiled code (the game's and the BIOS's generated C), in one place:
# the game program, the BIOS backends, the test harnesses and the benchmarks all compile generated
# C through what is defined here, so that tests and figures come from the configuration that ships.
#   PSX_ENABLE_BLOCK_CYCLES  the cycle model: per-instruction steps, timed loads, I-cache fetches,
#                            latency routines and the function-scope batch deferral.
# The co-simulation marks (PSX_COSIM) and PSX_NO_DEBUG_TOOLS stay off in the program.
include_guard(GLOBAL)

set(ZANDREL_GENERATED_C_DEFINITIONS PSX_ENABLE_BLOCK_CYCLES)

# The same switches as compiler flags, for generated C compiled outside CMake's own rules (other C
# compilers in the harness, emitted C built at test time).
set(ZANDREL_GENERATED_C_FLAGS "")
foreach(_def IN LISTS ZANDREL_GENERATED_C_DEFINITIONS)
  list(APPEND ZANDREL_GENERATED_C_FLAGS "-D${_def}")
endforeach()

# zandrel_generated_c_sources(<source>... [OPTIONS <extra option>...]): marks generated C sources
# (of targets in the calling directory) as generated and gives them the program's switches and
# the generated-code options (ZandrelWarnings.cmake) plus the extra options.
function(zandrel_generated_c_sources)
  cmake_parse_arguments(ARG "" "" "OPTIONS" ${ARGN})
  set(options ${ZANDREL_GENERATED_C_OPTIONS} ${ARG_OPTIONS})
  set_source_files_properties(${ARG_UNPARSED_ARGUMENTS} PROPERTIES GENERATED TRUE
    COMPILE_OPTIONS "${options}"
    COMPILE_DEFINITIONS "${ZANDREL_GENERATED_C_DEFINITIONS}")
  foreach(src IN LISTS ARG_UNPARSED_ARGUMENTS)
    if(src MATCHES "_dispatch\\.c$" AND ZANDREL_GENERATED_DISPATCH_C_OPTIONS)
      set_property(SOURCE "${src}" APPEND PROPERTY COMPILE_OPTIONS ${ZANDREL_GENERATED_DISPATCH_C_OPTIONS})
    endif()
  endforeach()
endfunction()
