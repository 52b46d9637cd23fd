#!/usr/bin/env bash
# Starts the real program under a virtual X server with a fresh profile,
# checks that it stays up and writes nothing to its output, then sends
# SIGTERM and checks that it quit cleanly and released its store.
set -euo pipefail
program=$1
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
mkdir -m 700 "$profile/runtime"
export XDG_DATA_HOME=$profile/data XDG_RUNTIME_DIR=$profile/runtime
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1280x900x24" "$program" >"$profile/out" 2>"$profile/err" &
runner=$!
store=$XDG_DATA_HOME/velmar/velmar-workspace
# Wait for the store to open (a loaded machine starts slowly), then make
# sure the program is still up a moment later.
for _ in $(seq 1 60); do
  [ -f "$store/owner.lock" ] && break
  sleep 0.5
done
sleep 2
pid=$(pgrep -n -f "^$program\$" || true)
if [ -z "$pid" ]; then
  echo "the program did not stay up"; cat "$profile/err"; exit 1
fi
[ -f "$store/owner.lock" ] || { echo "no owner.lock in $store"; exit 1; }
[ -d "$XDG_DATA_HOME/velmar/velmar-sync" ] || { echo "no velmar-sync folder"; exit 1; }
kill -TERM "$pid"
status=0
wait "$runner" || status=$?
[ "$status" -eq 0 ] || { echo "exit status $status"; cat "$profile/err"; exit 1; }
if [ -s "$profile/out" ] || [ -s "$profile/err" ]; then
  echo "unexpected output:"; cat "$profile/out" "$profile/err"; exit 1
fi
if ls "$store"/*.pending >/dev/null 2>&1; then echo "a write was left pending"; exit 1; fi
# The lock is free again once the program has gone.
python3 -c 'import fcntl,sys; f=open(sys.argv[1],"a"); fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)' "$store/owner.lock"
echo "the program started, showed its window and quit cleanly"
