# Sourced by the process tests: what they ask of a process by its pid, from Linux's /proc.

# runs_no_more PID: true when PID is gone, or a zombie.
runs_no_more() {
  state=$(cut -d ' ' -f 3 "/proc/$1/stat" 2>/dev/null)
  [ -z "$state" ] || [ "$state" = Z ]
}

# ends_within_a_second PID: true when PID runs no more within a second.
ends_within_a_second() {
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    if runs_no_more "$1"; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}
