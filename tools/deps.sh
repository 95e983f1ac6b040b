#!/usr/bin/env bash
# Installs the Debian packages Orvessa needs to build, run and test, skipping what is present.
# This list is the one place where the project's system dependencies are named.
set -euo pipefail

packages=(
    cmake g++ ninja-build pkg-config
    qtbase5-dev libqt5svg5-dev qttools5-dev-tools qttranslations5-l10n
    libfreeimage-dev liblcms2-dev libdeflate-dev libjpeg-dev libpng-dev libtiff-dev libx11-dev
    # The X server's time, asked on Qt's own connection.
    libqt5x11extras5-dev
    # window_shots drags with the X server's pointer and reads the screen back.
    libxtst-dev libxext-dev
    libimage-exiftool-perl
    libgtest-dev libgmock-dev libbenchmark-dev valgrind
    xvfb xauth x11-utils fonts-freefont-ttf locales
    clang-format-14
    # Fast PNG tests: zlib's inflate reads the encoder's streams as an independent decoder.
    zlib1g-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -q
    "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Locale tests format numbers under a German locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    if [ -f /etc/locale.gen ]; then
        "${sudo_cmd[@]}" sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
        grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
        "${sudo_cmd[@]}" locale-gen >/dev/null
    fi
fi
