# The game program Ferrowrath_Recompiled (target psx-runtime): main, the host library, the
# generated game set and the BIOS backends, written to <build>/program/ with what start-up looks
# for beside it (bios/openbios.bin, and when the demo is the game set its game.toml with the
# demo's executable, disc and seeds in game/).
#
# The game set is the user's (generated/<exe>_*.c at the repository root, once zandrel-game ran
# over the user's executable) or else the demo's. The demo folder is configured after this one,
# so the targets are defined at the end of the top-level directory.

set(ZANDREL_PROGRAM_DIR "${CMAKE_BINARY_DIR}/program" CACHE INTERNAL "folder of the game program")

# The window icon (assets/zandrel.png), drawn by a project script with Python's standard library.
if(Python3_EXECUTABLE)
  set(ZANDREL_PROGRAM_ICON "${CMAKE_BINARY_DIR}/assets/zandrel.png" CACHE INTERNAL "the window icon")
  add_custom_command(OUTPUT "${ZANDREL_PROGRAM_ICON}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/assets"
    COMMAND "${Python3_EXECUTABLE}" "${CMAKE_SOURCE_DIR}/tools/assets/make_icon.py" "${ZANDREL_PROGRAM_ICON}"
    DEPENDS "${CMAKE_SOURCE_DIR}/tools/assets/make_icon.py"
    COMMENT "Drawing the window icon"
    VERBATIM)
  add_custom_target(program_icon DEPENDS "${ZANDREL_PROGRAM_ICON}")
endif()

include("${CMAKE_SOURCE_DIR}/launcher/ui/launcher_assets.cmake")

# zandrel_add_game_program(<target> OUTPUT_NAME <name> DIR <folder> SOURCES <generated C>...
#                          [DEPENDS <target>...] [GAME_TOML <file>] [GAME_FILES <file>...]
#                          [BIOS_BACKENDS <target>])
# One program from main.cpp, the host library, the BIOS backends (psx_bios_backends unless another
# set of zandrel_add_bios_backends is named) and one generated game set. GAME_FILES are copied
# into game/ of the folder whenever they change (the files GAME_TOML names relative to it).
# The interpreter the overlay toolchain links to: the one this build runs its scripts with, as its
# own path (not a launcher shim that depends on the builder's environment), when it can read TOML
# (Python 3.11 or later, which compile_overlays.py and bios_module_build.py need).
if(Python3_EXECUTABLE AND NOT DEFINED ZANDREL_TOOLCHAIN_PYTHON)
  execute_process(COMMAND "${Python3_EXECUTABLE}" -c "import sys, tomllib; print(sys.executable)"
                  OUTPUT_VARIABLE _toolchain_python OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE _toolchain_python_rc ERROR_QUIET)
  if(_toolchain_python_rc EQUAL 0 AND EXISTS "${_toolchain_python}")
    set(ZANDREL_TOOLCHAIN_PYTHON "${_toolchain_python}" CACHE FILEPATH "Python linked into overlay_toolchain/")
  else()
    message(STATUS "Game program: no Python 3.11 or later, overlay_toolchain/ gets none (captured code stays interpreted)")
  endif()
endif()

