# Locates the project's libraries: Debian packages on the system, and the ones the install script
# builds into the user's cache folder (SDL3, Dear ImGui, libchdr) when the system lacks them.

# The install script's prefixes live under the cache folder; search them before the system.
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(ZANDREL_DEPS_CACHE "$ENV{XDG_CACHE_HOME}/zandrel-deps")
else()
  set(ZANDREL_DEPS_CACHE "$ENV{HOME}/.cache/zandrel-deps")
endif()
file(GLOB _zandrel_dep_prefixes LIST_DIRECTORIES true "${ZANDREL_DEPS_CACHE}/*")
foreach(_prefix IN LISTS _zandrel_dep_prefixes)
  if(IS_DIRECTORY "${_prefix}")
    list(PREPEND CMAKE_PREFIX_PATH "${_prefix}")
  endif()
endforeach()

find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(toml11 REQUIRED)
find_package(fmt REQUIRED)

find_package(SDL3 CONFIG QUIET)
find_package(imgui CONFIG QUIET)
find_package(libchdr CONFIG QUIET)
