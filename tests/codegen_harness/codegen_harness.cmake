# Recompiled guest programs: a guest program is built with the cross compiler, recompiled at
# build time by zandrel-game (a small game.toml per program in the build tree), compiled against
# the runtime headers and linked with the machine core and the harness runner.
#   zandrel_add_recompiled_guest(<name> SOURCES <src>... [OPTIONS <guest flag>...] [INCLUDE_DIRS <dir>...]
#                                [SEED_SYMBOLS <symbol>...] [RUNNER <host main.c>] [COSIM_VARIANT]
#                                [EXACT_VARIANT] [NESTED_VARIANT] [SHARDS <count>])
# adds the guest program cg_<name> and the host program codegen_run_<name> (run it with the EXE
# path); the property ZANDREL_GUEST_EXE of codegen_run_<name> names the EXE, and
# ZANDREL_CODEGEN_DIR the folder of its generated C. EXACT_VARIANT adds codegen_run_<name>_exact,
# the same program recompiled in the exact cycle form (PSX_CODEGEN_CYCLE_FORM=exact), which must
# give the same guest results and cycle counts as the fast form the program ships. NESTED_VARIANT
# also recompiles the program in the nested call mode (PSX_CPS=0) into codegen_run_<name>_nested.
# SHARDS: the number of generated C shards the build lists (default 1) for a program whose code
# fills more than one; the shards a run does not need are empty.
include_guard(GLOBAL)

# Cache variables: the functions are called from every folder that includes this file.
set(ZANDREL_CODEGEN_HARNESS_DIR "${CMAKE_CURRENT_LIST_DIR}" CACHE INTERNAL "")
find_program(ZANDREL_MIPS_NM mipsel-linux-gnu-nm)
set(_profile "${CMAKE_CURRENT_LIST_DIR}/../guest/codegen/harness_bios.toml")
cmake_path(NORMAL_PATH _profile)
set(ZANDREL_CODEGEN_BIOS_PROFILE "${_profile}" CACHE INTERNAL "")

# _zandrel_recompile_guest(<name> <work folder> <form or ""> <out-var> <seed symbol>...): the rule
# that recompiles cg_<name> into <work>/generated (form: "exact" for the exact cycle form, "nested"
# for nested calls); sets <out-var> to its C sources, marked with the program's switches.
function(_zandrel_recompile_guest name work form out_var)
  set(exe "${ZANDREL_GUEST_OUTPUT_DIR}/cg_${name}.exe")
  set(gen "${work}/generated")
  file(MAKE_DIRECTORY "${gen}")
  file(CONFIGURE OUTPUT "${work}/game.toml" CONTENT
"[game]
name = \"cg_${name}\"
exe = \"${exe}\"

[recompiler]
seeds = \"${work}/seeds.txt\"
bios_config = \"${ZANDREL_CODEGEN_BIOS_PROFILE}\"
out_dir = \"${gen}\"
")
  string(JOIN "," seed_symbols ${ARGN})
  set(stem "${gen}/cg_${name}.exe")
  # The caller's shard count (zandrel_add_recompiled_guest's SHARDS).
  set(shards "")
  foreach(i RANGE 1 ${_zandrel_guest_shards})
    math(EXPR n "${i} - 1")
    if(n LESS 10)
      set(n "0${n}")
    endif()
    list(APPEND shards "${stem}_full_${n}.c")
  endforeach()
  set(outputs ${shards} "${stem}_dispatch.c" "${stem}_decls.h" "${stem}_full.ranges")
  set(env "")
  set(what "")
  if(form STREQUAL "nested")
    set(env "${CMAKE_COMMAND}" -E env PSX_CPS=0)
    set(what " with nested calls")
  elseif(form)
    set(env "${CMAKE_COMMAND}" -E env "PSX_CODEGEN_CYCLE_FORM=${form}")
    set(what " (${form} cycle form)")
  endif()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${env} "${Python3_EXECUTABLE}" "${ZANDREL_CODEGEN_HARNESS_DIR}/recompile.py" --game "$<TARGET_FILE:zandrel-game>"
            --workdir "${work}" --seeds "${work}/seeds.txt" --nm "${ZANDREL_MIPS_NM}"
            --elf "${ZANDREL_GUEST_OUTPUT_DIR}/cg_${name}.elf" --seed-symbols "${seed_symbols}"
            --shard-prefix "${stem}_full" --shards ${_zandrel_guest_shards} ${outputs}
    DEPENDS zandrel-game "${exe}" guest_cg_${name} "${ZANDREL_CODEGEN_HARNESS_DIR}/recompile.py"
            "${ZANDREL_CODEGEN_BIOS_PROFILE}"
    COMMENT "Recompiling guest cg_${name}${what}"
    VERBATIM)
  set(generated_c ${shards} "${stem}_dispatch.c")
  # The program's switches and options of generated C (cmake/ZandrelGeneratedCode.cmake).
  zandrel_generated_c_sources(${generated_c})
  set(${out_var} ${generated_c} PARENT_SCOPE)
