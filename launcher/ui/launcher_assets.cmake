# The launcher's fonts and pictures, made at build time into <build>/assets (never committed):
# Lato Regular from fonts-lato as LatoLatin-Regular.ttf, a Japanese subset of fonts-noto-cjk made
# with pyftsubset as NotoSansJP-Subset.ttf, fonts-noto-core's NotoSansSymbols2-Regular.ttf, and
# the pictures under img/ drawn by tools/assets/make_launcher_images.py (Pillow). What cannot be
# made here is left out with a status line: the launcher starts without any of them.
set(ZANDREL_LAUNCHER_ASSETS_DIR "${CMAKE_BINARY_DIR}/assets" CACHE INTERNAL "launcher fonts and pictures")
set(_outputs "")
set(_commands "")

# A Python that has Pillow (the pyenv shim of a developer machine may lack Debian's modules).
set(_pil_python "")
foreach(_py IN ITEMS "${Python3_EXECUTABLE}" /usr/bin/python3)
  if(_py AND NOT _pil_python)
    execute_process(COMMAND "${_py}" -c "import PIL" RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_QUIET)
    if(_rc EQUAL 0)
      set(_pil_python "${_py}")
    endif()
  endif()
endforeach()
if(_pil_python)
  set(_img_stamp "${ZANDREL_LAUNCHER_ASSETS_DIR}/img/boxart.tga")
  add_custom_command(OUTPUT "${_img_stamp}"
    COMMAND "${_pil_python}" "${CMAKE_SOURCE_DIR}/tools/assets/make_launcher_images.py" "${ZANDREL_LAUNCHER_ASSETS_DIR}/img"
    DEPENDS "${CMAKE_SOURCE_DIR}/tools/assets/make_launcher_images.py"
    COMMENT "Drawing the launcher's pictures"
    VERBATIM)
  list(APPEND _outputs "${_img_stamp}")
else()
  message(STATUS "Launcher: no Python with Pillow (python3-pil), the launcher's pictures are not drawn")
endif()

set(_fonts "${ZANDREL_LAUNCHER_ASSETS_DIR}/fonts")
find_file(ZANDREL_FONT_LATO Lato-Regular.ttf PATHS /usr/share/fonts/truetype/lato NO_DEFAULT_PATH)
find_file(ZANDREL_FONT_SYMBOLS2 NotoSansSymbols2-Regular.ttf PATHS /usr/share/fonts/truetype/noto NO_DEFAULT_PATH)
find_file(ZANDREL_FONT_CJK NotoSansCJK-Regular.ttc PATHS /usr/share/fonts/opentype/noto NO_DEFAULT_PATH)
find_program(ZANDREL_PYFTSUBSET pyftsubset)
foreach(_pair IN ITEMS "ZANDREL_FONT_LATO|LatoLatin-Regular.ttf" "ZANDREL_FONT_SYMBOLS2|NotoSansSymbols2-Regular.ttf")
  string(REPLACE "|" ";" _pair "${_pair}")
  list(GET _pair 0 _var)
  list(GET _pair 1 _name)
  if(${_var})
    add_custom_command(OUTPUT "${_fonts}/${_name}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${_fonts}"
      COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${${_var}}" "${_fonts}/${_name}"
      DEPENDS "${${_var}}" VERBATIM)
    list(APPEND _outputs "${_fonts}/${_name}")
  else()
    message(STATUS "Launcher: ${_name} has no source font here, the launcher goes without it")
  endif()
endforeach()
if(ZANDREL_FONT_CJK AND ZANDREL_PYFTSUBSET)
  # Kana, CJK punctuation, full-width forms and the first row of common ideographs: enough for
  # Japanese labels, small enough to load at every start.
  add_custom_command(OUTPUT "${_fonts}/NotoSansJP-Subset.ttf"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${_fonts}"
    COMMAND "${ZANDREL_PYFTSUBSET}" "${ZANDREL_FONT_CJK}" --font-number=0
            "--unicodes=U+3000-30FF,U+31F0-31FF,U+FF00-FFEF,U+4E00-4E9F"
            "--output-file=${_fonts}/NotoSansJP-Subset.ttf"
    DEPENDS "${ZANDREL_FONT_CJK}"
    COMMENT "Subsetting the launcher's Japanese font"
    VERBATIM)
  list(APPEND _outputs "${_fonts}/NotoSansJP-Subset.ttf")
else()
  message(STATUS "Launcher: fonts-noto-cjk or pyftsubset missing, no Japanese font for the launcher")
endif()
add_custom_target(launcher_assets DEPENDS ${_outputs})
