#!/usr/bin/env bash
# Installs qel from BUILD_DIR into a temporary prefix, then builds and runs separate client
# projects against it: client/ through find_package(qel) and through pkg-config, and game/
# as a new user's game would be made and tested.
#   run.sh BUILD_DIR CLIENT_SOURCE_DIR [GAME_SOURCE_DIR]
# game/: built through find_package(qel), its session recorded with QEL_RECORD (the game's
# --drive sends it), replay-tested through qel_add_replay_test (qel::qel-imgdiff) on this SDL
# and, when QEL_ALT_SDL_DIR names the other SDL 1.2, on that one; a wrong golden picture must
# fail the test and QEL_UPDATE_GOLDEN=1 must write it; damaged QEL_* settings must be
# reported and ignored. With QEL_WEB_PREFIX (scripts/web's build-web/prefix) and the browser
# test's driver (QEL_NODE, QEL_BROWSER_TEST, NODE_PATH) the game is also built with emcmake
# through that package, and its page replays the same recording to the same picture in
# headless Chromium; a session played on the page and recorded there replays on the desktop
# to the page's picture.
set -euo pipefail
build=$1
client=$2
game=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null
test -f "$prefix/include/qel/qel.h"
test -f "$prefix/lib/cmake/qel/qelConfig.cmake"
test -f "$prefix/lib/cmake/qel/qelConfigVersion.cmake"
test -f "$prefix/lib/cmake/qel/qelMakeFont.cmake"
test -f "$prefix/lib/cmake/qel/qelReplayTest.cmake"
test -f "$prefix/lib/cmake/qel/qelWebPage.cmake"
test -f "$prefix/lib/cmake/qel/qel-page.html.in"
test -x "$prefix/bin/qel-mkfont"
test -x "$prefix/bin/qel-imgdiff"
test -f "$prefix/lib/pkgconfig/qel.pc"
readelf -d "$prefix"/lib/libqel.so.1.0.0 | grep -q 'SONAME.*libqel.so.1'

export SDL_VIDEODRIVER=dummy
echo "== find_package(qel)"
cmake -S "$client" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
test -s "$work/cmake-build/tight.qfont"
"$work/cmake-build/client"

echo "== pkg-config qel"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
# shellcheck disable=SC2046
c++ -std=c++17 -Wall -Wextra -Wshadow -Wconversion -pedantic -Werror -o "$work/client-pc" "$client/main.cpp" \
  $(pkg-config --cflags --libs qel) -Wl,-rpath,"$prefix/lib"
"$work/client-pc"

[ -n "$game" ] || exit 0
cd "$work" # where relative pictures of the settings below would go

echo "== a game: QEL_RECORD, qel_add_replay_test, qel::qel-imgdiff"
imgdiff="$prefix/bin/qel-imgdiff"
src="$work/game" # a copy: the golden pictures are rewritten below
cp -r "$game" "$src"
rec="$work/game.rec"
cmake -S "$src" -B "$work/game-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DGAME_RECORDING="$rec" >/dev/null
cmake --build "$work/game-build" >/dev/null
bin="$work/game-build/game"
# The recording: the driven session, made by the game itself under QEL_RECORD; what it
# showed meanwhile is the golden picture.
QEL_RECORD="$rec" QEL_SHOT="20:$work/live-20.png,last:$work/live.png" "$bin" --drive
grep -q '^end 41 ' "$rec"
grep -q ' key_down 275 ' "$rec" # Right, as the desktop's SDL numbers it
grep -q ' pad_axis 0 0 -16384$' "$rec"
grep -q ' key_down 113 0 113$' "$rec" # q, typed
"$imgdiff" "$game/golden.png" "$work/live.png"
"$imgdiff" "$game/golden-20.png" "$work/live-20.png"

ctest --test-dir "$work/game-build" --output-on-failure
if [ -n "${QEL_ALT_SDL_DIR:-}" ] && [ -e "$QEL_ALT_SDL_DIR/libSDL-1.2.so.0" ]; then
  echo "-- the replay tests on the other SDL 1.2"
  LD_LIBRARY_PATH="$QEL_ALT_SDL_DIR" ctest --test-dir "$work/game-build" --output-on-failure
fi

