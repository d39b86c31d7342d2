# The BIOS backends compiled into the game program: the open BIOS recompiled at build time, the
# SCPH-1001 backend when generated/SCPH1001_*.c exist (generated from the user's dump), and the
# built-in table that seeds the registry. An OBJECT library, so that the table is linked into
# every program that asks for the backends even though nothing references it by name (it seeds
# the registry from a start-up constructor).

# zandrel_add_bios_backends(<name> [SCPH1001_SOURCES <generated C>...] [DEPENDS <target>...])
# One OBJECT library of backends: the open BIOS when it is built, and the SCPH-1001 slot filled
# from the given sources (left empty without them). DEPENDS names the targets that write those
# sources. Called here for the program's own set; test programs call it with a fixture's backend.
function(zandrel_add_bios_backends name)
  cmake_parse_arguments(ARG "" "" "SCPH1001_SOURCES;DEPENDS" ${ARGN})
  set(generated "")
  set(defines "")
  if(TARGET openbios_backend)
    # Written by the openbios_backend rule of bios/ (a dependency below).
    list(APPEND generated ${ZANDREL_OPENBIOS_GENERATED_SOURCES})
    list(APPEND defines PSX_BIOS_HAVE_OPENBIOS=1)
  endif()
  if(ARG_SCPH1001_SOURCES)
    list(APPEND generated ${ARG_SCPH1001_SOURCES})
    list(APPEND defines PSX_BIOS_HAVE_SCPH1001=1)
  endif()
  # The program's switches and options of generated C (cmake/ZandrelGeneratedCode.cmake).
  if(generated)
    zandrel_generated_c_sources(${generated})
  endif()

  add_library(${name} OBJECT "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/backends/bios_builtin_registry.c"
              ${generated})
  target_compile_definitions(${name} PRIVATE ${defines})
  target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_FUNCTION_LIST_DIR}")
  # Generated BIOS code records into the debug server by name, so it sits above it.
  target_link_libraries(${name} PUBLIC psx_debug psx_codeload psx_core)
  zandrel_warnings(${name})
  if(TARGET openbios_backend)
    add_dependencies(${name} openbios_backend)
  endif()
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
endfunction()

# The user's dump, once recompiled at the repository root, fills the SCPH-1001 slot.
file(GLOB _bios_scph1001_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/generated/SCPH1001_*.c")
zandrel_add_bios_backends(psx_bios_backends SCPH1001_SOURCES ${_bios_scph1001_sources})
