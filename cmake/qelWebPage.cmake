# qelWebPage.cmake - a program as a web page, in a browser build (emcmake). Part of the
# installed package: find_package(qel) includes it; qel's own web/ uses the same function.
#
# qel_add_web_page(TARGET target [ASSETS dir] [PAGE template])
#   Links TARGET for the browser and writes TARGET.html beside its TARGET.js (and .wasm,
#   .data): the program runs in the page's canvas with a blocking main loop (-sASYNCIFY), a
#   heap that grows, and a file system. ASSETS: a folder whose files the page preloads, at
#   /NAME in the page's file system (NAME is the folder's own name) with the working folder
#   /, so that a program reading "NAME/file" relative to the folder that holds NAME finds
#   it in the page too. PAGE: a page template of your own instead of qel's (installed as
#   qel-page.html.in beside this file); configure_file fills in @QEL_PAGE_NAME@ (the
#   program's .js without the ending) and @QEL_PAGE_ARGS@ (its default arguments).
#   The page's address can give arguments and environment settings:
#   TARGET.html?arg=A&arg=B&env=QEL_SHOT=last:shot.png.
#   On the desktop (not under emscripten) the call does nothing, so one CMakeLists.txt
#   serves both builds.
#
#   qel's own pages also use [NAME name] [ARGS arg...] [FILES host@virtual...]
#   [DEPENDS target...] [NO_ASYNCIFY]: another page name, default arguments, single files
#   or folders preloaded at paths of their own, targets to build first, and no ASYNCIFY for
#   a program that drives its frames with emscripten_set_main_loop.

set(_QEL_WEB_PAGE_TEMPLATE "${CMAKE_CURRENT_LIST_DIR}/qel-page.html.in")

function(qel_add_web_page)
  cmake_parse_arguments(P "NO_ASYNCIFY" "TARGET;ASSETS;PAGE;NAME" "ARGS;FILES;DEPENDS" ${ARGN})
  if(P_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "qel_add_web_page: unknown arguments ${P_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT P_TARGET)
    message(FATAL_ERROR "qel_add_web_page needs TARGET")
  endif()
  if(NOT EMSCRIPTEN)
    return()
  endif()
  if(NOT P_NAME)
    get_target_property(P_NAME ${P_TARGET} OUTPUT_NAME)
    if(NOT P_NAME)
      set(P_NAME ${P_TARGET})
    endif()
  endif()
  set(template "${_QEL_WEB_PAGE_TEMPLATE}")
  if(P_PAGE)
    get_filename_component(template "${P_PAGE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  set(files ${P_FILES})
  if(P_ASSETS)
    get_filename_component(assets "${P_ASSETS}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(NOT IS_DIRECTORY "${assets}")
      message(FATAL_ERROR "qel_add_web_page(${P_TARGET}): ASSETS ${P_ASSETS} is not a folder")
    endif()
    get_filename_component(folder "${assets}" NAME)
    list(APPEND files "${assets}@/${folder}")
  endif()

  set(link -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1 -sFORCE_FILESYSTEM=1)
  if(NOT P_NO_ASYNCIFY AND (NOT DEFINED QEL_WEB_ASYNCIFY OR QEL_WEB_ASYNCIFY))
    list(APPEND link -sASYNCIFY)
  endif()
  foreach(entry ${files})
    list(APPEND link "SHELL:--preload-file ${entry}")
  endforeach()
  target_link_options(${P_TARGET} PRIVATE ${link})
  if(P_DEPENDS)
    add_dependencies(${P_TARGET} ${P_DEPENDS})
  endif()
  # Relink when a preloaded file changes (a folder's files: when the folder is listed again).
  set(deps "")
  foreach(entry ${files})
    string(REGEX REPLACE "@.*" "" host "${entry}")
    if(IS_DIRECTORY "${host}")
      file(GLOB_RECURSE inside CONFIGURE_DEPENDS "${host}/*")
      list(APPEND deps ${inside})
    else()
      list(APPEND deps "${host}")
    endif()
  endforeach()
  if(deps)
    set_property(TARGET ${P_TARGET} APPEND PROPERTY LINK_DEPENDS ${deps})
  endif()

  set(args "")
  foreach(a ${P_ARGS})
    string(APPEND args "\"${a}\", ")
  endforeach()
  string(REGEX REPLACE ", $" "" QEL_PAGE_ARGS "${args}")
  set(QEL_PAGE_NAME ${P_NAME})
  get_target_property(output ${P_TARGET} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT output)
    get_target_property(output ${P_TARGET} BINARY_DIR)
  endif()
  configure_file("${template}" "${output}/${P_NAME}.html" @ONLY)
endfunction()
