#!/usr/bin/env bash
# One browser test (tests/web/tests.cmake sets the environment): the browser build's pages in
# headless Chromium, compared with the desktop build.
#   test.sh demo_canvas | text_canvas | sprites_canvas | input_records | input_scripted | pads_by_name |
#           paint_page | sound_page | periodic_timer | gl_canvas_as_2d | view_gl_as_2d | image_hashes |
#           main_loop_as_blocking_loop
set -euo pipefail
browser() { "$QEL_NODE" "$QEL_BROWSER_TEST" "$QEL_WEB_PAGES" "$@"; }

case "$1" in
demo_canvas)
  # The canvas after 30 frames against the desktop's headless screenshot of the same frame
  # (the demo's frames follow the frame count, not the clock).
  "$QEL_DEMO" --frames 30 --screenshot desktop-demo.png
  browser run demo --shot browser-demo.png -- --frames 30 --screenshot /tmp/demo.png
  "$QEL_IMGDIFF" --tolerance 2 --max-share 0.1% --diff browser-demo-diff.png desktop-demo.png browser-demo.png
  ;;
text_canvas)
  # The text example's canvas after 30 frames against the desktop's: the built-in fonts and
  # DejaVu Sans rasterised by the browser build's FreeType (built from Debian's source).
  "$QEL_TEXT" --frames 30 --screenshot desktop-text.png
  browser run text --shot browser-text.png -- --frames 30 --screenshot /tmp/text.png
  "$QEL_IMGDIFF" --diff browser-text-diff.png desktop-text.png browser-text.png
  ;;
sprites_canvas)
  # The sprites example's window at frame 120 against the desktop's: turned, zoomed, tinted and
  # added sprites, all worked out by the same code, to the same pixels.
  "$QEL_SPRITES" --frames 120 --window-shot desktop-sprites.png
  browser run sprites --shot browser-sprites.png -- --frames 120
  "$QEL_IMGDIFF" --diff browser-sprites-diff.png desktop-sprites.png browser-sprites.png
  ;;
gl_canvas_as_2d)
  # The OpenGL path's canvas (a texture in the browser) against the 2D path's.
  browser run demo --shot browser-2d.png -- --frames 30 --screenshot /tmp/demo.png
  browser run demo --shot browser-gl.png -- --frames 30 --screenshot /tmp/demo.png --gl
  "$QEL_IMGDIFF" --tolerance 2 --max-share 0.1% --diff browser-gl-diff.png browser-2d.png browser-gl.png
  ;;
view_gl_as_2d)
  # The OpenGL view's canvas (in the browser a texture on a GLES2 quad) against the 2D
  # view's: the demo's plasma at four times its size, and scaled's picture at 3.125 times
  # with black bars and partly transparent pixels (each run of scaled also reads its window
  # back and checks it against the placement rule; the OpenGL one also checks that the
  # client's own WebGL settings survived).
  # (--screenshot keeps the demo's text steady, and saves the window in the page as well.)
  browser run demo --shot browser-view-2d.png -- --frames 30 --scale --screenshot /tmp/view.png
  browser run demo --shot browser-view-gl.png -- --frames 30 --scale --gl --screenshot /tmp/view.png
  "$QEL_IMGDIFF" --tolerance 2 --max-share 0.1% --diff browser-view-diff.png browser-view-2d.png browser-view-gl.png
  browser run scaled --shot browser-scaled-2d.png | tee browser-scaled-2d.txt
  browser run scaled --shot browser-scaled-gl.png -- --gl | tee browser-scaled-gl.txt
  grep -qx 'scaled: 0 of 175000 window pixels differ from the placement rule.s picture' browser-scaled-2d.txt
  grep -qx 'scaled: 0 of 175000 window pixels differ from the placement rule.s picture' browser-scaled-gl.txt
  grep -qx 'scaled: the client.s WebGL settings were kept' browser-scaled-gl.txt
  "$QEL_IMGDIFF" --tolerance 2 --diff browser-scaled-diff.png browser-scaled-2d.png browser-scaled-gl.png
  ;;
