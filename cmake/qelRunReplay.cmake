# qelRunReplay.cmake - what a test of qel_add_replay_test runs (cmake -P), with the settings
# file that qel_add_replay_test wrote (QEL_REPLAY_SETTINGS): the program replays the recording
# headless and saves a picture, which is compared with the golden one or, with
# QEL_UPDATE_GOLDEN=1, becomes it.
include("${QEL_REPLAY_SETTINGS}")

if(NOT EXISTS "${RECORDING}")
  message(FATAL_ERROR "replay test: the recording ${RECORDING} does not exist "
                      "(record one with QEL_RECORD=${RECORDING} ${PROGRAM})")
endif()
if("$ENV{QEL_UPDATE_GOLDEN}" STREQUAL "1")
  set(UPDATE 1)
endif()

# Headless, whatever the machine has: SDL's dummy drivers, and no display for programs that
# look for one.
set(ENV{SDL_VIDEODRIVER} dummy)
set(ENV{SDL_AUDIODRIVER} dummy)
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
unset(ENV{QEL_RECORD})
set(ENV{QEL_REPLAY} "${RECORDING}")
set(ENV{QEL_SHOT} "${FRAME}:${SHOT}")
file(REMOVE "${SHOT}" "${DIFF}")

execute_process(COMMAND "${PROGRAM}" ${ARGS} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "replay test: ${PROGRAM} ended with ${status} replaying ${RECORDING}")
endif()
if(NOT EXISTS "${SHOT}")
  if(FRAME STREQUAL "last")
    message(FATAL_ERROR "replay test: ${PROGRAM} presented no picture")
  endif()
  message(FATAL_ERROR "replay test: ${PROGRAM} presented no picture in frame ${FRAME}")
endif()

if(UPDATE)
  get_filename_component(folder "${GOLDEN}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  configure_file("${SHOT}" "${GOLDEN}" COPYONLY)
  message(STATUS "replay test: wrote the golden picture ${GOLDEN} (frame ${FRAME})")
  return()
endif()
if(NOT EXISTS "${GOLDEN}")
  message(FATAL_ERROR "replay test: no golden picture ${GOLDEN}; run the test with QEL_UPDATE_GOLDEN=1 "
                      "in the environment to write it from this replay")
endif()
execute_process(COMMAND "${IMGDIFF}" --tolerance ${TOLERANCE} --max-share ${MAX_DIFFERING}% --diff "${DIFF}"
                        "${GOLDEN}" "${SHOT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "replay test: the picture of frame ${FRAME} (${SHOT}) is not the golden one ${GOLDEN}; "
                      "the differences are in ${DIFF}")
endif()