endfunction()

function(zandrel_add_recompiled_guest name)
  cmake_parse_arguments(ARG "COSIM_VARIANT;EXACT_VARIANT;NESTED_VARIANT" "RUNNER;SHARDS" "SOURCES;OPTIONS;INCLUDE_DIRS;SEED_SYMBOLS" ${ARGN})
  set(_zandrel_guest_shards 1)
  if(ARG_SHARDS)
    set(_zandrel_guest_shards ${ARG_SHARDS})
  endif()
  if(NOT ARG_RUNNER)
    set(ARG_RUNNER "${ZANDREL_CODEGEN_HARNESS_DIR}/harness_runner.c")
  endif()
  zandrel_add_guest_program(cg_${name} SOURCES ${ARG_SOURCES} OPTIONS ${ARG_OPTIONS} INCLUDE_DIRS ${ARG_INCLUDE_DIRS})
  if(NOT TARGET guest_cg_${name} OR NOT TARGET psx_core)
    return()
  endif()
  set(exe "${ZANDREL_GUEST_OUTPUT_DIR}/cg_${name}.exe")
  set(work "${CMAKE_CURRENT_BINARY_DIR}/codegen/${name}")
  set(gen "${work}/generated")
  _zandrel_recompile_guest(${name} "${work}" "" generated_c ${ARG_SEED_SYMBOLS})
  set(gen "${work}/generated")
  set(harness "${ZANDREL_CODEGEN_HARNESS_DIR}/harness_runtime.c"
              "${ARG_RUNNER}")
  add_executable(codegen_run_${name} ${generated_c} ${harness})
  target_include_directories(codegen_run_${name} PRIVATE "${ZANDREL_CODEGEN_HARNESS_DIR}")
  target_link_libraries(codegen_run_${name} PRIVATE psx_machine)
  # The same program in the exact cycle form.
  if(ARG_EXACT_VARIANT)
    _zandrel_recompile_guest(${name} "${work}/exact" "exact" exact_c ${ARG_SEED_SYMBOLS})
    add_executable(codegen_run_${name}_exact ${exact_c} ${harness})
    target_include_directories(codegen_run_${name}_exact PRIVATE "${ZANDREL_CODEGEN_HARNESS_DIR}")
    target_link_libraries(codegen_run_${name}_exact PRIVATE psx_machine)
  endif()
  # The same program recompiled with nested calls (its own work folder).
  if(ARG_NESTED_VARIANT)
    _zandrel_recompile_guest(${name} "${work}_nested" "nested" nested_c ${ARG_SEED_SYMBOLS})
    add_executable(codegen_run_${name}_nested ${nested_c} ${harness})
    target_include_directories(codegen_run_${name}_nested PRIVATE "${ZANDREL_CODEGEN_HARNESS_DIR}")
    target_link_libraries(codegen_run_${name}_nested PRIVATE psx_machine)
  endif()
  set_target_properties(codegen_run_${name} PROPERTIES ZANDREL_GUEST_EXE "${exe}" ZANDREL_CODEGEN_DIR "${gen}"
                        ZANDREL_CODEGEN_RUNNER "${ARG_RUNNER}")
  # The same code with the co-simulation marks compiled in (one call per guest instruction).
  if(ARG_COSIM_VARIANT)
    add_executable(codegen_run_${name}_cosim ${generated_c} ${harness})
    target_compile_definitions(codegen_run_${name}_cosim PRIVATE PSX_COSIM)
    target_include_directories(codegen_run_${name}_cosim PRIVATE "${ZANDREL_CODEGEN_HARNESS_DIR}")
    target_link_libraries(codegen_run_${name}_cosim PRIVATE psx_machine)
  endif()
