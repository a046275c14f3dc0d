# Sourced by example.sh and test.sh: installs what is missing, then configures
# and builds. Idempotent; quiet when everything is present.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
JOBS="${JOBS:-$(nproc)}"

PACKAGES=(
  g++ cmake ninja-build pkg-config python3.11 python3.11-dev python3-numpy python3-pytest
  pybind11-dev libfmt-dev libboost-dev libconcurrentqueue-dev zlib1g-dev libzstd-dev
  libstb-dev libmeshoptimizer-dev libabsl-dev libopenscenegraph-dev libgtest-dev
  clang-14 libclang-rt-14-dev
)

install_missing_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

python313() {
  local prefix
  prefix="$(pyenv prefix 3.13.0 2>/dev/null || true)"
  [ -n "$prefix" ] || prefix="$HOME/.pyenv/versions/3.13.0"
  if [ ! -x "$prefix/bin/python3.13" ]; then
    echo "Python 3.13.0 from pyenv not found (pyenv prefix 3.13.0)" >&2
    return 1
  fi
  echo "$prefix/bin/python3.13"
}

configure_and_build() {
  local dir="$1"; shift
  mkdir -p "$dir"
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >"$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; return 1; }
  # BUILD_TARGETS (space-separated) builds only those targets.
  local targets=()
  [ -z "${BUILD_TARGETS:-}" ] || targets=(--target ${BUILD_TARGETS})
  cmake --build "$dir" -j "$JOBS" "${targets[@]}" >"$dir/build.log" 2>&1 || { grep -E -A5 'error|FAILED' "$dir/build.log" | head -100; return 1; }
}

install_missing_packages
PY311=/usr/bin/python3.11
PY313="$(python313)"
export PY311 PY313 ROOT BUILD_DIR
