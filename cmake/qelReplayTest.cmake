# qelReplayTest.cmake - a program's replay test in one line, with qel-imgdiff (target
# qel::qel-imgdiff). Part of the installed package: find_package(qel) includes it; qel's own
# build includes the same file.
#
# qel_add_replay_test(NAME name TARGET target RECORDING file GOLDEN file [FRAME n]
#                     [TOLERANCE channel_difference] [MAX_DIFFERING percent] [ARGS args...])
#   Adds the CTest test NAME: it runs TARGET with ARGS headless (SDL's dummy video and audio
#   drivers, DISPLAY and WAYLAND_DISPLAY unset, in the calling folder's build folder), with
#   QEL_REPLAY=RECORDING and QEL_SHOT=FRAME:NAME-shot.png, and compares the picture with GOLDEN
#   through qel-imgdiff: it passes when at most MAX_DIFFERING percent of the pixels (default 0)
#   differ by more than TOLERANCE in R, G or B (default 0). FRAME (from 0, as
#   qel::input::frame() counts) defaults to "last", the last picture the program presents
#   before it ends; the replay's end brings a quit, so that the program's loop ends. Relative
#   RECORDING and GOLDEN paths are taken from the calling CMakeLists.txt's folder. A failed
#   comparison leaves NAME-shot.png and NAME-diff.png in the build folder.
#   With the CMake variable or the environment variable QEL_UPDATE_GOLDEN=1 the test writes
#   the picture to GOLDEN instead of comparing (ctest with QEL_UPDATE_GOLDEN=1 in its
#   environment, or cmake -DQEL_UPDATE_GOLDEN=1).
#   In a browser build (emcmake) there is nothing to run headless: no test is added.
#
# Make the recording with the program itself: QEL_RECORD=FILE ./program (see the README).

set(_QEL_REPLAY_RUNNER "${CMAKE_CURRENT_LIST_DIR}/qelRunReplay.cmake")

function(qel_add_replay_test)
  cmake_parse_arguments(R "" "NAME;TARGET;RECORDING;GOLDEN;FRAME;TOLERANCE;MAX_DIFFERING" "ARGS" ${ARGN})
  if(R_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "qel_add_replay_test: unknown arguments ${R_UNPARSED_ARGUMENTS}")
  endif()
  foreach(required NAME TARGET RECORDING GOLDEN)
    if(NOT R_${required})
      message(FATAL_ERROR "qel_add_replay_test needs NAME, TARGET, RECORDING and GOLDEN (${required} is missing)")
    endif()
  endforeach()
  if(EMSCRIPTEN)
    message(STATUS "qel_add_replay_test(${R_NAME}): a browser build runs no replay test headless; the desktop build does")
    return()
  endif()
  if(NOT TARGET ${R_TARGET})
    message(FATAL_ERROR "qel_add_replay_test(${R_NAME}): ${R_TARGET} is not a target")
  endif()
  if(NOT DEFINED R_FRAME)
    set(R_FRAME last)
  elseif(NOT R_FRAME MATCHES "^(0|[1-9][0-9]*|last)$")
    message(FATAL_ERROR "qel_add_replay_test(${R_NAME}): FRAME ${R_FRAME} is neither a number from 0 nor last")
  endif()
  if(NOT DEFINED R_TOLERANCE)
    set(R_TOLERANCE 0)
  elseif(NOT R_TOLERANCE MATCHES "^[0-9]+$" OR R_TOLERANCE GREATER 255)
    message(FATAL_ERROR "qel_add_replay_test(${R_NAME}): TOLERANCE ${R_TOLERANCE} is not 0 to 255")
  endif()
  if(NOT DEFINED R_MAX_DIFFERING)
    set(R_MAX_DIFFERING 0)
  elseif(NOT R_MAX_DIFFERING MATCHES "^[0-9]+(\\.[0-9]+)?$" OR R_MAX_DIFFERING GREATER 100)
    message(FATAL_ERROR "qel_add_replay_test(${R_NAME}): MAX_DIFFERING ${R_MAX_DIFFERING} is not a percentage 0 to 100")
  endif()
  get_filename_component(recording "${R_RECORDING}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(golden "${R_GOLDEN}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set(update 0)
  if(QEL_UPDATE_GOLDEN)
    set(update 1)
  endif()
  string(MAKE_C_IDENTIFIER "${R_NAME}" file_name)
  set(settings "${CMAKE_CURRENT_BINARY_DIR}/qel-replay-${file_name}.cmake")
  set(args "")
  foreach(arg ${R_ARGS})
    string(APPEND args " [==[${arg}]==]")
  endforeach()
  file(GENERATE OUTPUT "${settings}" CONTENT
"set(PROGRAM [==[$<TARGET_FILE:${R_TARGET}>]==])
set(ARGS${args})
set(RECORDING [==[${recording}]==])
set(GOLDEN [==[${golden}]==])
set(FRAME ${R_FRAME})
set(TOLERANCE ${R_TOLERANCE})
set(MAX_DIFFERING ${R_MAX_DIFFERING})
set(IMGDIFF [==[$<TARGET_FILE:qel::qel-imgdiff>]==])
set(SHOT [==[${CMAKE_CURRENT_BINARY_DIR}/${file_name}-shot.png]==])
set(DIFF [==[${CMAKE_CURRENT_BINARY_DIR}/${file_name}-diff.png]==])
set(UPDATE ${update})
")
  add_test(NAME ${R_NAME} COMMAND ${CMAKE_COMMAND} -DQEL_REPLAY_SETTINGS=${settings} -P "${_QEL_REPLAY_RUNNER}"
           WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  set_tests_properties(${R_NAME} PROPERTIES LABELS qel_replay)
endfunction()