endfunction()

# zandrel_add_recompiled_guest_variant(<name> <compiler>): the program's generated C compiled by
# another C compiler (clang, tcc) into codegen_run_<name>_<compiler>, linked as the gcc build is.
# Does nothing when the compiler is not installed.
function(zandrel_add_recompiled_guest_variant name cc)
  if(NOT TARGET codegen_run_${name})
    return()
  endif()
  find_program(ZANDREL_CC_${cc} ${cc})
  if(NOT ZANDREL_CC_${cc})
    message(STATUS "Codegen harness: ${cc} not found, the ${cc} build of cg_${name} is skipped")
    return()
  endif()
  get_target_property(gen codegen_run_${name} ZANDREL_CODEGEN_DIR)
  # The runtime headers the generated C includes: a change to one rebuilds these objects too.
  file(GLOB_RECURSE runtime_headers CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/runtime/core/*.h")
  file(GLOB seam_headers CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/runtime/seams/*.h")
  list(APPEND runtime_headers ${seam_headers})
  set(core_includes "")
  foreach(dir IN LISTS PSX_CORE_INCLUDE_DIRS)
    list(APPEND core_includes -I "${dir}")
  endforeach()
  set(objects "")
  foreach(part full_00 dispatch)
    set(src "${gen}/cg_${name}.exe_${part}.c")
    set(obj "${gen}/cg_${name}.exe_${part}.${cc}.o")
    add_custom_command(OUTPUT "${obj}"
      COMMAND "${ZANDREL_CC_${cc}}" ${ZANDREL_GENERATED_C_FLAGS} ${core_includes}
              -I "${CMAKE_SOURCE_DIR}/runtime/seams" -c "${src}" -o "${obj}"
      DEPENDS "${src}" ${runtime_headers}
      COMMENT "Compiling generated cg_${name} ${part} with ${cc}"
      VERBATIM)
    list(APPEND objects "${obj}")
  endforeach()
  set_source_files_properties(${objects} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
  get_target_property(runner codegen_run_${name} ZANDREL_CODEGEN_RUNNER)
  add_executable(codegen_run_${name}_${cc} ${objects} "${ZANDREL_CODEGEN_HARNESS_DIR}/harness_runtime.c"
                 "${runner}")
  target_include_directories(codegen_run_${name}_${cc} PRIVATE "${ZANDREL_CODEGEN_HARNESS_DIR}")
  target_link_libraries(codegen_run_${name}_${cc} PRIVATE psx_machine)
  get_target_property(exe codegen_run_${name} ZANDREL_GUEST_EXE)
  set_target_properties(codegen_run_${name}_${cc} PROPERTIES ZANDREL_GUEST_EXE "${exe}")
endfunction()

# zandrel_runtime_link_items(<out-var> <target>): the files and flags that link <target> and
# everything it links, for programs linked outside CMake (test-time compiles of emitted C).
function(zandrel_runtime_link_items out target)
  set(items "")
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue t)
    # A link item added from another directory comes wrapped in "::@(<directory>)" ... "::@"
    # markers; the markers themselves are no library.
    if(t IN_LIST seen OR t MATCHES "^::@")
      continue()
    endif()
    list(APPEND seen ${t})
    if(TARGET ${t})
      get_target_property(type ${t} TYPE)
      get_target_property(imported ${t} IMPORTED)
      if(t STREQUAL "Threads::Threads")
        list(APPEND items "-pthread")
        continue()
      endif()
      if(NOT imported AND (type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "SHARED_LIBRARY"))
        list(APPEND items "$<TARGET_LINKER_FILE:${t}>")
      elseif(imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
        list(APPEND items "$<TARGET_LINKER_FILE:${t}>")
      endif()
      get_target_property(deps ${t} INTERFACE_LINK_LIBRARIES)
      if(deps)
        list(APPEND queue ${deps})
      endif()
    elseif(t MATCHES "^-" OR IS_ABSOLUTE "${t}")
      list(APPEND items "${t}")
    elseif(NOT t MATCHES "^\\$<")
      list(APPEND items "-l${t}")
    endif()
  endwhile()
  # Archives that call back into each other resolve in one group.
  set(${out} "-Wl,--start-group;${items};-Wl,--end-group" PARENT_SCOPE)
endfunction()
