#!/usr/bin/env bash
# Runs a command inside a private network namespace in which a broadcast
# reaches the local sockets and nothing leaves the machine. Where no namespace
# can be made, runs it as it is with QEL_NO_NETNS=1, so that its broadcast
# tests skip.
set -u
if [ "${QEL_IN_NETNS:-}" = "1" ]; then
  unset QEL_IN_NETNS
  # Loopback, and a veth pair carrying the default route so that a send to
  # 255.255.255.255 has a way out and loops back to the local sockets.
  if ip link set lo up &&
    ip link add v0 type veth peer name v1 &&
    ip addr add 10.99.0.1/24 dev v0 &&
    ip link set v0 up && ip link set v1 up &&
    ip route add default dev v0; then
    exec "$@"
  fi
  echo "in-netns: could not set up the namespace; broadcast tests will skip" >&2
  QEL_NO_NETNS=1 exec "$@"
fi
if [ "$(id -u)" -eq 0 ]; then unshare_args=(-n); else unshare_args=(-rn); fi
if command -v ip >/dev/null && unshare "${unshare_args[@]}" true 2>/dev/null; then
  QEL_IN_NETNS=1 exec unshare "${unshare_args[@]}" "$0" "$@"
fi
echo "in-netns: no private network namespace here; broadcast tests will skip" >&2
QEL_NO_NETNS=1 exec "$@"
