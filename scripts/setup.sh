#!/usr/bin/env bash
# Installs what tovrin needs to build, run and test on Debian 12, if anything is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  portaudio19-dev libpulse-dev libasound2-dev libsndfile1-dev libflac-dev libsoxr-dev
  libgtest-dev libgmock-dev
  pulseaudio pulseaudio-utils libasound2-plugins   # the private test audio servers: PulseAudio,
  pipewire pipewire-pulse wireplumber dbus-daemon  # and PipeWire as a desktop runs it (never pipewire-alsa)
  xvfb xauth sox flac python3                        # looking at the window, measuring sound, benchmarks, a test
  libxdamage-dev                                     # the window benchmark's first paint
  clang libclang-rt-dev                              # the fuzz targets (libFuzzer)
  clang-format                                       # the layout of the sources, checked by a test
  desktop-file-utils shared-mime-info xdg-utils libfile-mimeinfo-perl  # checking the installed desktop files
  strace                                             # failing reads and writes part-way in a test
  dbus                                               # a private session bus for the media-controls test
  at-spi2-core python3-pyatspi                       # the window as a screen reader finds it
  jackd2                                             # a private JACK server at a rate of its own, in a test
  debhelper devscripts fakeroot lintian appstream bash-completion  # the Debian package (scripts/package.sh)
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