input_records)
  # Keys and clicks given to the page against the records of the same events pushed on
  # the desktop.
  "$QEL_INPUT" --replay >desktop-input.txt
  "$QEL_PROBE" keys >desktop-keys.txt
  browser input desktop-input.txt desktop-keys.txt
  ;;
pads_by_name)
  # Gamepads the page supplies (its navigator.getGamepads replaced by the test's), read by
  # the standard layout's names; one appears after the start.
  browser pads
  ;;
input_scripted)
  # The input example's scripted session pushed in the page: every event the desktop prints,
  # in the same frames, with every field (a mouse move's relative motion included), key
  # symbols aside, which the two SDLs number differently.
  same() { grep '^frame' | sed -E 's/ sym [0-9]+( \([^)]*\))?//'; }
  "$QEL_INPUT" --replay | same >desktop-scripted.txt
  browser run input -- --replay | same >browser-scripted.txt
  [ "$(wc -l <desktop-scripted.txt)" -ge 20 ] || { echo "only $(wc -l <desktop-scripted.txt) events on the desktop" >&2; exit 1; }
  diff -u desktop-scripted.txt browser-scripted.txt
  ;;
main_loop_as_blocking_loop)
  # The README's client (a blocking loop, ASYNCIFY) and its emscripten_set_main_loop form:
  # the same last frame.
  browser run client --shot browser-client.png
  browser run mainloop --until "mainloop: 600 frames" --shot browser-mainloop.png
  "$QEL_IMGDIFF" --diff browser-mainloop-diff.png browser-client.png browser-mainloop.png
  ;;
paint_page)
  # The paint example's headless drawing in the page (its mouse events pushed into the
  # browser's SDL, mapped through the scaled view) against the desktop's: the window it
  # saves, exactly; saved outside /tmp, the picture is offered as a download.
  "$QEL_PAINT" --save desktop-paint.png >/dev/null
  rm -rf paint-downloads && mkdir paint-downloads
  browser run paint --headless --downloads paint-downloads -- --save /paint.png | tee browser-paint.txt
  grep -qx 'download paint.png' browser-paint.txt
  "$QEL_IMGDIFF" --diff browser-paint-diff.png desktop-paint.png paint-downloads/paint.png
  ;;
sound_page)
  # The sound example's page: its chord and three loops of its music, found in the audio
  # that reaches the page's output.
  browser sound 3
  ;;
periodic_timer)
  # (The line, not the exit status: a page's main that has slept reports 0 whatever it returns.)
  browser run probe -- timer | tee browser-timer.txt
  grep -qx 'timer: fired 5 times within 2 s, stopTimer stopped it, silent after it' browser-timer.txt
  ;;
image_hashes)
  # Every PNG and JPEG of the shared test files, decoded by the browser build, to the same
  # pixels (and the same error results) as the desktop's.
  dirs=(pngsuite jpeg/go jpeg/libjpeg-turbo jpeg/pillow jpeg/skimage photos)
  desktop=() page=()
  for d in "${dirs[@]}"; do desktop+=("$QEL_TESTDATA/$d"); page+=("/testdata/$d"); done
  "$QEL_PROBE" hash "${desktop[@]}" >desktop-hashes.txt
  browser run probe -- hash "${page[@]}" >browser-hashes.txt 2>browser-hashes.err
  lines=$(wc -l <desktop-hashes.txt)
  [ "$lines" -gt 100 ] || { echo "only $lines files hashed on the desktop" >&2; exit 1; }
  diff -u desktop-hashes.txt browser-hashes.txt
  echo "$lines pictures: the same pixels in the browser"
  ;;
*)
  echo "test.sh: unknown test $1" >&2
  exit 2
  ;;
esac
