# Black-box tests of the debug server: a Python standard-library client against the built game
# program running the demo headless. Registered once the program target exists (it is defined at
# the end of the top-level directory).
function(zandrel_debug_server_tests)
  if(NOT TARGET psx-runtime OR NOT Python3_EXECUTABLE)
    return()
  endif()
  set(_extra)
  # While save states are still a stand-in, only the save request's refusal can be checked.
  if(EXISTS "${CMAKE_SOURCE_DIR}/runtime/seams/state.c")
    list(APPEND _extra --no-savestates)
  endif()
  if(TARGET psx-runtime-demoloop)
    list(APPEND _extra --loop-program "$<TARGET_FILE:psx-runtime-demoloop>")
  endif()
  add_test(NAME debug_server_blackbox
           COMMAND "${Python3_EXECUTABLE}" "${CMAKE_SOURCE_DIR}/tests/debug_server/debug_server_test.py"
                   --program "$<TARGET_FILE:psx-runtime>" ${_extra})
  set_tests_properties(debug_server_blackbox PROPERTIES TIMEOUT 600 ENVIRONMENT "ZANDREL_TEST=1")
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL zandrel_debug_server_tests)
