#!/usr/bin/env bash
# Installations talking to each other for real: installation sync between a reception host and a
# pharmacy client, report sync between a pharmacy computer and a reports computer. Each is a
# `kalvix-lite --serve` process on its own temporary database, inside a private network
# namespace whose loopback carries Tailnet addresses, each with a stand-in `tailscale` first on
# its PATH.
#
#   tests/network/run.sh [path/to/kalvix-lite]
#
# Runs as root (CI does) or, where the kernel allows it, in a user namespace of its own.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
bin="${1:-${KALVIX_BIN:-$repo/build/kalvix-lite}}"
[ -x "$bin" ] || { echo "network tests: no program at $bin" >&2; exit 1; }

if [ "${KALVIX_NETNS_READY:-}" != "1" ]; then
  for tool in unshare ip node sqlite3; do
    command -v "$tool" >/dev/null || { echo "network tests: $tool is not installed" >&2; exit 1; }
  done
  if [ "$(id -u)" = "0" ]; then
    exec unshare --net env KALVIX_NETNS_READY=1 "$0" "$bin"
  fi
  exec unshare --net --map-root-user env KALVIX_NETNS_READY=1 "$0" "$bin"
fi

# Inside the namespace: nothing reaches or leaves it.
ip link set lo up
ip addr add 100.101.1.1/32 dev lo   # the reception host's Tailscale address
ip addr add 100.101.1.2/32 dev lo   # the pharmacy client's
ip addr add 100.101.1.3/32 dev lo   # a pharmacy computer serving its report feed
ip addr add 100.101.1.4/32 dev lo   # the reports computer
ip addr add 100.101.1.5/32 dev lo   # another Tailnet device: holds connections open, or links to the host
ip addr add 10.20.30.40/32 dev lo   # a computer that is not on the Tailnet

cd "$here"
KALVIX_BIN="$bin" node --test --test-concurrency=1 ./*.test.mjs
