# Black-box runs of the game program: the built program is started as a child process in a
# temporary folder. Besides psx-runtime the tests use psx-runtime-breaktest and
# psx-runtime-cycletest, the same main linked with a tiny recompiled guest (its own disc and
# game.toml) that stops with a BREAK or measures guest time around a long loop (and the kernel
# and exception fixtures, which use the kernel as homebrew does), and
# psx-runtime-retailtest, the demo with a retail stand-in in the SCPH-1001 backend slot.
zandrel_add_test_suite(host_blackbox_tests host_blackbox)
# The boot and run rules with a table of their own (internal resolution, scale, exit trace) are
# checked on the host library directly.
if(TARGET host_blackbox_tests AND TARGET zandrel_host)
  target_link_libraries(host_blackbox_tests PRIVATE zandrel_host)
endif()
# Window titles are read from the X server with Xlib, independently of the program.
find_package(X11 QUIET)
if(TARGET host_blackbox_tests AND X11_FOUND)
  target_link_libraries(host_blackbox_tests PRIVATE X11::X11)
  target_compile_definitions(host_blackbox_tests PRIVATE ZANDREL_HAVE_X11)
endif()

# Called by host/program.cmake once psx-runtime exists (at the end of the top-level directory).
function(zandrel_host_blackbox_programs)
  if(NOT TARGET host_blackbox_tests)
    return()
  endif()
  set(_defs ZANDREL_PROGRAM="$<TARGET_FILE:psx-runtime>")
  add_dependencies(host_blackbox_tests psx-runtime)
  # The build's program-folder step (run by the tests on folders of their own) and the demo's
  # disc and game.toml (another program's image and configuration for the break fixture).
  list(APPEND _defs ZANDREL_CMAKE_COMMAND="${CMAKE_COMMAND}"
       ZANDREL_PROGRAM_FOLDER_SCRIPT="${CMAKE_SOURCE_DIR}/host/program_folder.cmake")
  if(ZANDREL_DEMO_DISC_CUE AND ZANDREL_DEMO_GAME_TOML)
    list(APPEND _defs ZANDREL_DEMO_DISC_CUE="${ZANDREL_DEMO_DISC_CUE}"
         ZANDREL_DEMO_GAME_TOML="${ZANDREL_DEMO_GAME_TOML}"
         ZANDREL_DEMO_PROGRAM_GAME_TOML="${ZANDREL_DEMO_PROGRAM_GAME_TOML}")
  endif()
  if(ZANDREL_DEMO_DISC_CHD)
    list(APPEND _defs ZANDREL_DEMO_DISC_CHD="${ZANDREL_DEMO_DISC_CHD}")
  endif()
  # Discs the tests make themselves with the guest disc kit (the demo's files, edited or among
  # many others).
  if(ZANDREL_GENISOIMAGE AND Python3_EXECUTABLE AND ZANDREL_DEMO_EXE AND ZANDREL_DEMO_DATA)
    list(APPEND _defs ZANDREL_PYTHON="${Python3_EXECUTABLE}" ZANDREL_GENISOIMAGE="${ZANDREL_GENISOIMAGE}"
         ZANDREL_MAKE_DISC="${ZANDREL_GUEST_TOOLS_DIR}/make_disc.py" ZANDREL_DEMO_EXE="${ZANDREL_DEMO_EXE}"
         ZANDREL_DEMO_DATA="${ZANDREL_DEMO_DATA}")
  endif()

  # The setup road test runs the project tool with the build's recompiler and open BIOS profile.
  if(TARGET zandrel-game AND ZANDREL_OPENBIOS_PROFILE)
    list(APPEND _defs ZANDREL_GAME_RECOMPILER="$<TARGET_FILE:zandrel-game>"
         ZANDREL_OPENBIOS_PROFILE="${ZANDREL_OPENBIOS_PROFILE}")
    add_dependencies(host_blackbox_tests zandrel-game openbios_rom)
  endif()

  zandrel_host_blackbox_guest_program(break break_guest.c BREAK.EXE _break_def)
  if(_break_def)
    list(APPEND _defs ZANDREL_BREAKTEST_PROGRAM="${_break_def}")
  endif()
  zandrel_host_blackbox_guest_program(cycle cycle_guest.c CYCLE.EXE _cycle_def)
  if(_cycle_def)
    list(APPEND _defs ZANDREL_CYCLETEST_PROGRAM="${_cycle_def}")
  endif()
  # psx-runtime-kerneltest: a guest that uses the kernel as homebrew SDKs do.
  zandrel_host_blackbox_guest_program(kernel kernel_guest.c KERNEL.EXE _kernel_def)
  if(_kernel_def)
    list(APPEND _defs ZANDREL_KERNELTEST_PROGRAM="${_kernel_def}")
  endif()
  # psx-runtime-exceptiontest: the codegen harness's exception program (tests/guest/codegen),
  # here under the open BIOS, its handler hooked into A(40h).
  set(_cg_dir "${CMAKE_SOURCE_DIR}/tests/guest/codegen")
  zandrel_host_blackbox_guest_program(exception cg_exceptions_main.c EXC.EXE _exception_def
    SOURCE_DIR "${_cg_dir}" EXTRA_SOURCES "${_cg_dir}/cg_exceptions.S")
  if(_exception_def)
    list(APPEND _defs ZANDREL_EXCEPTIONTEST_PROGRAM="${_exception_def}")
  endif()

  # psx-runtime-overlaytest: a guest that loads a routine from its disc and calls it, with the
  # overlay cache on (tests/guest/overlay).
  set(_ovl_dir "${CMAKE_SOURCE_DIR}/tests/guest/overlay")
  if(TARGET overlay_routine_bin)
    zandrel_host_blackbox_guest_program(overlay overlay_guest.c OVL.EXE _overlay_def
      SOURCE_DIR "${_ovl_dir}" EXTRA_SOURCES "${_ovl_dir}/overlay_bios.S"
      GAME_TOML_IN "${_ovl_dir}/game.toml.in"
      DISC_FILES "${ZANDREL_OVERLAY_ROUTINE_BIN}" DISC_DEPENDS overlay_routine_bin)
    # The same with enough calls for the background compile to land while it runs.
    zandrel_host_blackbox_guest_program(overlaylong overlay_guest_long.c OVL.EXE _overlay_long_def
      SOURCE_DIR "${_ovl_dir}" EXTRA_SOURCES "${_ovl_dir}/overlay_bios.S"
      GAME_TOML_IN "${_ovl_dir}/game.toml.in"
      DISC_FILES "${ZANDREL_OVERLAY_ROUTINE_BIN}" DISC_DEPENDS overlay_routine_bin)
    if(_overlay_long_def)
      list(APPEND _defs ZANDREL_OVERLAYLONGTEST_PROGRAM="${_overlay_long_def}")
      # The routine interpreted, from its shard and compiled ahead of time (bench/overlay_shard_bench.py).
      add_custom_target(run_overlay_shard_bench
        COMMAND "${Python3_EXECUTABLE}" "${CMAKE_SOURCE_DIR}/bench/overlay_shard_bench.py"
                "$<TARGET_FILE_DIR:psx-runtime-overlaylongtest>" "$<TARGET_FILE:zandrel-game>" "${CMAKE_SOURCE_DIR}"
        DEPENDS psx-runtime-overlaylongtest zandrel-game
        USES_TERMINAL
        VERBATIM)
    endif()
    if(_overlay_def)
      list(APPEND _defs ZANDREL_OVERLAYTEST_PROGRAM="${_overlay_def}"
           ZANDREL_COMPILE_OVERLAYS="${CMAKE_SOURCE_DIR}/tools/compile_overlays.py"
           ZANDREL_RUNTIME_INCLUDE="${PSX_CORE_FLAT_INCLUDE_DIR}"
           ZANDREL_SOURCE_ROOT="${CMAKE_SOURCE_DIR}"
           ZANDREL_GAME_RECOMPILER_BIN="$<TARGET_FILE:zandrel-game>"
           ZANDREL_PYTHON3="${Python3_EXECUTABLE}")
      # Game-shaped guest code (the codegen harness's workloads) for the shard import check.
      if(TARGET guest_cg_game_workload AND TARGET guest_cg_gte_guest)
        add_dependencies(host_blackbox_tests guest_cg_game_workload guest_cg_gte_guest)
        list(APPEND _defs ZANDREL_SHARD_IMPORT_EXES="${ZANDREL_GUEST_OUTPUT_DIR}/cg_game_workload.exe|${ZANDREL_GUEST_OUTPUT_DIR}/cg_gte_guest.exe")
      endif()
    endif()
  endif()

  # psx-runtime-launchertest: the cycle fixture's program with a stand-in launcher window.
  if(TARGET psx-runtime-cycletest)
    set(_cycle_stem "${CMAKE_BINARY_DIR}/tests/host_blackbox/cycle/generated/hb_cycle.exe")
    zandrel_add_game_program(psx-runtime-launchertest OUTPUT_NAME Ferrowrath_Recompiled
                             DIR "${CMAKE_BINARY_DIR}/program_launchertest"
                             SOURCES "${_cycle_stem}_full_00.c" "${_cycle_stem}_dispatch.c"
                             DEPENDS hb_cycle_generated guest_disc_hb_cycle_disc
                             GAME_TOML "${CMAKE_BINARY_DIR}/tests/host_blackbox/cycle/game.toml")
    target_sources(psx-runtime-launchertest PRIVATE
                   "${CMAKE_SOURCE_DIR}/tests/host_blackbox/launcher/fake_launcher_window.cpp")
    add_dependencies(host_blackbox_tests psx-runtime-launchertest)
    list(APPEND _defs ZANDREL_LAUNCHERTEST_PROGRAM="$<TARGET_FILE:psx-runtime-launchertest>")
  endif()

  # psx-runtime-demoloop: the demo repeating its sequence for 3000 frames (demo/CMakeLists.txt),
  # long enough for the determinism self-check's windows.
  if(ZANDREL_DEMO_LOOP_SOURCES AND TARGET demo_loop_generated)
    zandrel_add_game_program(psx-runtime-demoloop OUTPUT_NAME Ferrowrath_Recompiled
                             DIR "${CMAKE_BINARY_DIR}/program_demoloop" SOURCES ${ZANDREL_DEMO_LOOP_SOURCES}
                             DEPENDS demo_loop_generated GAME_TOML "${ZANDREL_DEMO_LOOP_GAME_TOML}")
    add_dependencies(host_blackbox_tests psx-runtime-demoloop)
    list(APPEND _defs ZANDREL_DEMOLOOP_PROGRAM="$<TARGET_FILE:psx-runtime-demoloop>")
  endif()

  # The save-state demo tests make the slot file that a PSX_LOAD_SLOT run loads.
  if(TARGET savestate_demo_tests)
    add_dependencies(host_blackbox_tests savestate_demo_tests)
    list(APPEND _defs ZANDREL_SAVESTATE_DEMO_TESTS="$<TARGET_FILE:savestate_demo_tests>")
  endif()

  # A BIOS module built at run time: the open BIOS ROM forged to the SCPH-5501 CRC-32 with a copy of
  # its profile named SCPH5501, which the test lays into the program's overlay toolchain.
  if(TARGET openbios_rom AND TARGET zandrel-bios)
    set(_m_work "${CMAKE_BINARY_DIR}/tests/host_blackbox/bios_module")
    add_custom_command(OUTPUT "${_m_work}/SCPH5501.BIN" "${_m_work}/SCPH5501.toml"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${_m_work}"
      COMMAND "${Python3_EXECUTABLE}" "${CMAKE_SOURCE_DIR}/tests/host_blackbox/retail/make_retail_standin.py"
              --rom "${ZANDREL_OPENBIOS_ROM}" --profile "${ZANDREL_OPENBIOS_PROFILE}"
              --tools "${ZANDREL_GUEST_TOOLS_DIR}" --out-rom "${_m_work}/SCPH5501.BIN"
              --out-profile "${_m_work}/SCPH5501.toml" --out-dir "${_m_work}/generated"
              --id SCPH-5501 --stem SCPH5501 --crc 0x8D8CB7E4
      DEPENDS openbios_rom "${ZANDREL_OPENBIOS_ROM}" "${ZANDREL_OPENBIOS_PROFILE}"
              "${CMAKE_SOURCE_DIR}/tests/host_blackbox/retail/make_retail_standin.py"
      COMMENT "Black-box tests: forging the SCPH-5501 stand-in ROM"
      VERBATIM)
    add_custom_target(hb_bios_module_standin DEPENDS "${_m_work}/SCPH5501.BIN" "${_m_work}/SCPH5501.toml")
    add_dependencies(host_blackbox_tests hb_bios_module_standin zandrel-bios)
    list(APPEND _defs ZANDREL_MODULE_STANDIN_ROM="${_m_work}/SCPH5501.BIN"
         ZANDREL_MODULE_STANDIN_PROFILE="${_m_work}/SCPH5501.toml"
         ZANDREL_BIOS_MODULE_BUILD="${CMAKE_SOURCE_DIR}/tools/bios_module_build.py"
         ZANDREL_BIOS_RECOMPILER="$<TARGET_FILE:zandrel-bios>"
         ZANDREL_RUNTIME_CORE_DIR="${PSX_CORE_FLAT_INCLUDE_DIR}"
         ZANDREL_RUNTIME_CODELOAD_DIR_FOR_MODULES="${CMAKE_SOURCE_DIR}/runtime/codeload"
         ZANDREL_PYTHON3_FOR_MODULES="${Python3_EXECUTABLE}")
  endif()

  zandrel_host_blackbox_retail_program(_retail_defs)
  list(APPEND _defs ${_retail_defs})
  target_compile_definitions(host_blackbox_tests PRIVATE ${_defs})
