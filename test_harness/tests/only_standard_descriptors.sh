#!/bin/bash
# Runs a command with the standard descriptors alone open: CTest leaves others open, which every
# process it starts inherits. (bash: dash takes no descriptor past 9.)
for fd in /proc/$$/fd/*; do
  fd=${fd##*/}
  if [ "$fd" -gt 2 ]; then
    eval "exec $fd>&-" 2>/dev/null
  fi
done
exec "$@"
