# Test discs for disc_tests, built by make_disc_fixtures.py with the guest disc kit and chdman.
# Without genisoimage nothing is built and the fixture tests skip (status.txt is then absent).
if(NOT TARGET disc_tests)
  return()
endif()
set(_disc_fx_dir "${CMAKE_BINARY_DIR}/tests/disc_fixtures")
target_compile_definitions(disc_tests PRIVATE ZANDREL_DISC_FIXTURES="${_disc_fx_dir}"
  ZANDREL_DISC_FIXTURES_EXPECTED=$<BOOL:${ZANDREL_GENISOIMAGE}>)
if(ZANDREL_GENISOIMAGE)
  set(_disc_fx_chdman "")
  if(ZANDREL_CHDMAN)
    set(_disc_fx_chdman "${ZANDREL_CHDMAN}")
  endif()
  add_custom_command(OUTPUT "${_disc_fx_dir}/status.txt"
    COMMAND "${Python3_EXECUTABLE}" "${CMAKE_CURRENT_SOURCE_DIR}/disc/make_disc_fixtures.py"
            --out-dir "${_disc_fx_dir}" --tools-dir "${ZANDREL_GUEST_TOOLS_DIR}"
            --genisoimage "${ZANDREL_GENISOIMAGE}" --chdman "${_disc_fx_chdman}"
    DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/disc/make_disc_fixtures.py"
            "${ZANDREL_GUEST_TOOLS_DIR}/make_disc.py" "${ZANDREL_GUEST_TOOLS_DIR}/cd_sector.py"
            "${ZANDREL_GUEST_TOOLS_DIR}/guest_io.py"
    COMMENT "Disc test fixtures"
    VERBATIM)
  add_custom_target(disc_fixtures DEPENDS "${_disc_fx_dir}/status.txt")
  add_dependencies(disc_tests disc_fixtures)
endif()
# Counts libchdr hunk reads, so the tests can see the one-hunk cache at work.
target_link_options(disc_tests PRIVATE "LINKER:--wrap=chd_read")
# zlib's crc32 is the independent reference for the whole-image checksums.
target_link_libraries(disc_tests PRIVATE ZLIB::ZLIB)
