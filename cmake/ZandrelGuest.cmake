# Guest programs (MIPS R3000A, PS-X EXE) built with the Debian cross compiler, and synthetic discs.
#   zandrel_add_guest_program(<name> SOURCES a.c b.S ...)  -> ${CMAKE_BINARY_DIR}/guest/<name>.exe
#   zandrel_add_guest_disc(<name> BOOT <exe> ...)          -> ${CMAKE_BINARY_DIR}/guest/<name>.cue/.bin/.chd
# Both do nothing when the cross compiler (or genisoimage) is missing; configuration says so once.
find_program(ZANDREL_MIPS_CC mipsel-linux-gnu-gcc)
find_program(ZANDREL_GENISOIMAGE genisoimage)
find_program(ZANDREL_CHDMAN chdman)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(ZANDREL_GUEST_TOOLS_DIR "${CMAKE_CURRENT_LIST_DIR}/../tools/guest")
cmake_path(NORMAL_PATH ZANDREL_GUEST_TOOLS_DIR)
set(ZANDREL_GUEST_OUTPUT_DIR "${CMAKE_BINARY_DIR}/guest")

# R3000A (MIPS I), no FPU, no PIC or GOT, no small-data gp addressing; jump tables stay off until
# the recompiler serves their targets. Debian's cross libgcc is MIPS32r2 and is never linked.
set(ZANDREL_GUEST_CFLAGS
  -march=r3000 -mno-abicalls -fno-pic -G0 -msoft-float -ffreestanding -nostdlib -static -no-pie
  -fno-jump-tables -fno-strict-aliasing -fno-tree-loop-distribute-patterns -O2 -g -Wall -Wextra)
set(ZANDREL_GUEST_RUNTIME_SOURCES
  "${ZANDREL_GUEST_TOOLS_DIR}/crt0.S"
  "${ZANDREL_GUEST_TOOLS_DIR}/libguest/guest_console.c"
  "${ZANDREL_GUEST_TOOLS_DIR}/libguest/guest_string.c"
  "${ZANDREL_GUEST_TOOLS_DIR}/libguest/guest_int64.c")
set(ZANDREL_GUEST_LINKER_SCRIPT "${ZANDREL_GUEST_TOOLS_DIR}/guest.ld")

if(ZANDREL_BUILD_GUEST AND ZANDREL_MIPS_CC)
  set(ZANDREL_GUEST_AVAILABLE ON)
else()
  set(ZANDREL_GUEST_AVAILABLE OFF)
  if(NOT ZANDREL_BUILD_GUEST)
    message(STATUS "Guest programs: off (ZANDREL_BUILD_GUEST=OFF)")
  else()
    message(STATUS "Guest programs: mipsel-linux-gnu-gcc not found, guest programs and discs are not built")
  endif()
endif()
# Tests read this to tell "no cross compiler" (skip) from "the guest build lost its output" (fail).
if(ZANDREL_GUEST_AVAILABLE)
  file(CONFIGURE OUTPUT "${ZANDREL_GUEST_OUTPUT_DIR}/toolchain.txt" CONTENT "available\n")
else()
  file(CONFIGURE OUTPUT "${ZANDREL_GUEST_OUTPUT_DIR}/toolchain.txt" CONTENT "absent\n")
endif()

