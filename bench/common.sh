# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the compare scripts: Debian packages on demand and a private PulseAudio daemon.

# install_packages PACKAGE...: what the project needs and these, through scripts/setup; its
# output goes to stderr, so that the table stays alone on stdout.
install_packages() {
  scripts/setup "$@" >&2
}

# start_private_pulse [SINK_ARGUMENT...]: a daemon of our own whose default sink is the null sink
# "null" (with those module arguments, e.g. norewinds=1), so that no other client's sound adds to
# its CPU; exports PULSE_SERVER and PULSE_PID, stops it on exit.
start_private_pulse() {
  PULSE_DIR=$(mktemp -d /tmp/bench-pulse.XXXXXX)
  PULSE_RUNTIME_PATH=$PULSE_DIR PULSE_STATE_PATH=$PULSE_DIR HOME=$PULSE_DIR \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-level=error \
    --load="module-null-sink sink_name=null $*" \
    --load="module-native-protocol-unix socket=$PULSE_DIR/native auth-anonymous=1" 2>/dev/null &
  PULSE_PID=$!
  export PULSE_SERVER=unix:$PULSE_DIR/native PULSE_PID
  trap 'kill "$PULSE_PID" 2>/dev/null; wait "$PULSE_PID" 2>/dev/null; rm -rf "$PULSE_DIR"' EXIT
  local _
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
  pactl set-default-sink null
}
