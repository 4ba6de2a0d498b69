#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Mostrel needs.
# Idempotent: packages already installed are skipped; nothing comes from outside Debian.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config
  # Qt 6: widgets, SQL with the MySQL/MariaDB driver, printing, serial ports
  qt6-base-dev libqt6sql6-mysql qt6-serialport-dev libqt6serialport6
  # database server, client tools and the C client library (benchmarks)
  mariadb-server mariadb-client libmariadb-dev
  # the head office's three-node cluster of the tests labelled cluster: the
  # replication library and the state transfer's copier
  galera-4 rsync
  # ledger tables, spreadsheets, barcodes, password hashing
  pxlib-dev libfreexl-dev libzint-dev libsodium-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev poppler-utils socat iputils-ping zbar-tools
  # a private X server per window test (admitting only holders of its cookie), with
  # a window manager that hands the focus back as on a desk
  xvfb xauth x11-utils openbox
  # fonts so printed documents render readable text headless
  fonts-dejavu-core fonts-liberation2
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# The server package must not start a system-wide server or touch port 3306 of the
# machine: our tests and the run command start private servers of their own.
if printf '%s\n' "${missing[@]}" | grep -qx mariadb-server && [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
  $SUDO chmod +x /usr/sbin/policy-rc.d
  trap '$SUDO rm -f /usr/sbin/policy-rc.d' EXIT
fi
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
