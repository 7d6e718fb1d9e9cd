#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing the
# engine need. Run as root. Quiet, and quick when everything is present.
set -euo pipefail

packages=(
  # build and test tools
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  # window, input, audio device, GL contexts, message boxes
  libsdl2-dev
  # the input method switched on for the name box (D-Bus), and the tests'
  # stand-in input method on a bus of their own
  libdbus-1-dev dbus-daemon
  # OpenGL and EGL through Mesa (software rasteriser when headless)
  libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0 libegl1
  xvfb xauth libx11-dev
  # the monitors as the X server has them now (RandR), read by the system
  # layer and changed by the window-place tests
  libxrandr-dev
  # real pointer and key input for the tests that drive windows on Xvfb (XTest)
  libxtst-dev
  # window managers for the tests that need one (focus, close buttons, sizes),
  # the second drawing its frames otherwise
  openbox icewm
  # a Wayland compositor, run headless, for the tests of a native Wayland desktop
  weston
  # the X core fonts a desktop has, with no Japanese among them: the tests
  # show message boxes legible on such a server
  xfonts-base
  # fonts
  libfreetype-dev libfontconfig-dev fontconfig fonts-ipafont-gothic
  # images
  libpng-dev libjpeg-dev zlib1g-dev
  # the GPU renderer's general picture loader (BMP, TGA, GIF of every kind)
  libsdl2-image-dev
  # sound
  libvorbis-dev libogg-dev
  # movies
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  # the checksums of script_asm's build record (libcrypto's SHA-256)
  libssl-dev
  # benchmark peers only
  liblua5.4-dev libpixman-1-dev libspng-dev
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${#missing[@]} packages: ${missing[*]}"
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
