# The CD-ROM guest program: recompiled, run by its own runner with a disc built by the guest kit
# (DATA.BIN holds a byte pattern the program checks), once from the CUE/BIN and once from the CHD.
if(NOT COMMAND zandrel_add_recompiled_guest)
  return()
endif()
set(_cd_dir "${CMAKE_CURRENT_LIST_DIR}")
zandrel_add_recompiled_guest(cdrom_read SOURCES "${_cd_dir}/cdrom_guest_read.c"
                             RUNNER "${_cd_dir}/cdrom_guest_runner.c")
if(NOT TARGET codegen_run_cdrom_read)
  return()
endif()
set(_cd_data "${CMAKE_CURRENT_BINARY_DIR}/cdrom_guest/DATA.BIN")
add_custom_command(OUTPUT "${_cd_data}"
  COMMAND "${Python3_EXECUTABLE}" -c
          "import sys; open(sys.argv[1], 'wb').write(bytes((i * 7 + (i >> 8) * 3 + 1) & 0xFF for i in range(5 * 2048 + 777)))"
          "${_cd_data}"
  COMMENT "CD-ROM guest disc data"
  VERBATIM)
add_custom_target(cdrom_guest_data DEPENDS "${_cd_data}")
get_target_property(_cd_exe codegen_run_cdrom_read ZANDREL_GUEST_EXE)
zandrel_add_guest_disc(cdrom_guest_disc BOOT "${_cd_exe}" BOOT_NAME CDREAD.EXE FILES "${_cd_data}"
                       DEPENDS guest_cg_cdrom_read cdrom_guest_data CHD)
if(NOT TARGET guest_disc_cdrom_guest_disc)
  return()
endif()
add_dependencies(codegen_run_cdrom_read guest_disc_cdrom_guest_disc)
set(_cd_images "${ZANDREL_GUEST_OUTPUT_DIR}/cdrom_guest_disc.cue")
if(EXISTS "${ZANDREL_CHDMAN}")
  list(APPEND _cd_images "${ZANDREL_GUEST_OUTPUT_DIR}/cdrom_guest_disc.chd")
endif()
foreach(_img IN LISTS _cd_images)
  cmake_path(GET _img EXTENSION LAST_ONLY _ext)
  string(SUBSTRING "${_ext}" 1 -1 _ext)
  add_test(NAME devices_cdrom_guest_read_${_ext} COMMAND codegen_run_cdrom_read "${_cd_exe}" "${_img}")
  set_tests_properties(devices_cdrom_guest_read_${_ext} PROPERTIES
    PASS_REGULAR_EXPRESSION "PASS cdrom_file_bytes"
    FAIL_REGULAR_EXPRESSION "FAIL;harness:")
endforeach()
