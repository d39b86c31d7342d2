# Build-time helper of the game program's folder, run with cmake -P after each link:
#   -DDIR=<program folder> -DSDL3_LIB=<file> -DCHDR_LIB=<file> -DBUILD_GAME_TOML=<file or "">
#   -DDEMO_GAME_TOML=<the demo's program-folder game.toml or "">
#   -DDEMO_GAME_FILES=<names of the files the demo's folder carries in game/, each followed by |>
#   -DSOURCE_TREE=<the source tree configured> -DBUILD_TREE=<the build tree> (both optional)
# It copies the shared libraries that no Debian runtime package provides (those outside the
# system folders, with their symbolic-link chain) into <DIR>/lib, where the program's run path
# ($ORIGIN/lib) finds them; it keeps game.toml in the folder only when it belongs to the game
# set just built: the build's own copy, or none (a copy of the demo's left by an earlier build
# of the demo is removed with the demo's files in game/; a file the user placed there is left
# alone and checked at start-up); and it marks the folder as the root that the relative paths of
# its game.toml resolve against (a .gitignore, one of the project-root markers of the
# configuration reader; it also keeps the build output out of git), so a copied folder finds
# what it carries.
foreach(_lib IN ITEMS "${SDL3_LIB}" "${CHDR_LIB}")
  if(_lib STREQUAL "" OR _lib MATCHES "^/(usr|lib|lib64)/")
    continue()
  endif()
  file(MAKE_DIRECTORY "${DIR}/lib")
  get_filename_component(_real "${_lib}" REALPATH)
  get_filename_component(_folder "${_real}" DIRECTORY)
  # Every name of the library in its folder (libX.so, libX.so.0, libX.so.0.1.2) that leads to it.
  get_filename_component(_name "${_real}" NAME)
  string(REGEX REPLACE "\\.so.*$" ".so" _base "${_name}")
  file(GLOB _names "${_folder}/${_base}*")
  foreach(_n IN LISTS _names)
    get_filename_component(_n_real "${_n}" REALPATH)
    if(_n_real STREQUAL _real)
      file(COPY "${_n}" DESTINATION "${DIR}/lib")
    endif()
  endforeach()
endforeach()

if(BUILD_GAME_TOML)
  file(COPY_FILE "${BUILD_GAME_TOML}" "${DIR}/game.toml" ONLY_IF_DIFFERENT)
elseif(DEMO_GAME_TOML AND EXISTS "${DIR}/game.toml" AND EXISTS "${DEMO_GAME_TOML}")
  file(SHA256 "${DIR}/game.toml" _have)
  file(SHA256 "${DEMO_GAME_TOML}" _demo)
  if(_have STREQUAL _demo)
    file(REMOVE "${DIR}/game.toml")
    string(REPLACE "|" ";" _demo_files "${DEMO_GAME_FILES}")
    foreach(_n IN LISTS _demo_files)
      if(NOT _n STREQUAL "")
        file(REMOVE "${DIR}/game/${_n}")
      endif()
    endforeach()
    file(GLOB _left "${DIR}/game/*")
    if(IS_DIRECTORY "${DIR}/game" AND NOT _left)
      file(REMOVE_RECURSE "${DIR}/game")
    endif()
    message(STATUS "Removed the demo's game.toml and files from ${DIR}: they do not belong to this game set")
  endif()
endif()

set(_marker "# The game program's folder, made by the build. This file keeps it out of git and marks\n"
            "# it as the folder that the relative paths of the game.toml beside it resolve against.\n*\n")
string(CONCAT _marker ${_marker})
set(_have_marker "")
if(EXISTS "${DIR}/.gitignore")
  file(READ "${DIR}/.gitignore" _have_marker)
endif()
if(NOT _have_marker STREQUAL _marker)
  file(WRITE "${DIR}/.gitignore" "${_marker}")
endif()

# The setup host of a program built outside its source tree finds the tree (and the build tree
# to rebuild) through this record beside the program.
if(SOURCE_TREE)
  set(_origin "source=${SOURCE_TREE}\nbuild=${BUILD_TREE}\n")
  set(_have_origin "")
  if(EXISTS "${DIR}/zandrel_build_origin.txt")
    file(READ "${DIR}/zandrel_build_origin.txt" _have_origin)
  endif()
  if(NOT _have_origin STREQUAL _origin)
    file(WRITE "${DIR}/zandrel_build_origin.txt" "${_origin}")
  endif()
endif()
