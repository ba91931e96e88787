# Debian packages the project needs, and the one function that installs the missing ones.
# Sourced by tools/play, tools/test and tools/package.

TAMO_BUILD_PACKAGES=(
    cmake ninja-build g++ pkg-config
    libsdl2-dev libsdl2-ttf-dev libsdl2-mixer-dev libasound2-dev libepoxy-dev libassimp-dev
    libfontconfig-dev fonts-liberation libcli11-dev libstb-dev libgl1-mesa-dri
    nlohmann-json3-dev libxxhash-dev zlib1g-dev
)
TAMO_TEST_PACKAGES=(
    libgtest-dev libgmock-dev libbenchmark-dev clang-format xvfb xauth imagemagick sox xdotool x11-utils
    iproute2 nftables ffmpeg
)
# Packing (tools/package) and checking the package (its test).
TAMO_PACKAGE_PACKAGES=(
    dpkg-dev fakeroot file gzip desktop-file-utils appstream lintian man-db
)

# tamo_install_missing PACKAGE...: installs those not yet installed; apt-get update runs once,
# and only when something is missing.
tamo_install_missing() {
    local missing=() pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y --no-install-recommends "${missing[@]}"
}
