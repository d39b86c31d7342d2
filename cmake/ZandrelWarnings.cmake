# Warning flags for the project's own code, and the sanitizer build that CI runs the unit tests with.

set(ZANDREL_WARNING_FLAGS -Wall -Wextra -Wno-unused-parameter)

if(ZANDREL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Applies the project's warnings to one of its own targets (not to third-party code).
function(zandrel_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:C,CXX>:${ZANDREL_WARNING_FLAGS}>)
endfunction()
