# Black-box runs of the game program: the built program is started as a child process in a
# temporary folder. Besides psx-runtime the tests use psx-runtime-breaktest, the same main linked
# with a tiny recompiled guest that stops with a BREAK (its own disc and game.toml).
zandrel_add_test_suite(host_blackbox_tests host_blackbox)
# The boot and run rules with a table of their own (internal resolution, scale, exit trace) are
# checked on the host library directly.
if(TARGET host_blackbox_tests AND TARGET zandrel_host)
  target_link_libraries(host_blackbox_tests PRIVATE zandrel_host)
endif()

# Called by host/program.cmake once psx-runtime exists (at the end of the top-level directory).
function(zandrel_host_blackbox_programs)
  if(NOT TARGET host_blackbox_tests)
    return()
  endif()
  set(_defs ZANDREL_PROGRAM="$<TARGET_FILE:psx-runtime>")
  add_dependencies(host_blackbox_tests psx-runtime)

  set(_dir "${CMAKE_SOURCE_DIR}/tests/host_blackbox/guest")
  zandrel_add_guest_program(hb_break SOURCES "${_dir}/break_guest.c")
  if(TARGET guest_hb_break AND TARGET zandrel-game AND TARGET openbios_rom AND ZANDREL_GENISOIMAGE)
    set(_exe "${ZANDREL_GUEST_OUTPUT_DIR}/hb_break.exe")
    zandrel_add_guest_disc(hb_break_disc BOOT "${_exe}" BOOT_NAME BREAK.EXE DEPENDS guest_hb_break)
    set(_cue "${ZANDREL_GUEST_OUTPUT_DIR}/hb_break_disc.cue")
    set(_work "${CMAKE_BINARY_DIR}/tests/host_blackbox")
    set(_gen "${_work}/generated")
    set(_seeds "${_dir}/seeds.txt")
    configure_file("${_dir}/game.toml.in" "${_work}/game.toml" @ONLY)
    set(_stem "${_gen}/hb_break.exe")
    set(_sources "${_stem}_full_00.c" "${_stem}_dispatch.c")
    set(_stamp "${_work}/hb_break_generated.stamp")
    add_custom_command(OUTPUT "${_stamp}"
      BYPRODUCTS ${_sources} "${_stem}_decls.h" "${_stem}_full.ranges"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${_gen}"
      COMMAND "${Python3_EXECUTABLE}" "${CMAKE_SOURCE_DIR}/demo/run_recompiler.py"
              --game "$<TARGET_FILE:zandrel-game>" --config "${_work}/game.toml"
              --log "${_gen}/zandrel-game.log" --shard-prefix "${_stem}_full" --shards 1 ${_sources}
      COMMAND "${CMAKE_COMMAND}" -E touch "${_stamp}"
      DEPENDS zandrel-game guest_hb_break openbios_rom "${_exe}" "${_work}/game.toml" "${_seeds}"
      COMMENT "Black-box tests: recompiling the break fixture"
      VERBATIM)
    add_custom_target(hb_break_generated DEPENDS "${_stamp}")
    zandrel_add_game_program(psx-runtime-breaktest OUTPUT_NAME Ferrowrath_Recompiled
                             DIR "${CMAKE_BINARY_DIR}/program_breaktest" SOURCES ${_sources}
                             DEPENDS hb_break_generated guest_disc_hb_break_disc
                             GAME_TOML "${_work}/game.toml")
    list(APPEND _defs ZANDREL_BREAKTEST_PROGRAM="$<TARGET_FILE:psx-runtime-breaktest>")
    add_dependencies(host_blackbox_tests psx-runtime-breaktest)
  endif()
  target_compile_definitions(host_blackbox_tests PRIVATE ${_defs})
endfunction()
