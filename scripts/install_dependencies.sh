#!/usr/bin/env bash
# Installs the Debian packages the build and the test suite need, when any is missing.
set -euo pipefail

packages=(cmake ninja-build g++ clang libclang-rt-14-dev libbenchmark-dev gcovr
          g++-aarch64-linux-gnu g++-i686-linux-gnu qemu-user
          clang-format clang-tidy libxml2-utils python3)
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if ((${#missing[@]} == 0)); then
  exit 0
fi
echo "installing: ${missing[*]}"
sudo_prefix=()
if ((EUID != 0)); then
  sudo_prefix=(sudo)
fi
"${sudo_prefix[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_prefix[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}" >/dev/null
