#!/usr/bin/env bash
# Cross-builds tarnex.dll and its host program for 32-bit and 64-bit Windows
# with mingw-w64, checks the DLLs' export, import and version tables, and runs
# the host under Wine for each DLL that Wine can run here.
#
# Wine for 32-bit programs is wine32:i386, which needs the i386 architecture;
# this stage adds it and installs wine32 when they are missing (as root, or
# with sudo). Where that cannot be done the 32-bit host is not run, and the
# stage says so. Wine keeps its prefix in the build directory.
set -euo pipefail
cd "$(dirname "$0")/../.."
build_root=${TARNEX_BUILD_DIR:-build}
export WINEDEBUG=-all

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# Installs wine32:i386 if it is missing; fails (returns non-zero) if it cannot.
ensure_wine32() {
  installed wine32:i386 && return 0
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null && sudo -n true 2>/dev/null || return 1
    sudo="sudo -n"
  fi
  [ "$(dpkg --print-architecture)" = amd64 ] || return 1
  echo "windows: installing wine32:i386 (adds the i386 architecture if needed)" >&2
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386 || return 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq || return 1
  $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
    wine32:i386 >/dev/null || return 1
}

can_run() {  # can_run ARCH: whether Wine can run programs of that architecture here
  command -v wine >/dev/null || return 1
  case $1 in
    x86_64) [ -x /usr/lib/wine/wine64 ] ;;
    i686) [ -x /usr/lib/wine/wine ] ;;
  esac
}

wine32_problem=""
if command -v wine >/dev/null && ! ensure_wine32; then
  wine32_problem="wine32:i386 is not installed and could not be installed"
fi

werror=(${TARNEX_WARNINGS_AS_ERRORS:+-DTARNEX_WARNINGS_AS_ERRORS=$TARNEX_WARNINGS_AS_ERRORS})
status=0
for arch in i686 x86_64; do
  dir=$build_root/cross-windows-$arch
  echo "-- windows $arch: cross-build in $dir"
  toolchain=()  # a toolchain is chosen once, when the build directory is made
  [ -f "$dir/CMakeCache.txt" ] ||
    toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-$arch.cmake)
  cmake -S . -B "$dir" "${toolchain[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBUILD_TESTING=OFF -DTARNEX_BUILD_TOOLS=OFF "${werror[@]}" >/dev/null
  # The library and its host only: the project's other programs are for Linux.
  cmake --build "$dir" -j "$(nproc)" --target tarnex tarnex_host >/dev/null
  echo "-- windows $arch: export table of $dir/bin/tarnex.dll (index + 1 = ordinal)"
  $arch-w64-mingw32-objdump -p "$dir/bin/tarnex.dll" |
    sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p'

  if can_run "$arch"; then
    ctest --test-dir "$dir" --output-on-failure || status=1
    WINEPREFIX=$PWD/$dir/wine-prefix wineserver -k 2>/dev/null || true
  else
    case $arch in
      i686) why=${wine32_problem:-"Wine's 32-bit loader (wine32:i386) is missing"} ;;
      *) why="Wine (packages wine and wine64) is not installed" ;;
    esac
    echo "-- windows $arch: SKIPPED running the host program under Wine: $why"
    ctest --test-dir "$dir" --output-on-failure -E windows_host || status=1
  fi
done
exit $status
