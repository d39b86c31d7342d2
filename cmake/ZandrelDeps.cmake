# Locates the project's libraries: Debian packages on the system, and the ones the install script
# builds into the user's cache folder (SDL3, Dear ImGui, libchdr) when the system lacks them.

# The install script's prefixes live under the cache folder; search them before the system. Only
# prefixes that carry the script's stamp are complete (it writes the stamp last).
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(ZANDREL_DEPS_CACHE "$ENV{XDG_CACHE_HOME}/zandrel-deps")
else()
  set(ZANDREL_DEPS_CACHE "$ENV{HOME}/.cache/zandrel-deps")
endif()
file(GLOB _zandrel_dep_prefixes LIST_DIRECTORIES true "${ZANDREL_DEPS_CACHE}/*")
foreach(_prefix IN LISTS _zandrel_dep_prefixes)
  if(IS_DIRECTORY "${_prefix}" AND EXISTS "${_prefix}/.zandrel-stamp")
    list(PREPEND CMAKE_PREFIX_PATH "${_prefix}")
  endif()
endforeach()
# Installed programs keep finding the shared libraries of those prefixes.
if(NOT DEFINED CMAKE_INSTALL_RPATH_USE_LINK_PATH)
  set(CMAKE_INSTALL_RPATH_USE_LINK_PATH ON)
endif()

set(_zandrel_deps_hint "run scripts/install_deps.sh, which builds it into ${ZANDREL_DEPS_CACHE}")

find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(toml11 REQUIRED)
find_package(fmt REQUIRED)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # clang 14 mangles fmt 9's format-context alias differently from the gcc that built Debian's
  # libfmt, so its out-of-line vformat_to cannot be found at link time: use fmt from its headers.
  set_property(TARGET fmt::fmt APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)
endif()

find_package(SDL3 3.2 CONFIG QUIET)
if(NOT TARGET SDL3::SDL3)
  message(FATAL_ERROR "SDL3 (3.2 or later) not found: ${_zandrel_deps_hint}")
endif()

# Dear ImGui with its SDL3 and OpenGL 3 back ends: the script's CMake package, or a system copy
# that pkg-config describes with both back ends' headers beside its own.
find_package(imgui CONFIG QUIET)
if(NOT TARGET imgui::imgui)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(ZANDREL_IMGUI QUIET IMPORTED_TARGET imgui)
  endif()
  if(ZANDREL_IMGUI_FOUND AND EXISTS "${ZANDREL_IMGUI_INCLUDEDIR}/imgui_impl_sdl3.h"
     AND EXISTS "${ZANDREL_IMGUI_INCLUDEDIR}/imgui_impl_opengl3.h")
    add_library(imgui::imgui INTERFACE IMPORTED)
    target_link_libraries(imgui::imgui INTERFACE PkgConfig::ZANDREL_IMGUI SDL3::SDL3)
  else()
    message(FATAL_ERROR
      "Dear ImGui with its SDL3 and OpenGL 3 back ends not found: ${_zandrel_deps_hint}")
  endif()
endif()

# libchdr installs no CMake package: `libchdr::libchdr` is made here. Its headers are used as
# <libchdr/chd.h>; the folder itself stays off the include path, since names like cdrom.h in it
# would shadow the project's own.
if(NOT TARGET libchdr::libchdr)
  foreach(_var ZANDREL_LIBCHDR_LIBRARY ZANDREL_LIBCHDR_INCLUDE_DIR)
    # A prefix the script replaced leaves a stale cached path behind.
    if(${_var} AND NOT EXISTS "${${_var}}")
      unset(${_var} CACHE)
    endif()
  endforeach()
  find_path(ZANDREL_LIBCHDR_INCLUDE_DIR libchdr/chd.h)
  find_library(ZANDREL_LIBCHDR_LIBRARY NAMES chdr)
  if(NOT ZANDREL_LIBCHDR_INCLUDE_DIR OR NOT ZANDREL_LIBCHDR_LIBRARY)
    message(FATAL_ERROR "libchdr not found: ${_zandrel_deps_hint}")
  endif()
  add_library(libchdr::libchdr UNKNOWN IMPORTED)
  set_target_properties(libchdr::libchdr PROPERTIES
    IMPORTED_LOCATION "${ZANDREL_LIBCHDR_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${ZANDREL_LIBCHDR_INCLUDE_DIR}")
endif()