function(zandrel_add_game_program target)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME;DIR;GAME_TOML;BIOS_BACKENDS" "SOURCES;DEPENDS;GAME_FILES" ${ARGN})
  if(NOT ARG_BIOS_BACKENDS)
    set(ARG_BIOS_BACKENDS psx_bios_backends)
  endif()
  zandrel_generated_c_sources(${ARG_SOURCES})
  add_executable(${target} "${CMAKE_SOURCE_DIR}/host/main.cpp" ${ARG_SOURCES})
  # ENABLE_EXPORTS: BIOS modules, built at run time against the runtime headers, resolve the
  # runtime's symbols from the program when they are loaded (overlay shards take none: they reach
  # the runtime through the callback table).
  set_target_properties(${target} PROPERTIES OUTPUT_NAME "${ARG_OUTPUT_NAME}"
                        RUNTIME_OUTPUT_DIRECTORY "${ARG_DIR}" ENABLE_EXPORTS ON)
  target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}/host" ${PSX_CORE_INCLUDE_DIRS})
  target_link_libraries(${target} PRIVATE zandrel_host ${ARG_BIOS_BACKENDS} psx_core psx_state)
  zandrel_warnings(${target})
  if(ARG_DEPENDS)
    add_dependencies(${target} ${ARG_DEPENDS})
  endif()
  if(ARG_GAME_FILES)
    set(_copies "")
    foreach(_f IN LISTS ARG_GAME_FILES)
      get_filename_component(_n "${_f}" NAME)
      add_custom_command(OUTPUT "${ARG_DIR}/game/${_n}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${ARG_DIR}/game"
        COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${_f}" "${ARG_DIR}/game/${_n}"
        DEPENDS "${_f}"
        VERBATIM)
      list(APPEND _copies "${ARG_DIR}/game/${_n}")
    endforeach()
    add_custom_target(${target}_game_files DEPENDS ${_copies})
    if(ARG_DEPENDS)
      add_dependencies(${target}_game_files ${ARG_DEPENDS})
    endif()
    add_dependencies(${target} ${target}_game_files)
  endif()
  # The bundled open BIOS beside the program; the default "bios/OpenBIOS.BIN" reaches it.
  set(_extra "")
  if(TARGET openbios_rom)
    list(APPEND _extra COMMAND "${CMAKE_COMMAND}" -E make_directory "${ARG_DIR}/bios"
                       COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${ZANDREL_OPENBIOS_ROM}"
                               "${ARG_DIR}/bios/openbios.bin")
    add_dependencies(${target} openbios_rom)
  endif()
  # The window icon, drawn at build time, in assets/ beside the program.
  if(TARGET program_icon)
    add_dependencies(${target} program_icon)
    list(APPEND _extra COMMAND "${CMAKE_COMMAND}" -E make_directory "${ARG_DIR}/assets"
                       COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${ZANDREL_PROGRAM_ICON}"
                               "${ARG_DIR}/assets/zandrel.png")
  endif()
  # The launcher's fonts and pictures, made at build time, in assets/ beside the program.
  add_dependencies(${target} launcher_assets)
  list(APPEND _extra COMMAND "${CMAKE_COMMAND}" -E make_directory "${ZANDREL_LAUNCHER_ASSETS_DIR}"
                     COMMAND "${CMAKE_COMMAND}" -E copy_directory "${ZANDREL_LAUNCHER_ASSETS_DIR}" "${ARG_DIR}/assets")
  # The VCDIFF decoder that derived-disc mods run is looked for beside the program: a link to
  # the system's xdelta3 (a Debian package, installed by scripts/install_deps.sh).
  find_program(ZANDREL_XDELTA3_PROGRAM xdelta3)
  if(ZANDREL_XDELTA3_PROGRAM)
    list(APPEND _extra COMMAND "${CMAKE_COMMAND}" -E create_symlink "${ZANDREL_XDELTA3_PROGRAM}"
                               "${ARG_DIR}/xdelta3")
  else()
    message(STATUS "Game program: xdelta3 not found, derived-disc mods will report the decoder missing")
  endif()
  # The mod packages that ship with the program (the built-in plug-ins and their options).
  list(APPEND _extra COMMAND "${CMAKE_COMMAND}" -E copy_directory "${CMAKE_SOURCE_DIR}/runtime/mods/bundled"
                             "${ARG_DIR}/mods/bundled")
  # The overlay toolchain beside the program: the scripts that build overlay shards and BIOS
  # modules, the recompilers they run and the runtime headers those compile against. A Python and
  # a C compiler come from the setup host's portable toolchain (python/, compiler.txt) or PATH.
  if(TARGET zandrel-game AND TARGET zandrel-bios)
    file(GLOB_RECURSE _toolchain_headers CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/runtime/core/*.h")
    file(GLOB _codeload_headers CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/runtime/codeload/*.h")
    list(APPEND _toolchain_headers ${_codeload_headers})
    list(APPEND _extra COMMAND "${CMAKE_COMMAND}" -E make_directory "${ARG_DIR}/overlay_toolchain/include"
                       COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${CMAKE_SOURCE_DIR}/tools/compile_overlays.py"
                               "${CMAKE_SOURCE_DIR}/tools/bios_module_build.py" "${ARG_DIR}/overlay_toolchain"
                       # The recompilers are links, not copies: every program folder of the build
                       # carries them, and a sanitized pair is over 100 MB.
                       COMMAND "${CMAKE_COMMAND}" -E create_hardlink $<TARGET_FILE:zandrel-game>
                               "${ARG_DIR}/overlay_toolchain/zandrel-game"
                       COMMAND "${CMAKE_COMMAND}" -E create_hardlink $<TARGET_FILE:zandrel-bios>
                               "${ARG_DIR}/overlay_toolchain/zandrel-bios"
                       COMMAND "${CMAKE_COMMAND}" -E copy_if_different ${_toolchain_headers}
                               "${ARG_DIR}/overlay_toolchain/include"
                       # zandrel-game's direct form reads the BIOS profile under its project root.
                       COMMAND "${CMAKE_COMMAND}" -E make_directory "${ARG_DIR}/overlay_toolchain/bios"
                       COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${CMAKE_SOURCE_DIR}/bios/SCPH1001.toml"
                               "${ARG_DIR}/overlay_toolchain/bios")
    # The toolchain's Python, where start-up looks for it: a link to the interpreter this build
    # runs its own scripts with, so captured code is compiled and BIOS modules are built with no
    # command of the user's. The same for tcc, the second compiler tier, when it is installed.
    if(ZANDREL_TOOLCHAIN_PYTHON)
      list(APPEND _extra COMMAND "${CMAKE_COMMAND}" -E make_directory "${ARG_DIR}/overlay_toolchain/python/bin"
                         COMMAND "${CMAKE_COMMAND}" -E create_symlink "${ZANDREL_TOOLCHAIN_PYTHON}"
                                 "${ARG_DIR}/overlay_toolchain/python/bin/python3")
    endif()
    find_program(ZANDREL_TCC_PROGRAM tcc)
    if(ZANDREL_TCC_PROGRAM)
      list(APPEND _extra COMMAND "${CMAKE_COMMAND}" -E make_directory "${ARG_DIR}/overlay_toolchain/tcc"
                         COMMAND "${CMAKE_COMMAND}" -E create_symlink "${ZANDREL_TCC_PROGRAM}"
                                 "${ARG_DIR}/overlay_toolchain/tcc/tcc")
    endif()
    add_dependencies(${target} zandrel-game zandrel-bios)
  endif()
  # The folder runs wherever it is copied: libraries that are no Debian runtime package travel
  # in lib/ beside the program, found through a run path relative to it (never the builder's
  # cache), and game.toml is the one of this game set or none.
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "\$ORIGIN/lib"
                        INSTALL_RPATH_USE_LINK_PATH OFF)
  set(_demo_files "")
  foreach(_f IN LISTS ZANDREL_DEMO_PROGRAM_FILES)
    get_filename_component(_n "${_f}" NAME)
    string(APPEND _demo_files "${_n}|")
  endforeach()
  list(APPEND _extra COMMAND "${CMAKE_COMMAND}" -DDIR=${ARG_DIR}
                             -DSDL3_LIB=$<TARGET_FILE:SDL3::SDL3> -DCHDR_LIB=$<TARGET_FILE:libchdr::libchdr>
                             -DBUILD_GAME_TOML=${ARG_GAME_TOML} -DDEMO_GAME_TOML=${ZANDREL_DEMO_PROGRAM_GAME_TOML}
                             -DDEMO_GAME_FILES=${_demo_files}
                             -DSOURCE_TREE=${CMAKE_SOURCE_DIR} -DBUILD_TREE=${CMAKE_BINARY_DIR}
                             -P "${CMAKE_SOURCE_DIR}/host/program_folder.cmake")
  add_custom_command(TARGET ${target} POST_BUILD ${_extra} VERBATIM)
endfunction()

function(zandrel_define_game_programs)
  if(NOT TARGET psx_core OR NOT TARGET psx_bios_backends)
    message(STATUS "Game program: the machine core is not configured, psx-runtime is not built")
    return()
  endif()
  # The user's game set: one dispatch file beside its shards, named after the executable.
  # ZANDREL_GAME_SET picks one: "demo" builds the demo even when generated sets exist, an
  # executable name builds generated/<name>_*; empty takes the generated set, else the demo.
  set(ZANDREL_GAME_SET "" CACHE STRING
      "Game set of the game program: empty (the generated set, else the demo), demo, or <exe name>")
  file(GLOB _dispatch CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/generated/*_dispatch.c")
  list(FILTER _dispatch EXCLUDE REGEX "/(OpenBIOS|SCPH1001)[^/]*$")
  if(ZANDREL_GAME_SET STREQUAL "demo")
    set(_dispatch "")
  elseif(ZANDREL_GAME_SET)
    set(_dispatch "${CMAKE_SOURCE_DIR}/generated/${ZANDREL_GAME_SET}_dispatch.c")
    if(NOT EXISTS "${_dispatch}")
      message(FATAL_ERROR "ZANDREL_GAME_SET=${ZANDREL_GAME_SET}: generated/${ZANDREL_GAME_SET}_dispatch.c "
                          "does not exist (run zandrel-game for that executable first)")
    endif()
  else()
    list(LENGTH _dispatch _sets)
    if(_sets GREATER 1)
      message(FATAL_ERROR "Game program: several generated game sets (${_dispatch}); choose one with "
                          "-DZANDREL_GAME_SET=<exe name>, or -DZANDREL_GAME_SET=demo")
    endif()
  endif()
  set(_sources "")
  set(_depends "")
  set(_game_toml "")
  set(_game_files "")
  if(_dispatch)
    list(GET _dispatch 0 _first)
    string(REGEX REPLACE "_dispatch\\.c$" "" _stem "${_first}")
    file(GLOB _shards CONFIGURE_DEPENDS "${_stem}_full_*.c")
    set(_sources ${_shards} "${_first}")
    message(STATUS "Game program: the game set of ${_stem}")
  elseif(ZANDREL_DEMO_GENERATED_SOURCES AND TARGET demo_generated)
    set(_sources ${ZANDREL_DEMO_GENERATED_SOURCES})
    set(_depends demo_generated)
    if(TARGET guest_disc_demo_disc)
      list(APPEND _depends guest_disc_demo_disc)
    endif()
    set(_game_toml "${ZANDREL_DEMO_PROGRAM_GAME_TOML}")
    set(_game_files ${ZANDREL_DEMO_PROGRAM_FILES})
    message(STATUS "Game program: no generated game set at the repository root, building the demo")
  else()
    message(STATUS "Game program: neither a generated game set nor the demo is available, psx-runtime is not built")
    return()
  endif()
  zandrel_add_game_program(psx-runtime OUTPUT_NAME Ferrowrath_Recompiled DIR "${ZANDREL_PROGRAM_DIR}"
                           SOURCES ${_sources} DEPENDS ${_depends} GAME_TOML "${_game_toml}"
                           GAME_FILES ${_game_files})
  # The README's command builds the program only: the toolchain pack for the setup comes along.
  if(TARGET toolchain_pack)
    add_dependencies(psx-runtime toolchain_pack)
  endif()
  # The setup host finds the built program through this name file in the build folder.
  file(WRITE "${CMAKE_BINARY_DIR}/zandrel_exe_name-psx-runtime.txt" "program/Ferrowrath_Recompiled\n")
  # Test programs of the same main with other game sets (tests/host_blackbox).
  if(COMMAND zandrel_host_blackbox_programs)
    zandrel_host_blackbox_programs()
  endif()
endfunction()

cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL zandrel_define_game_programs)
