// interleaved_runs ROUNDS COMMAND [ARGS...] [-- COMMAND [ARGS...]]...
//
// Starts each command in turn, ROUNDS times over, with its output on /dev/null, and prints each
// one's median wall time from start to reaped exit, its quartiles and its ratio to the first
// command. Interleaving puts every command in the same minutes of a shared machine.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

double seconds_now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::atoi(argv[1]) < 1) {
    std::fprintf(stderr, "usage: %s ROUNDS COMMAND [ARGS...] [-- COMMAND [ARGS...]]...\n", argv[0]);
    return 2;
  }
  const auto rounds = static_cast<std::size_t>(std::atoi(argv[1]));
  std::vector<std::vector<char*>> commands(1);
  for (int k = 2; k < argc; ++k) {
    if (std::strcmp(argv[k], "--") == 0) {
      commands.emplace_back();
    } else {
      commands.back().push_back(argv[k]);
    }
  }
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::vector<double>> times(commands.size());
  for (std::size_t round = 0; round < rounds; ++round) {
    for (std::size_t c = 0; c < commands.size(); ++c) {
      std::vector<char*> command = commands[c];
      command.push_back(nullptr);
      const double start = seconds_now();
      pid_t pid = 0;
      if (posix_spawn(&pid, command[0], &quiet, nullptr, command.data(), environ) != 0) {
        std::perror(command[0]);
        return 2;
      }
      int status = 0;
      waitpid(pid, &status, 0);
      times[c].push_back(seconds_now() - start);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s ended with status %d\n", command[0], status);
        return 2;
      }
    }
  }
  double first = 0.0;
  for (std::size_t c = 0; c < commands.size(); ++c) {
    std::vector<double>& sorted = times[c];
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    first = c == 0 ? median : first;
    std::string name;
    for (const char* word : commands[c]) {
      name += (name.empty() ? "" : " ") + std::string{word};
    }
    std::printf("%7.2f ms (quartiles %5.2f-%5.2f) %5.2fx  %s\n", median * 1e3,
                sorted[sorted.size() / 4] * 1e3, sorted[sorted.size() * 3 / 4] * 1e3,
                median / first, name.c_str());
  }
}
