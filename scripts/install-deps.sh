#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config git python3
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev
  qcoro-qt6-dev nlohmann-json3-dev
  googletest libbenchmark-dev
  g++-mingw-w64-x86-64-posix wine wine64
  clang-format xvfb xauth imagemagick ccache openbox trayer openssl
  fonts-material-design-icons-iconfont fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq "${missing[@]}"
fi

# Qt for Windows (mingw-w64, with QCoro) for the Windows build. Debian has none, so it comes as a
# prebuilt prefix from the shared toolchains folder beside the worktree.
qt_windows=${QT_WINDOWS_PREFIX:-/opt/qt6-mingw64}
qt_windows_archive=qt6.4.2-mingw64.tar.xz
qt_windows_sha256=8f6deda41f3adba4660ef896ee0b3fdf9e2275df1802dba493648cbb5f6b5184
if [ ! -f "$qt_windows/lib/cmake/Qt6/Qt6Config.cmake" ]; then
  archive=""
  for dir in ${QT_WINDOWS_ARCHIVE_DIR:-} "$(pwd)/../shared/toolchains" /work/shared/toolchains; do
    if [ -n "$dir" ] && [ -f "$dir/$qt_windows_archive" ]; then archive="$dir/$qt_windows_archive"; break; fi
  done
  if [ -z "$archive" ]; then
    echo "Qt for Windows is missing at $qt_windows and $qt_windows_archive was not found." >&2
    echo "Build it as ../shared/toolchains/README.md describes (qtbase 6.4.2, qtsvg, QCoro 0.8 with mingw-w64)," >&2
    echo "or set QT_WINDOWS_ARCHIVE_DIR to the folder holding $qt_windows_archive." >&2
    exit 1
  fi
  echo "$qt_windows_sha256  $archive" | sha256sum -c --quiet -
  echo "Unpacking Qt for Windows to $qt_windows"
  $sudo mkdir -p "$(dirname "$qt_windows")"
  $sudo tar xJf "$archive" -C "$(dirname "$qt_windows")"
fi
