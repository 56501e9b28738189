#!/usr/bin/env bash
# The main job: the menu host with the module on the embedded SQLite database, created with the
# demo company, its API groups, endpoints and users on first use. Without a display it runs under
# Xvfb and writes a screenshot of the window instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${GNZELTO_BIN_DIR:-build/bin}"

data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
db="${GNZELTO_DEMO_DB:-$data_home/gnzelto/demo.sqlite}"
mkdir -p "$(dirname "$db")"
# The demo users' credential is a setting; "demo" unless GNZELTO_DEMO_CREDENTIAL says otherwise.
export GNZELTO_DEMO_CREDENTIAL="${GNZELTO_DEMO_CREDENTIAL:-demo}"
if [ ! -f "$db" ]; then
  "$bin/gnzelto-server" init --db "sqlite:$db" --demo
fi

args=(--protocol SQLITE --server "$db" --user "${GNZELTO_DEMO_USER:-ADMIN}"
      --company-rights "${GNZELTO_DEMO_RIGHTS:-1C}" "$@")

credential() { printf '%s\n' "$GNZELTO_DEMO_CREDENTIAL"; }

# A sanitized build (the one ./test.sh makes) reports the system libraries' own allocations that
# live until exit (D-Bus, fontconfig, X11) as leaks; the tests' suppressions apply here too.
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_odr_violation=0}"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  credential | "$bin/gnzelto-menu" "${args[@]}"
else
  shot="$PWD/build/screenshots/gnzelto-menu.png"
  mkdir -p "$(dirname "$shot")"
  credential | xvfb-run -a -s "-screen 0 1280x800x24" \
    "$bin/gnzelto-menu" "${args[@]}" --screenshot "$shot"
  echo "No display here: the menu ran under Xvfb; its window is pictured in $shot"
fi
