# scripts/lib.sh - what qel's scripts share; sourced (". scripts/lib.sh"), never run.
#
#   qel_root                    the source tree, absolute; the scripts work from there
#   qel_installed PKG           true when the Debian package PKG is installed
#   qel_install PKG...          installs those of PKG... that are missing; apt waits up to 15
#                               minutes for a dpkg lock that another install holds
#   qel_abs PATH                PATH made absolute against qel_root (absolute paths stay)
#   qel_build_dir DEFAULT       ${QEL_BUILD_DIR:-DEFAULT}, absolute
#   qel_testdata                ${QEL_TESTDATA:-qel_root/../shared/testdata}, absolute
#   qel_strict                  true when QEL_STRICT_TESTS is set to ON, 1, TRUE or YES
#   qel_missing NAME MESSAGE    a missing component: strict, an error (exit 1); else a
#                               warning on stderr
#   qel_start_xvfb NAME         starts an Xvfb of this script's own on a display number it
#                               picks itself and exports DISPLAY; false (DISPLAY unset) when
#                               there is none. The server is stopped by PID at exit.
#   qel_stop_xvfb               stops exactly that server now

qel_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

qel_installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

qel_sudo() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

qel_install() {
  local missing=() p
  for p in "$@"; do qel_installed "$p" || missing+=("$p"); done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "${0##*/}: installing ${missing[*]}" >&2
  qel_sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
  qel_sudo env DEBIAN_FRONTEND=noninteractive apt-get install -o DPkg::Lock::Timeout=900 -y -qq \
    --no-install-recommends "${missing[@]}" >/dev/null
}

qel_abs() {
  case $1 in
    /*) printf '%s\n' "$1" ;;
    *) printf '%s\n' "$qel_root/$1" ;;
  esac
}

qel_build_dir() { qel_abs "${QEL_BUILD_DIR:-$1}"; }

qel_testdata() { qel_abs "${QEL_TESTDATA:-$qel_root/../shared/testdata}"; }

qel_strict() {
  case ${QEL_STRICT_TESTS:-} in
    ON | on | 1 | TRUE | true | YES | yes) return 0 ;;
    *) return 1 ;;
  esac
}

qel_missing() {
  if qel_strict; then
    echo "${0##*/}: $1 is missing, and QEL_STRICT_TESTS does not let tests skip: $2" >&2
    exit 1
  fi
  echo "${0##*/}: $1 is missing: $2" >&2
}

qel_xvfb_pid=""

qel_stop_xvfb() {
  if [ -n "$qel_xvfb_pid" ]; then
    kill "$qel_xvfb_pid" 2>/dev/null || true
    wait "$qel_xvfb_pid" 2>/dev/null || true
  fi
  qel_xvfb_pid=""
}

qel_start_xvfb() {
  unset DISPLAY
  command -v Xvfb >/dev/null || return 1
  local fdfile
  fdfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset 3>"$fdfile" >/dev/null 2>&1 &
  qel_xvfb_pid=$!
  trap qel_stop_xvfb EXIT
  for _ in $(seq 100); do [ -s "$fdfile" ] && break; sleep 0.1; done
  if [ -s "$fdfile" ]; then
    export DISPLAY=":$(head -n 1 "$fdfile")"
    rm -f "$fdfile"
    return 0
  fi
  rm -f "$fdfile"
  qel_stop_xvfb
  return 1
}
