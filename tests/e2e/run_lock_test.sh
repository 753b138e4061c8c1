#!/usr/bin/env bash
# scripts/run while a demo runs: the second start refuses with its message and touches nothing (no
# setup, no build, the sandbox and the demo world as they were), also after the first start's script
# was killed while its demo server and launcher go on; once they have ended too, a start goes ahead.
# scripts/run runs from a copy in a folder of its own, with setup, cmake, the demo server and the
# launcher standing in, so that nothing is built and no window opens.
set -euo pipefail

source_dir=$1
work=$(mktemp -d)
repo=$work/repo
record=$work/record
first_pid=
cleanup() {
  for pid in $first_pid $(cat "$work"/*.pid 2>/dev/null); do
    kill -KILL "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- what ran:" >&2
  cat "$record" >&2 2>/dev/null || true
  exit 1
}

stand_in() {
  mkdir -p "$(dirname "$1")"
  printf '#!/usr/bin/env bash\n%s\n' "$2" >"$1"
  chmod +x "$1"
}

mkdir -p "$repo/scripts" "$work/bin"
cp "$source_dir/scripts/run" "$repo/scripts/run"
touch "$record"
# Only the first start gets past setup; a later one that reaches it stops there.
stand_in "$repo/scripts/setup" 'echo "setup $RUN_NAME" >>"$RECORD"; [[ $RUN_NAME == first ]] || exit 3'
stand_in "$work/bin/cmake" 'echo "cmake $RUN_NAME" >>"$RECORD"'
stand_in "$repo/build/release/demo/talvoren-demo-server" 'echo "world $RUN_NAME" >>"$RECORD"'
# The server lays out what the real one would and then serves until killed, as does the launcher.
stand_in "$repo/build/demo/demo/talvoren-demo-server" '
while (($#)); do [[ $1 == --sandbox ]] && sandbox=$2; shift; done
echo "serve $RUN_NAME" >>"$RECORD"
echo "$$" >"$WORK/server.pid"
echo "DEMO=1" >"$sandbox/environment"
exec sleep 600'
stand_in "$repo/build/demo/src/presentation/talvoren-launcher" '
echo "launcher $RUN_NAME" >>"$RECORD"
echo "$$" >"$WORK/launcher.pid"
exec sleep 600'

# What the first demo left: a sandbox with the launcher's files, and a world with its port.
mkdir -p "$repo/build/demo-sandbox/Users/player/Desktop" "$repo/build/demo-world"
touch "$repo/build/demo-sandbox/.talvoren-demo-sandbox"
echo "[InternetShortcut]" >"$repo/build/demo-sandbox/Users/player/Desktop/Talvoren.url"
echo 48213 >"$repo/build/demo-world/port"

start() {
  env RUN_NAME="$1" RECORD="$record" WORK="$work" DISPLAY=:99 PATH="$work/bin:$PATH" "$repo/scripts/run"
}

# In the background without a function around it, so that $! is the script itself.
env RUN_NAME=first RECORD="$record" WORK="$work" DISPLAY=:99 PATH="$work/bin:$PATH" "$repo/scripts/run" \
  >"$work/first.out" 2>&1 &
first_pid=$!
for _ in $(seq 600); do
  [[ -s $work/launcher.pid ]] && break
  kill -0 "$first_pid" 2>/dev/null || fail "the first start ended early: $(cat "$work/first.out")"
  sleep 0.1
done
[[ -s $work/launcher.pid ]] || fail "the first start never reached the launcher"

# The first start's script is killed; its server and launcher go on and still hold the sandbox.
kill -KILL "$first_pid"
wait "$first_pid" 2>/dev/null || true
first_pid=
snapshot() { (cd "$repo/build" && find . -printf '%p %y %s %T@\n' | sort && cat demo-sandbox/environment demo-world/port); }
before=$(snapshot)

status=0
start second >"$work/second.out" 2>"$work/second.err" || status=$?
[[ $status -eq 1 ]] || fail "the second start ended with $status, not 1: $(cat "$work/second.err")"
expected="scripts/run: a demo is already running in build/demo-sandbox/; close its window first"
[[ $(cat "$work/second.err") == "$expected" ]] || fail "the second start said: $(cat "$work/second.err")"
! grep -q second "$record" || fail "the second start ran something"
[[ $(snapshot) == "$before" ]] || fail "the second start changed the build folder"

# Once the demo has ended, however it ended, the next start goes ahead.
kill -KILL "$(cat "$work/server.pid")" "$(cat "$work/launcher.pid")"
for _ in $(seq 600); do
  flock --nonblock "$repo/build/demo-sandbox.lock" true && break
  sleep 0.1
done
status=0
start third >"$work/third.out" 2>"$work/third.err" || status=$?
[[ $status -eq 3 ]] || fail "the third start ended with $status, not at setup: $(cat "$work/third.err")"
grep -qx "setup third" "$record" || fail "the third start did not reach setup"
echo "ok"
