# The BIOS backends compiled into the game program: the open BIOS recompiled at build time, the
# SCPH-1001 backend when generated/SCPH1001_*.c exist (generated from the user's dump), and the
# built-in table that seeds the registry. An OBJECT library, so that the table is linked into
# every program that asks for the backends even though nothing references it by name (the
# registry reaches it through a weak reference).
set(_bios_backend_sources "${CMAKE_CURRENT_LIST_DIR}/backends/bios_builtin_registry.c")
set(_bios_backend_generated "")
set(_bios_backend_defines "")

if(TARGET openbios_backend)
  # Written by the openbios_backend rule of bios/ (a dependency below).
  set_source_files_properties(${ZANDREL_OPENBIOS_GENERATED_SOURCES} PROPERTIES GENERATED TRUE)
  list(APPEND _bios_backend_generated ${ZANDREL_OPENBIOS_GENERATED_SOURCES})
  list(APPEND _bios_backend_defines PSX_BIOS_HAVE_OPENBIOS=1)
endif()

file(GLOB _bios_scph1001_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/generated/SCPH1001_*.c")
if(_bios_scph1001_sources)
  list(APPEND _bios_backend_generated ${_bios_scph1001_sources})
  list(APPEND _bios_backend_defines PSX_BIOS_HAVE_SCPH1001=1)
endif()

# Generated C keeps the recompiler's unused labels and self-comparisons: no warnings asked for.
if(_bios_backend_generated)
  set_source_files_properties(${_bios_backend_generated} PROPERTIES COMPILE_OPTIONS "${ZANDREL_GENERATED_C_OPTIONS}")
endif()

add_library(psx_bios_backends OBJECT ${_bios_backend_sources} ${_bios_backend_generated})
target_compile_definitions(psx_bios_backends PRIVATE ${_bios_backend_defines})
target_include_directories(psx_bios_backends PUBLIC "${CMAKE_CURRENT_LIST_DIR}")
target_link_libraries(psx_bios_backends PUBLIC psx_codeload psx_core)
zandrel_warnings(psx_bios_backends)
if(TARGET openbios_backend)
  add_dependencies(psx_bios_backends openbios_backend)
endif()