echo "-- a wrong golden picture fails; QEL_UPDATE_GOLDEN=1 writes the right one"
cp "$game/golden-20.png" "$src/golden.png"
if ctest --test-dir "$work/game-build" -R '^game\.replay$' >"$work/wrong.txt" 2>&1; then
  cat "$work/wrong.txt"
  echo "the replay test passed with another frame's picture as its golden one" >&2
  exit 1
fi
rm "$src/golden-20.png"
ctest --test-dir "$work/game-build" -R '^game\.replay_frame_20$' --output-on-failure >"$work/missing.txt" 2>&1 && exit 1
grep -q "no golden picture $src/golden-20.png" "$work/missing.txt"
QEL_UPDATE_GOLDEN=1 ctest --test-dir "$work/game-build" --output-on-failure >/dev/null
"$imgdiff" "$game/golden.png" "$src/golden.png"
"$imgdiff" "$game/golden-20.png" "$src/golden-20.png"
ctest --test-dir "$work/game-build" --output-on-failure >/dev/null

echo "-- damaged QEL_* settings: a clear message, and the program runs as if they were unset"
while IFS='|' read -r setting expected; do
  rm -f "$work/plain.png"
  if [ "${setting%%=*}" = QEL_SHOT ]; then shot=(); else shot=(QEL_SHOT="last:$work/plain.png"); fi
  env "$setting" "${shot[@]}" "$bin" --drive 2>"$work/damaged.txt" || { cat "$work/damaged.txt"; exit 1; }
  grep -q -- "$expected" "$work/damaged.txt" || { echo "$setting: no message \"$expected\"" >&2; cat "$work/damaged.txt"; exit 1; }
  if [ ${#shot[@]} -gt 0 ]; then "$imgdiff" --quiet "$game/golden.png" "$work/plain.png"; fi
done <<TABLE
QEL_REPLAY=$work/no-such.rec|qel: QEL_REPLAY=$work/no-such.rec cannot be replayed; the program runs without it
QEL_REPLAY=$game/game.cpp|refusing the recording $game/game.cpp: not a qel input recording
QEL_RECORD=$work/no-such-folder/r.rec|qel: QEL_RECORD=$work/no-such-folder/r.rec cannot be written
QEL_SHOT=12|qel: QEL_SHOT=12: "12" is not FRAME:FILE
QEL_SHOT=1:a.png,x:b.png|the frame "x" is neither a number from 0 nor "last"
QEL_SHOT=1:a.png,,2:b.png|"" is not FRAME:FILE
TABLE
test ! -e "$work/a.png" && test ! -e "$work/b.png" # a malformed list saves nothing

[ -n "${QEL_WEB_PREFIX:-}" ] || exit 0

echo "== the game with emcmake, through the browser build's package"
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
emcmake cmake -S "$game" -B "$work/web-build" -G Ninja -DCMAKE_FIND_ROOT_PATH="$QEL_WEB_PREFIX" >/dev/null
cmake --build "$work/web-build" >/dev/null
test -s "$work/web-build/game.html" && test -s "$work/web-build/game.wasm"
browser() { "$QEL_NODE" "$QEL_BROWSER_TEST" "$work/web-build" run game "$@"; }
echo "-- the desktop's recording in the page: the desktop's picture, offered as a download"
mkdir "$work/downloads"
browser --file "$rec@/game.rec" --env QEL_REPLAY=/game.rec --env "QEL_SHOT=20:/tmp/shot-20.png,last:/shot.png" \
  --fetch "/tmp/shot-20.png@$work/web-20.png" --downloads "$work/downloads" | tee "$work/page.txt"
grep -qx 'download shot.png' "$work/page.txt"
"$imgdiff" "$work/live.png" "$work/downloads/shot.png"
"$imgdiff" "$work/live-20.png" "$work/web-20.png"
echo "-- a session played on the page and recorded there, replayed on the desktop"
browser --keys --env QEL_RECORD=/page.rec --env QEL_SHOT=last:/tmp/page.png \
  --fetch "/page.rec@$work/page.rec" --fetch "/tmp/page.png@$work/page.png"
grep -q ' key_down 275 ' "$work/page.rec"
QEL_REPLAY="$work/page.rec" QEL_SHOT="last:$work/page-replayed.png" "$bin"
"$imgdiff" "$work/page.png" "$work/page-replayed.png"
