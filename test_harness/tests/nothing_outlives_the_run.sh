#!/bin/sh
# Runs the self-test, the processes its entries start each naming itself by a file in a folder,
# then checks that none outlived the run: each is gone, or a zombie. Exits with the run's status.
#   $1  the self-test program   $2  the folder   the rest: the run's arguments
set -u
. "$(dirname "$0")/processes.sh"
program=$1
folder=$2
shift 2
rm -rf "$folder"
mkdir -p "$folder" || exit 1
QUILLMERE_SELFTEST_PID_DIR=$folder "$program" "$@"
status=$?
started=0
left=0
for file in "$folder"/*; do
  [ -e "$file" ] || continue
  pid=${file##*/}
  started=$((started + 1))
  if ! runs_no_more "$pid"; then
    echo "pid $pid outlived the run"
    kill -9 "$pid"
    left=$((left + 1))
  fi
done
echo "$started started, $left outlived the run"
exit $status
