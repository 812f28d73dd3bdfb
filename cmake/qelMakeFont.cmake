# qelMakeFont.cmake - qel fonts made at build time with qel-mkfont (target qel::qel-mkfont).
# Part of the installed package: find_package(qel) includes it. In qel's own build the
# target is the freshly built tool, in a client the installed one.

# The folders, under every system prefix, where systems keep console fonts (Debian:
# share/consolefonts from console-setup-linux; share/kbd/consolefonts from kbd elsewhere).
function(qel_console_font_dirs out)
  set(dirs "")
  foreach(prefix ${CMAKE_SYSTEM_PREFIX_PATH})
    string(REGEX REPLACE "/$" "" prefix "${prefix}")
    list(APPEND dirs ${prefix}/share/consolefonts ${prefix}/share/kbd/consolefonts ${prefix}/lib/kbd/consolefonts)
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  set(${out} "${dirs}" PARENT_SCOPE)
endfunction()

# qel_make_font(TARGET name FONT font OUTPUT file [INK 0xRRGGBB] [RESULT var])
#   Makes the qel font OUTPUT from FONT with qel-mkfont at build time. FONT is a path, or
#   the file name of a console font looked up in the system's console font folders.
#   TARGET is always made (it does nothing when the font is missing), so others can depend
#   on it unconditionally; RESULT is set to TRUE when the font will be made, else to FALSE
#   after a message naming the package that brings the font.
function(qel_make_font)
  cmake_parse_arguments(F "" "TARGET;FONT;OUTPUT;INK;RESULT" "" ${ARGN})
  if(NOT F_TARGET OR NOT F_FONT OR NOT F_OUTPUT)
    message(FATAL_ERROR "qel_make_font needs TARGET, FONT and OUTPUT")
  endif()
  if(IS_ABSOLUTE "${F_FONT}")
    set(source "${F_FONT}")
  else()
    qel_console_font_dirs(dirs)
    string(MAKE_C_IDENTIFIER "QEL_CONSOLE_FONT_${F_FONT}" var)
    find_file(${var} NAMES "${F_FONT}" PATHS ${dirs} NO_DEFAULT_PATH DOC "Console font for ${F_TARGET}")
    set(source "${${var}}")
  endif()
  set(ink "")
  if(F_INK)
    set(ink --ink ${F_INK})
  endif()
  # A qel-mkfont built in a cross build (the browser build's runs under node) needs the
  # build's emulator, and so does the browser package's installed one in an emcmake client;
  # another installed one runs as it is.
  set(run "")
  get_target_property(imported qel::qel-mkfont IMPORTED)
  if(CMAKE_CROSSCOMPILING_EMULATOR AND (NOT imported OR EMSCRIPTEN))
    set(run ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  if(source AND EXISTS "${source}")
    add_custom_command(OUTPUT "${F_OUTPUT}"
      COMMAND ${run} $<TARGET_FILE:qel::qel-mkfont> ${ink} "${source}" "${F_OUTPUT}"
      DEPENDS qel::qel-mkfont "${source}"
      COMMENT "Making the qel font ${F_OUTPUT} from ${source}" VERBATIM)
    add_custom_target(${F_TARGET} ALL DEPENDS "${F_OUTPUT}")
    set(made TRUE)
  else()
    message(STATUS "${F_TARGET}: console font ${F_FONT} not found (Debian: apt-get install console-setup-linux); "
                   "${F_OUTPUT} will not be made")
    add_custom_target(${F_TARGET})
    set(made FALSE)
  endif()
  if(F_RESULT)
    set(${F_RESULT} ${made} PARENT_SCOPE)
  endif()
endfunction()