endfunction()

# psx-runtime-retailtest: the demo on a program whose SCPH-1001 slot holds a retail stand-in,
# the open BIOS ROM with the SCPH-1001 CRC-32 forced into its padding, recompiled by zandrel-bios
# from a copy of the open BIOS profile renamed SCPH-1001. No retail dump is needed, so the road
# of a user's dump (recognised by size and CRC, activated, booted) runs end to end. Sets
# <out_defs> to the test's compile definitions (empty when the fixture cannot be built).
function(zandrel_host_blackbox_retail_program out_defs)
  set(${out_defs} "" PARENT_SCOPE)
  if(NOT (TARGET openbios_rom AND TARGET openbios_backend AND TARGET zandrel-bios
          AND TARGET demo_generated AND ZANDREL_DEMO_GENERATED_SOURCES
          AND COMMAND zandrel_add_bios_backends))
    return()
  endif()
  set(_dir "${CMAKE_SOURCE_DIR}/tests/host_blackbox/retail")
  set(_work "${CMAKE_BINARY_DIR}/tests/host_blackbox/retail")
  set(_gen "${_work}/generated")
  set(_rom "${_work}/SCPH1001.BIN")
  set(_profile "${_work}/SCPH1001.toml")
  get_filename_component(_openbios_dir "${ZANDREL_OPENBIOS_ROM}" DIRECTORY)
  add_custom_command(OUTPUT "${_rom}" "${_profile}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${_work}"
    COMMAND "${Python3_EXECUTABLE}" "${_dir}/make_retail_standin.py"
            --rom "${ZANDREL_OPENBIOS_ROM}" --profile "${ZANDREL_OPENBIOS_PROFILE}"
            --tools "${ZANDREL_GUEST_TOOLS_DIR}" --out-rom "${_rom}" --out-profile "${_profile}"
            --out-dir "${_gen}" --id SCPH-1001 --stem SCPH1001 --crc 0x37157331
    DEPENDS openbios_rom "${ZANDREL_OPENBIOS_ROM}" "${ZANDREL_OPENBIOS_PROFILE}"
            "${_dir}/make_retail_standin.py" "${ZANDREL_GUEST_TOOLS_DIR}/force_crc32.py"
            "${ZANDREL_GUEST_TOOLS_DIR}/guest_io.py"
    COMMENT "Black-box tests: forging the SCPH-1001 stand-in ROM"
    VERBATIM)
  # zandrel-bios rewrites a file only when its bytes change, so the stamp carries the rule.
  set(_sources "${_gen}/SCPH1001_full.c" "${_gen}/SCPH1001_dispatch.c")
  set(_stamp "${_work}/retail_backend.stamp")
  add_custom_command(OUTPUT "${_stamp}"
    BYPRODUCTS ${_sources}
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${_gen}"
    COMMAND $<TARGET_FILE:zandrel-bios> --config "${_profile}" --out-dir "${_gen}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${_stamp}"
    DEPENDS zandrel-bios "${_rom}" "${_profile}" "${_openbios_dir}/seeds.json"
    COMMENT "Black-box tests: recompiling the SCPH-1001 stand-in"
    VERBATIM)
  add_custom_target(hb_retail_backend DEPENDS "${_stamp}")

  zandrel_add_bios_backends(psx_bios_backends_retailtest SCPH1001_SOURCES ${_sources}
                            DEPENDS hb_retail_backend)
  set(_depends demo_generated)
  if(TARGET guest_disc_demo_disc)
    list(APPEND _depends guest_disc_demo_disc)
  endif()
  zandrel_add_game_program(psx-runtime-retailtest OUTPUT_NAME Ferrowrath_Recompiled
                           DIR "${CMAKE_BINARY_DIR}/program_retailtest"
                           SOURCES ${ZANDREL_DEMO_GENERATED_SOURCES} DEPENDS ${_depends}
                           GAME_TOML "${ZANDREL_DEMO_GAME_TOML}"
                           BIOS_BACKENDS psx_bios_backends_retailtest)
  add_dependencies(host_blackbox_tests psx-runtime-retailtest)
  set(${out_defs} ZANDREL_RETAILTEST_PROGRAM="$<TARGET_FILE:psx-runtime-retailtest>"
      ZANDREL_RETAIL_STANDIN_ROM="${_rom}" PARENT_SCOPE)
