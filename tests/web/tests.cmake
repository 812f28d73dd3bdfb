# The browser tests, part of the desktop build's test suite: each runs qel's web pages (as
# scripts/web builds them) in headless Chromium and compares what they do with what the
# desktop build does. Without a web build they are left out; under QEL_STRICT_TESTS (CI)
# that is an error.

set(QEL_WEB_DIR "${PROJECT_SOURCE_DIR}/build-web" CACHE PATH "scripts/web's build folder, whose pages the browser tests run")

# probe as the desktop builds it: what the browser's output is compared with.
add_executable(qel_web_probe_native ${CMAKE_CURRENT_LIST_DIR}/probe.cpp)
set_target_properties(qel_web_probe_native PROPERTIES OUTPUT_NAME probe RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/web)
target_link_libraries(qel_web_probe_native PRIVATE qel::qel qel_warnings)

find_program(QEL_NODE node DOC "Node.js, which runs the browser tests' driver")
set(web_pages "${QEL_WEB_DIR}/qel/examples")
set(web_modules "${QEL_WEB_DIR}/node/node_modules")
if(QEL_SANITIZE OR CMAKE_CROSSCOMPILING_EMULATOR)
  # The memory checks' builds (sanitizers, valgrind) leave the browser to the plain one.
elseif(QEL_NODE AND EXISTS "${web_pages}/demo.js" AND EXISTS "${web_modules}/puppeteer-core/package.json")
  set(web_env
    "QEL_WEB_PAGES=${web_pages}" "NODE_PATH=${web_modules}" "QEL_NODE=${QEL_NODE}"
    "QEL_BROWSER_TEST=${CMAKE_CURRENT_LIST_DIR}/browser-test.js"
    "QEL_DEMO=$<TARGET_FILE:qel_example_demo>" "QEL_INPUT=$<TARGET_FILE:qel_example_input>"
    "QEL_PAINT=$<TARGET_FILE:qel_example_paint>"
    "QEL_TEXT=$<TARGET_FILE:qel_example_text>"
    "QEL_SPRITES=$<TARGET_FILE:qel_example_sprites>"
    "QEL_PROBE=$<TARGET_FILE:qel_web_probe_native>" "QEL_IMGDIFF=$<TARGET_FILE:qel-imgdiff>"
    "QEL_TESTDATA=${QEL_TESTDATA}" "SDL_VIDEODRIVER=dummy")
  set(web_dir "${PROJECT_BINARY_DIR}/web")
  file(MAKE_DIRECTORY "${web_dir}")

  # First bring the pages and the browser build's package up to date with the sources
  # (quick when they are).
  add_test(NAME web.pages_up_to_date COMMAND sh -c "\"$0\" --build \"$1/qel\" && \"$0\" --install \"$1/qel\" --prefix \"$1/prefix\" >/dev/null"
                                              ${CMAKE_COMMAND} "${QEL_WEB_DIR}")
  set_tests_properties(web.pages_up_to_date PROPERTIES LABELS web TIMEOUT 600 FIXTURES_SETUP web_pages
    ENVIRONMENT "NODE_PATH=/usr/share/nodejs")

  set(cases demo_canvas text_canvas sprites_canvas input_records input_scripted pads_by_name paint_page sound_page
            periodic_timer gl_canvas_as_2d view_gl_as_2d main_loop_as_blocking_loop)
  if(EXISTS "${QEL_TESTDATA}/pngsuite")
    list(APPEND cases image_hashes)
  endif()
  # A game of its own (tests/install/game) through both installed packages: built natively
  # and with emcmake (scripts/web installs the browser build into build-web/prefix), its
  # desktop recording replayed on the page to the desktop's picture and back.
  add_test(NAME web.client_project_replay
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/run.sh ${PROJECT_BINARY_DIR}
                   ${PROJECT_SOURCE_DIR}/tests/install/client ${PROJECT_SOURCE_DIR}/tests/install/game)
  set_tests_properties(web.client_project_replay PROPERTIES LABELS web TIMEOUT 300 FIXTURES_REQUIRED web_pages
    ENVIRONMENT "${web_env};QEL_WEB_PREFIX=${QEL_WEB_DIR}/prefix;QEL_ALT_SDL_DIR=${QEL_ALT_SDL_DIR}"
    ENVIRONMENT_MODIFICATION "DISPLAY=unset:;WAYLAND_DISPLAY=unset:")

  foreach(case ${cases})
    add_test(NAME web.${case} COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/test.sh ${case} WORKING_DIRECTORY "${web_dir}")
    set_tests_properties(web.${case} PROPERTIES LABELS web TIMEOUT 300 FIXTURES_REQUIRED web_pages
      ENVIRONMENT "${web_env}"
      ENVIRONMENT_MODIFICATION "DISPLAY=unset:;WAYLAND_DISPLAY=unset:")
  endforeach()
  # The page's audio plays in real time: on a machine busy with other tests its turns come
  # late and the output has gaps, so the sound check runs alone.
  set_tests_properties(web.sound_page PROPERTIES RUN_SERIAL TRUE)
elseif(QEL_STRICT_TESTS)
  message(FATAL_ERROR "QEL_STRICT_TESTS: no web build in ${QEL_WEB_DIR} (or no node), which the browser tests "
                      "run: scripts/web makes it")
else()
  message(STATUS "No web build in ${QEL_WEB_DIR}: the browser tests are left out (scripts/web makes it)")
endif()
