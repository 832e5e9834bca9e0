# Shared by scripts/run and scripts/test: package installation and the CMake build.
# shellcheck shell=bash

LUMORA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export LUMORA_ROOT

lumora_say() { printf '\033[1m== %s\033[0m\n' "$*" >&2; }

# Installs every package of scripts/packages.txt, and of the extra lists named (such as
# packages-fuzz.txt, in scripts/), that is not installed yet.
lumora_install_packages() {
    local wanted missing=() lists=("$LUMORA_ROOT/scripts/packages.txt")
    for list in "$@"; do lists+=("$LUMORA_ROOT/scripts/$list"); done
    wanted=$(cat "${lists[@]}" | grep -v -E '^\s*(#|$)')
    for pkg in $wanted; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    lumora_say "installing ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The options of the sanitizer build in build/test, which scripts/test and scripts/screenshots
# share (so neither reconfigures the other's build). Warnings are errors there. Debug information
# is kept to line tables (-g1): enough for the sanitizers' and gdb's backtraces, while full
# information made every test program about 360 MB and the build 18 GB, more than a machine's
# free disk may hold.
LUMORA_TEST_BUILD_OPTIONS=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1
    -DLUMORA_SANITIZE=ON -DLUMORA_BUILD_TESTS=ON -DLUMORA_BUILD_BENCH=OFF -DLUMORA_WERROR=ON)

# lumora_configure <build-dir> <cmake options...>: configures for Ninja and ccache, again only
# when the options differ from the last configuration's.
lumora_configure() {
    local dir="$1"; shift
    export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
    export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
    # Paths relative to the checkout, so that several checkouts of the tree share one cache.
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$LUMORA_ROOT}"
    export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
    local options="$*"
    if [ ! -f "$dir/build.ninja" ] || [ "$(cat "$dir/lumora-options" 2>/dev/null)" != "$options" ]; then
        cmake -S "$LUMORA_ROOT" -B "$dir" -G Ninja \
            -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@"
        printf '%s\n' "$options" >"$dir/lumora-options"
    fi
}

# lumora_build <build-dir> <cmake options...>: configures (lumora_configure) and builds (only
# the targets of LUMORA_BUILD_TARGETS when it is set).
lumora_build() {
    local dir="$1"
    lumora_configure "$@"
    local targets=()
    for target in ${LUMORA_BUILD_TARGETS:-}; do targets+=(--target "$target"); done
    cmake --build "$dir" --parallel "${LUMORA_BUILD_JOBS:-$(nproc)}" "${targets[@]}"
}
