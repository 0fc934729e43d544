#!/usr/bin/env bash
# Installs the Debian packages that are missing: "build" for the default build and its test
# executable (command (a)), "suite" (the default) for everything the whole suite runs, "cost" for
# scripts/run_cost.sh. Not root, it installs through sudo; with neither root nor sudo it names
# the missing packages and the command to install them as root, and exits with status 2.
set -euo pipefail

# The presets require every optional part (QUILLMERE_REQUIRE_ALL), so the default build needs
# what each part needs: Google Benchmark, stb for the picture example, xmllint for the JUnit
# schema check, python3, pkg-config and make for the pkg-config consumer, and GoogleTest for the
# comparison of the GoogleTest dialect with GoogleTest itself.
packages=(cmake ninja-build g++ libbenchmark-dev libstb-dev libxml2-utils python3 pkgconf make
          libgtest-dev)
if [[ ${1:-suite} == suite ]]; then
  # llvm-14 has llvm-symbolizer-14, where Debian's clang-14 sanitizer runtime looks for its
  # symbolizer: without it every symbolized line (libFuzzer's NEW_FUNC, a sanitizer's report)
  # says "invalid path to external symbolizer" and names no function.
  packages+=(clang libclang-rt-14-dev llvm-14 gcovr g++-aarch64-linux-gnu g++-i686-linux-gnu
             g++-s390x-linux-gnu g++-riscv64-linux-gnu qemu-user g++-mingw-w64-x86-64-posix wine64
             clang-format clang-tidy bazel-bootstrap)
elif [[ $1 == cost ]]; then
  packages+=(catch2)
fi
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if ((${#missing[@]} == 0)); then
  exit 0
fi
sudo_prefix=()
if ((EUID != 0)); then
  if ! command -v sudo >/dev/null; then
    # Status 2: nothing failed yet; what is missing needs a root that only the user can reach.
    {
      echo "these Debian packages are missing: ${missing[*]}"
      echo "not root, and no sudo to install them with; as root:"
      echo "  apt-get update && apt-get install ${missing[*]}"
      echo "then run this command again."
    } >&2
    exit 2
  fi
  sudo_prefix=(sudo)
fi
echo "installing: ${missing[*]}"
# apt's own lines show what it fetches and sets up, where a quiet install sat silent for a minute
# or more. DEBIAN_FRONTEND goes through env: set before sudo, sudo would drop it.
"${sudo_prefix[@]}" apt-get update
"${sudo_prefix[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
  "${missing[@]}"
