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

# The demo user's language is a setting: GNZELTO_DEMO_LANGUAGE=2 shows the windows in English
# through the local stand-in of the suite's translation service (started here, on
# GNZELTO_TALVO_LISTEN, 127.0.0.1:54310 by default); unset or 1 keeps them in Spanish, as designed.
user="${GNZELTO_DEMO_USER:-ADMIN}"
language="${GNZELTO_DEMO_LANGUAGE:-}"
if [ -n "$language" ] && ! [[ "$language" =~ ^[0-9]+$ ]]; then
  echo "GNZELTO_DEMO_LANGUAGE must be a language number (2: English), not '$language'" >&2
  exit 2
fi
talvo_pid=""
stop_talvo() { if [ -n "$talvo_pid" ]; then kill "$talvo_pid" 2>/dev/null || true; fi; }
trap stop_talvo EXIT
talvo_url=""
if [ -n "$language" ] && [ "$language" != 1 ]; then
  listen="${GNZELTO_TALVO_LISTEN:-127.0.0.1:54310}"
  talvo_out="$(mktemp)"
  "$bin/gnzelto-talvo" --listen "$listen" >"$talvo_out" &
  talvo_pid=$!
  # The stand-in prints its address once it listens.
  for _ in $(seq 1 100); do
    talvo_url="$(head -n 1 "$talvo_out")"
    if [ -n "$talvo_url" ] || ! kill -0 "$talvo_pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  rm -f "$talvo_out"
  if [ -z "$talvo_url" ]; then
    echo "The translation service stand-in did not start on $listen" >&2
    exit 1
  fi
fi
# The language and the service's address live in the demo database, as on a real server. Values
# go in as parameters of the sqlite3 shell, never into the statement's text.
sqlite3 "$db" \
  ".parameter set @user '$(printf '%s' "$user" | tr -d "'")'" \
  ".parameter set @lang ${language:-NULL}" \
  ".parameter set @url '$(printf '%s' "$talvo_url" | tr -d "'")'" \
  "UPDATE GN_USUAR SET COD_LANG = @lang WHERE UPPER(COD_USUA) = UPPER(@user);" \
  "DELETE FROM GN_WEBSE WHERE UPPER(TIP_SERV) = 'EML';" \
  "INSERT INTO GN_WEBSE (TIP_SERV, WES_URLU) SELECT 'EML', @url WHERE @url <> '';"

args=(--protocol SQLITE --server "$db" --user "$user"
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
