# The browser build (emscripten): what takes the place of the desktop's SDL 1.2 and OpenGL.
#
# Emscripten brings its own SDL 1.2 (a JavaScript implementation drawing into the page's
# canvas) and OpenGL ES 2 on WebGL, both linked into every program by default; the targets
# below give them the names the rest of the build uses. zlib, libpng and libjpeg-turbo are
# found as usual, in the prefix that scripts/web builds them into (CMAKE_FIND_ROOT_PATH).

# SDL's headers: <SDL.h> as on the desktop.
add_library(PkgConfig::SDL INTERFACE IMPORTED GLOBAL)
set_target_properties(PkgConfig::SDL PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${EMSCRIPTEN_SYSROOT}/include/SDL")

# WebGL: nothing to link, and no GLU (qel's presenter needs none in the browser).
add_library(OpenGL::GL INTERFACE IMPORTED GLOBAL)
add_library(OpenGL::GLU INTERFACE IMPORTED GLOBAL)

# Ogg Vorbis for the sound layer: the static libraries scripts/web builds, under the name
# pkg-config gives them on the desktop.
find_library(QEL_WEB_VORBISFILE vorbisfile REQUIRED)
find_library(QEL_WEB_VORBIS vorbis REQUIRED)
find_library(QEL_WEB_OGG ogg REQUIRED)
find_path(QEL_WEB_VORBIS_INCLUDE vorbis/vorbisfile.h REQUIRED)
add_library(PkgConfig::VORBISFILE INTERFACE IMPORTED GLOBAL)
set_target_properties(PkgConfig::VORBISFILE PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${QEL_WEB_VORBIS_INCLUDE}"
  INTERFACE_LINK_LIBRARIES "${QEL_WEB_VORBISFILE};${QEL_WEB_VORBIS};${QEL_WEB_OGG}")

# FreeType for the text layer: the static library scripts/web builds.
find_library(QEL_WEB_FREETYPE freetype REQUIRED)
find_path(QEL_WEB_FREETYPE_INCLUDE ft2build.h PATH_SUFFIXES freetype2 REQUIRED)
add_library(PkgConfig::FREETYPE INTERFACE IMPORTED GLOBAL)
set_target_properties(PkgConfig::FREETYPE PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${QEL_WEB_FREETYPE_INCLUDE}"
  INTERFACE_LINK_LIBRARIES "${QEL_WEB_FREETYPE}")

# No threads in the browser build (they would need a cross-origin-isolated page):
# qel::image::saveAsync saves before it returns there.
add_library(Threads::Threads INTERFACE IMPORTED GLOBAL)

# A blocking main loop (SDL_Delay, SDL_WaitEvent, a present that lets the page show the
# frame) needs ASYNCIFY: the program's stack is unwound to the browser and rewound. The
# option exists for clients that drive their frames with emscripten_set_main_loop instead
# (smaller and faster; see the README).
option(QEL_WEB_ASYNCIFY "Link the example programs with -sASYNCIFY (a blocking main loop)" ON)

# Node 20's fetch would try to load the .wasm of a program run under node over the network.
set(QEL_WEB_NODE_FLAGS --no-experimental-fetch)

# Console fonts are data on the building machine, outside emscripten's find root: look for
# the demo's one there (qel_make_font in tools/ then finds it already found).
find_file(QEL_CONSOLE_FONT_Lat15_Terminus16_psf_gz NAMES Lat15-Terminus16.psf.gz
  PATHS /usr/share/consolefonts /usr/local/share/consolefonts /usr/share/kbd/consolefonts
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH DOC "Console font for qel_demo_font")