endfunction()

# zandrel_host_blackbox_guest_program(<name> <source> <boot name> <out_var>): psx-runtime-<name>test,
# the game program built with the recompiled guest program hb_<name> (tests/host_blackbox/guest)
# booted from a disc of its own. Sets <out_var> to the program's path (empty when the fixture
# cannot be built).
function(zandrel_host_blackbox_guest_program name source boot_name out_var)
  cmake_parse_arguments(ARG "" "SOURCE_DIR;GAME_TOML_IN" "EXTRA_SOURCES;DISC_FILES;DISC_DEPENDS" ${ARGN})
  set(${out_var} "" PARENT_SCOPE)
  set(_dir "${CMAKE_SOURCE_DIR}/tests/host_blackbox/guest")
  set(_src_dir "${_dir}")
  if(ARG_SOURCE_DIR)
    set(_src_dir "${ARG_SOURCE_DIR}")
  endif()
  set(_toml_in "${_dir}/game.toml.in")
  if(ARG_GAME_TOML_IN)
    set(_toml_in "${ARG_GAME_TOML_IN}")
  endif()
  zandrel_add_guest_program(hb_${name} SOURCES "${_src_dir}/${source}" ${ARG_EXTRA_SOURCES})
  if(NOT (TARGET guest_hb_${name} AND TARGET zandrel-game AND TARGET openbios_rom AND ZANDREL_GENISOIMAGE))
    return()
  endif()
  set(_exe "${ZANDREL_GUEST_OUTPUT_DIR}/hb_${name}.exe")
  zandrel_add_guest_disc(hb_${name}_disc BOOT "${_exe}" BOOT_NAME ${boot_name} FILES ${ARG_DISC_FILES}
                         DEPENDS guest_hb_${name} ${ARG_DISC_DEPENDS})
  set(_cue "${ZANDREL_GUEST_OUTPUT_DIR}/hb_${name}_disc.cue")
  set(_work "${CMAKE_BINARY_DIR}/tests/host_blackbox/${name}")
  set(_gen "${_work}/generated")
  set(_seeds "${_dir}/seeds.txt")
  set(_title "${name} fixture")
  configure_file("${_toml_in}" "${_work}/game.toml" @ONLY)
  set(_stem "${_gen}/hb_${name}.exe")
  set(_sources "${_stem}_full_00.c" "${_stem}_dispatch.c")
  set(_stamp "${_work}/hb_${name}_generated.stamp")
  add_custom_command(OUTPUT "${_stamp}"
    BYPRODUCTS ${_sources} "${_stem}_decls.h" "${_stem}_full.ranges"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${_gen}"
    COMMAND "${Python3_EXECUTABLE}" "${CMAKE_SOURCE_DIR}/demo/run_recompiler.py"
            --game "$<TARGET_FILE:zandrel-game>" --config "${_work}/game.toml"
            --log "${_gen}/zandrel-game.log" --shard-prefix "${_stem}_full" --shards 1 ${_sources}
    COMMAND "${CMAKE_COMMAND}" -E touch "${_stamp}"
    DEPENDS zandrel-game guest_hb_${name} openbios_rom "${_exe}" "${_work}/game.toml" "${_seeds}"
    COMMENT "Black-box tests: recompiling the ${name} fixture"
    VERBATIM)
  add_custom_target(hb_${name}_generated DEPENDS "${_stamp}")
  zandrel_add_game_program(psx-runtime-${name}test OUTPUT_NAME Ferrowrath_Recompiled
                           DIR "${CMAKE_BINARY_DIR}/program_${name}test" SOURCES ${_sources}
                           DEPENDS hb_${name}_generated guest_disc_hb_${name}_disc
                           GAME_TOML "${_work}/game.toml")
  set(ZANDREL_HB_${name}_GAME_TOML "${_work}/game.toml" PARENT_SCOPE)
  add_dependencies(host_blackbox_tests psx-runtime-${name}test)
  set(${out_var} "$<TARGET_FILE:psx-runtime-${name}test>" PARENT_SCOPE)
endfunction()