# zandrel_add_guest_program(<name> SOURCES <src>... [INCLUDE_DIRS <dir>...] [DEFINES <def>...]
#                           [OPTIONS <flag>...] [STACK <address>] [NO_RUNTIME])
# Compiles and links the sources with crt0 and the guest support library (unless NO_RUNTIME,
# where the sources provide _start and everything else) into <name>.elf, packs <name>.exe, and
# adds the target guest_<name> (built by default) whose property ZANDREL_GUEST_EXE is the EXE.
function(zandrel_add_guest_program name)
  cmake_parse_arguments(ARG "NO_RUNTIME" "STACK" "SOURCES;INCLUDE_DIRS;DEFINES;OPTIONS" ${ARGN})
  if(NOT ZANDREL_GUEST_AVAILABLE)
    return()
  endif()
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "zandrel_add_guest_program(${name}): no SOURCES")
  endif()
  set(obj_dir "${CMAKE_CURRENT_BINARY_DIR}/guest_obj/${name}")
  set(flags ${ZANDREL_GUEST_CFLAGS} ${ARG_OPTIONS} "-I${ZANDREL_GUEST_TOOLS_DIR}/libguest")
  foreach(dir IN LISTS ARG_INCLUDE_DIRS)
    cmake_path(ABSOLUTE_PATH dir BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND flags "-I${dir}")
  endforeach()
  foreach(def IN LISTS ARG_DEFINES)
    list(APPEND flags "-D${def}")
  endforeach()

  set(sources ${ARG_SOURCES})
  if(NOT ARG_NO_RUNTIME)
    list(PREPEND sources ${ZANDREL_GUEST_RUNTIME_SOURCES})
  endif()
  set(objects "")
  set(index 0)
  foreach(src IN LISTS sources)
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
    cmake_path(GET src FILENAME file)
    # The index keeps objects of same-named sources from different folders apart.
    set(obj "${obj_dir}/${index}_${file}.o")
    math(EXPR index "${index} + 1")
    add_custom_command(OUTPUT "${obj}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${obj_dir}"
      COMMAND "${ZANDREL_MIPS_CC}" ${flags} -MD -MF "${obj}.d" -c "${src}" -o "${obj}"
      DEPENDS "${src}"
      DEPFILE "${obj}.d"
      COMMENT "Guest ${name}: compiling ${file}"
      VERBATIM)
    list(APPEND objects "${obj}")
  endforeach()

  set(elf "${ZANDREL_GUEST_OUTPUT_DIR}/${name}.elf")
  set(exe "${ZANDREL_GUEST_OUTPUT_DIR}/${name}.exe")
  add_custom_command(OUTPUT "${elf}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${ZANDREL_GUEST_OUTPUT_DIR}"
    COMMAND "${ZANDREL_MIPS_CC}" ${flags} -T "${ZANDREL_GUEST_LINKER_SCRIPT}" -Wl,--build-id=none
            "-Wl,-Map,${ZANDREL_GUEST_OUTPUT_DIR}/${name}.map" ${objects} -o "${elf}"
    DEPENDS ${objects} "${ZANDREL_GUEST_LINKER_SCRIPT}"
    COMMENT "Guest ${name}: linking ${name}.elf"
    VERBATIM)
  set(pack_args "")
  if(ARG_STACK)
    set(pack_args --stack "${ARG_STACK}")
  endif()
  add_custom_command(OUTPUT "${exe}"
    COMMAND "${Python3_EXECUTABLE}" "${ZANDREL_GUEST_TOOLS_DIR}/elf2psexe.py" "${elf}" "${exe}" ${pack_args}
    DEPENDS "${elf}" "${ZANDREL_GUEST_TOOLS_DIR}/elf2psexe.py" "${ZANDREL_GUEST_TOOLS_DIR}/guest_io.py"
    COMMENT "Guest ${name}: packing ${name}.exe"
    VERBATIM)
  add_custom_target(guest_${name} ALL DEPENDS "${exe}")
  set_target_properties(guest_${name} PROPERTIES ZANDREL_GUEST_EXE "${exe}" ZANDREL_GUEST_ELF "${elf}")
endfunction()

# zandrel_add_guest_disc(<name> BOOT <exe> [BOOT_NAME <ISO name>] [FILES <file>...]
#                        [DEPENDS <target>...] [VOLUME_ID <id>] [CHD])
# Builds <name>.bin and <name>.cue (raw mode-2 form-1 sectors) holding SYSTEM.CNF, the boot EXE
# and the files, plus <name>.chd with CHD. Adds the target guest_disc_<name>.
function(zandrel_add_guest_disc name)
  cmake_parse_arguments(ARG "CHD" "BOOT;BOOT_NAME;VOLUME_ID" "FILES;DEPENDS" ${ARGN})
  if(NOT ZANDREL_GUEST_AVAILABLE)
    return()
  endif()
  if(NOT ZANDREL_GENISOIMAGE)
    message(STATUS "Guest disc ${name}: genisoimage not found, disc not built")
    return()
  endif()
  if(ARG_CHD AND NOT ZANDREL_CHDMAN)
    message(STATUS "Guest disc ${name}: chdman not found, building the CUE/BIN only")
    set(ARG_CHD OFF)
  endif()
  set(base "${ZANDREL_GUEST_OUTPUT_DIR}/${name}")
  set(args --out-dir "${ZANDREL_GUEST_OUTPUT_DIR}" --name "${name}" --boot "${ARG_BOOT}"
           --genisoimage "${ZANDREL_GENISOIMAGE}")
  if(ARG_BOOT_NAME)
    list(APPEND args --boot-name "${ARG_BOOT_NAME}")
  endif()
  if(ARG_VOLUME_ID)
    list(APPEND args --volume-id "${ARG_VOLUME_ID}")
  endif()
  foreach(f IN LISTS ARG_FILES)
    list(APPEND args --file "${f}")
  endforeach()
  set(outputs "${base}.bin" "${base}.cue")
  if(ARG_CHD)
    list(APPEND args --chd --chdman "${ZANDREL_CHDMAN}")
    list(APPEND outputs "${base}.chd")
  endif()
  add_custom_command(OUTPUT ${outputs}
    COMMAND "${Python3_EXECUTABLE}" "${ZANDREL_GUEST_TOOLS_DIR}/make_disc.py" ${args}
    DEPENDS "${ARG_BOOT}" ${ARG_FILES} ${ARG_DEPENDS} "${ZANDREL_GUEST_TOOLS_DIR}/make_disc.py"
            "${ZANDREL_GUEST_TOOLS_DIR}/cd_sector.py" "${ZANDREL_GUEST_TOOLS_DIR}/guest_io.py"
    COMMENT "Guest disc ${name}"
    VERBATIM)
  add_custom_target(guest_disc_${name} ALL DEPENDS ${outputs})
  if(ARG_DEPENDS)
    add_dependencies(guest_disc_${name} ${ARG_DEPENDS})
  endif()
endfunction()
