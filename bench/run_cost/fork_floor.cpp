// The floors of a run, linked statically as the test programs are: with no argument it forks
// one child that ends at once and reaps it (what one worker costs at the least); with any
// argument it only starts and ends.
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char**) {
  if (argc > 1) {
    return 0;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
