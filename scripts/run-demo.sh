#!/usr/bin/env bash
# The main job: the menu host with the module on the embedded SQLite database. Without a display
# it runs under Xvfb and writes a screenshot of the window instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${GNZELTO_BIN_DIR:-build/bin}"

data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
db="${GNZELTO_DEMO_DB:-$data_home/gnzelto/demo.sqlite}"
mkdir -p "$(dirname "$db")"

args=(--protocol SQLITE --server "$db" --user "${GNZELTO_DEMO_USER:-ADMIN}"
      --company-rights "${GNZELTO_DEMO_RIGHTS:-1C}" "$@")

credential() { printf '%s\n' "${GNZELTO_DEMO_CREDENTIAL:-}"; }

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  if [ -n "${GNZELTO_DEMO_CREDENTIAL:-}" ]; then
    credential | "$bin/gnzelto-menu" "${args[@]}"
  else
    exec "$bin/gnzelto-menu" "${args[@]}"
  fi
else
  shot="$PWD/build/screenshots/gnzelto-menu.png"
  mkdir -p "$(dirname "$shot")"
  credential | xvfb-run -a -s "-screen 0 1280x800x24" \
    "$bin/gnzelto-menu" "${args[@]}" --screenshot "$shot"
  echo "No display here: the menu ran under Xvfb; its window is pictured in $shot"
fi
