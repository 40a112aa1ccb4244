#!/usr/bin/env bash
# Installs the Debian packages the build needs, when they are missing. Sourced or run.
set -euo pipefail
need=()
for pkg in cmake ninja-build g++ make pkg-config python3 libgtest-dev libgmock-dev googletest libbenchmark-dev binutils; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || need+=("$pkg")
done
if ((${#need[@]})); then
  echo "installing: ${need[*]}" >&2
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi
