#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the run need. Idempotent: packages already
# present are left alone, and nothing is fetched when all of them are installed.
set -euo pipefail

packages=(
  # toolchain
  build-essential g++ cmake ninja-build pkg-config git ca-certificates
  # Qt 6: widgets for the module and host, Sql for the server, Test for the tests
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql qt6-qpa-plugins
  # Qt SVG: the module's pictures are SVG art rendered at the size each control needs
  qt6-svg-dev
  libgl-dev libxkbcommon-dev fonts-dejavu-core
  # server and transport
  libcpp-httplib-dev libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libsodium-dev
  # the server's event-driven HTTP(S) listener: Boost.Beast on Boost.Asio (header-only)
  libboost-dev
  libsqlite3-dev sqlite3 libpq-dev postgresql
  # notes: SOAP envelopes of the attachment services
  libpugixml-dev
  # OpenAPI documents written in YAML (catalog import)
  libyaml-cpp-dev
  # tests, benchmarks and the run without a display; python3-aiosmtpd is the mail tests' SMTP server
  openssl xvfb xauth libbenchmark-dev python3 python3-aiosmtpd
  # the notes print test renders the PDF's pages and reads its text back
  poppler-utils
  # replies and data packets read without a JSON tree (platform/rpc)
  libsimdjson-dev
  # the fuzz build: clang with libFuzzer and its sanitizer runtimes; llvm-symbolizer for findings
  clang libclang-rt-14-dev llvm
  # links the test programs quicker than the default linker (cmake/BuildSpeed.cmake)
  lld
  # minimal systems lack these
  procps iproute2 binutils file
  # the API tools' command-line clients (tests/interop, from npm) that check the catalog's exports
  nodejs
)
# npm comes with nodejs on systems whose nodejs is not Debian's; Debian packages it apart.
if ! command -v npm >/dev/null 2>&1; then packages+=(npm); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# The peers' own clients, at the versions of the committed lock file; never at build or test time.
# One installation per lock file is kept in the user's cache (GNZELTO_INTEROP_CACHE, else
# ${XDG_CACHE_HOME:-~/.cache}/gnzelto/interop/<lock file digest>) and linked as
# tests/interop/node_modules, so a fresh clone at the same lock file does not unpack its 800
# packages again (half a minute). A folder node_modules of its own is left as it is.
install_interop_peers() {
  local dir cache target tmp
  dir="$(cd "$(dirname "$0")/.." && pwd)/tests/interop"
  if [ -e "$dir/node_modules" ]; then return 0; fi
  cache="${GNZELTO_INTEROP_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/gnzelto/interop}"
  target="$cache/$(sha256sum "$dir/package-lock.json" | cut -c1-16)"
  if [ ! -d "$target/node_modules" ]; then
    echo "install-deps: npm ci for tests/interop into $target"
    mkdir -p "$cache"
    tmp="$(mktemp -d "$cache/.new-XXXXXX")"
    cp "$dir/package.json" "$dir/package-lock.json" "$tmp/"
    (cd "$tmp" && npm ci --no-audit --no-fund) || { rm -rf "$tmp"; return 1; }
    # Another run may have finished the same installation meanwhile: keep the first one.
    if [ ! -d "$target/node_modules" ]; then rm -rf "$target"; fi
    mv -T "$tmp" "$target" 2>/dev/null || rm -rf "$tmp"
  fi
  ln -sfn "$target/node_modules" "$dir/node_modules"
}

if [ ${#missing[@]} -eq 0 ]; then
  install_interop_peers
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
install_interop_peers
