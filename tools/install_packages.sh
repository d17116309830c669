#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need (as root), or
# prints the one apt-get line to run and fails (as anyone else). Used by run.sh and
# run_tests.sh; the README's dependency list says why each package is here.
set -euo pipefail

packages=(
    build-essential cmake qt6-base-dev libsodium-dev pkg-config libssl-dev openssl ca-certificates
    googletest libgtest-dev libgmock-dev
    python3 python3-pyftpdlib python3-openssl vsftpd curl lftp clang-format clang libclang-rt-dev
    libcap2 libpam0g libcrypt1
    libqt6svg6 xvfb xauth imagemagick xdotool qt6ct desktop-file-utils
    qtkeychain-qt6-dev libsecret-1-0 gnome-keyring dbus dbus-x11
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' ||
        missing+=("$p")
done
((${#missing[@]})) || exit 0

install=(apt-get install -y --no-install-recommends "${missing[@]}")
if [[ $(id -u) -eq 0 ]]; then
    echo "install_packages: installing ${missing[*]}"
    apt-get update
    DEBIAN_FRONTEND=noninteractive "${install[@]}"
else
    echo "install_packages: missing packages; as root, run:" >&2
    echo "  apt-get update && DEBIAN_FRONTEND=noninteractive ${install[*]}" >&2
    exit 1
fi
