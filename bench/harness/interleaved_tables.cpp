// interleaved_tables ROUNDS LABEL TESTS SLEEP_MS COMMAND [ARGS...] [-- LABEL TESTS ...]...
//
// Runs each command ROUNDS times, interleaved, with QUILLMERE_BENCH_TESTS=TESTS and
// QUILLMERE_BENCH_SLEEP_MS=SLEEP_MS in its environment and its output on /dev/null, and prints
// for each its median wall time (to its exit) and median CPU time (user and system of it and of
// every process it started: this program is their subreaper, so a worker the run leaves to end
// after it is counted too), each as a ratio to the first label's at the same count; then
// each label's cost a test, the slope from its smallest count of 1,000 or more to its largest.
// Interleaving puts every runner in the same minutes of a shared machine.
#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Run {
  std::string label;
  long tests = 0;
  std::string sleep_ms;
  std::vector<char*> command;
  std::vector<double> wall;
  std::vector<double> cpu;
};

double seconds_now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One run of `run`; false when it could not start or did not pass.
bool measure(Run& run, const posix_spawn_file_actions_t& quiet) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "QUILLMERE_BENCH_", 16) != 0) {
      environment.emplace_back(*entry);
    }
  }
  environment.push_back("QUILLMERE_BENCH_TESTS=" + std::to_string(run.tests));
  environment.push_back("QUILLMERE_BENCH_SLEEP_MS=" + run.sleep_ms);
  std::vector<char*> entries;
  for (std::string& entry : environment) {
    entries.push_back(entry.data());
  }
  entries.push_back(nullptr);
  std::vector<char*> command = run.command;
  command.push_back(nullptr);
  const double start = seconds_now();
  pid_t pid = 0;
  if (posix_spawn(&pid, command[0], &quiet, nullptr, command.data(), entries.data()) != 0) {
    std::perror(command[0]);
    return false;
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.wall.push_back(seconds_now() - start);
  double cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  int orphan_status = 0;
  while (wait4(-1, &orphan_status, 0, &usage) > 0) {  // what it left, ending after it
    cpu += seconds(usage.ru_utime) + seconds(usage.ru_stime);
  }
  run.cpu.push_back(cpu);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s (%ld tests) ended with status %d\n", command[0], run.tests, status);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || std::atoi(argv[1]) < 1) {
    std::fprintf(stderr, "usage: %s ROUNDS LABEL TESTS SLEEP_MS COMMAND [ARGS...] [-- ...]...\n",
                 argv[0]);
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  std::vector<Run> runs;
  for (int k = 2; k < argc;) {
    if (argc - k < 4) {
      std::fprintf(stderr, "a run needs LABEL TESTS SLEEP_MS COMMAND\n");
      return 2;
    }
    Run run;
    run.label = argv[k];
    run.tests = std::atol(argv[k + 1]);
    run.sleep_ms = argv[k + 2];
    for (k += 3; k < argc && std::strcmp(argv[k], "--") != 0; ++k) {
      run.command.push_back(argv[k]);
    }
    ++k;
    runs.push_back(std::move(run));
  }
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    std::perror("prctl(PR_SET_CHILD_SUBREAPER)");
    return 2;
  }
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  for (int round = 0; round < rounds; ++round) {
    for (Run& run : runs) {
      if (!measure(run, quiet)) {
        return 2;
      }
    }
  }
  // The first label is the reference at each count of tests.
  std::map<std::pair<long, std::string>, std::pair<double, double>> reference;
  for (const Run& run : runs) {
    if (run.label == runs.front().label) {
      reference[{run.tests, run.sleep_ms}] = {median(run.wall), median(run.cpu)};
    }
  }
  std::printf("%-22s %6s %5s %10s %10s %8s %8s   (x %s)\n", "runner", "tests", "sleep", "wall ms",
              "cpu ms", "wall x", "cpu x", runs.front().label.c_str());
  for (const Run& run : runs) {
    const double wall = median(run.wall);
    const double cpu = median(run.cpu);
    const auto found = reference.find({run.tests, run.sleep_ms});
    std::printf("%-22s %6ld %5s %10.2f %10.2f", run.label.c_str(), run.tests, run.sleep_ms.c_str(),
                wall * 1e3, cpu * 1e3);
    if (found != reference.end()) {
      std::printf(" %8.2f %8.2f\n", wall / found->second.first, cpu / found->second.second);
    } else {
      std::printf(" %8s %8s\n", "-", "-");
    }
  }
  std::printf("\nper test, the slope from the smallest count >= 1000 to the largest (no sleep):\n");
  std::printf("%-22s %12s %12s %8s %8s\n", "runner", "wall us", "cpu us", "wall x", "cpu x");
  std::map<std::string, std::pair<double, double>> slopes;
  std::vector<std::string> order;
  for (const Run& low : runs) {
    if (low.sleep_ms != "0" || low.tests < 1000 || slopes.count(low.label) != 0) {
      continue;
    }
    const Run* high = nullptr;
    const Run* lowest = &low;
    for (const Run& other : runs) {
      if (other.label == low.label && other.sleep_ms == "0" && other.tests >= 1000) {
        if (other.tests < lowest->tests) {
          lowest = &other;
        }
        if (high == nullptr || other.tests > high->tests) {
          high = &other;
        }
      }
    }
    if (high == nullptr || high->tests == lowest->tests) {
      continue;
    }
    const auto span = static_cast<double>(high->tests - lowest->tests);
    slopes[low.label] = {(median(high->wall) - median(lowest->wall)) / span,
                         (median(high->cpu) - median(lowest->cpu)) / span};
    order.push_back(low.label);
  }
  const auto first = slopes.find(runs.front().label);
  for (const std::string& label : order) {
    const auto [wall, cpu] = slopes[label];
    std::printf("%-22s %12.2f %12.2f", label.c_str(), wall * 1e6, cpu * 1e6);
    if (first != slopes.end()) {
      std::printf(" %8.2f %8.2f\n", wall / first->second.first, cpu / first->second.second);
    } else {
      std::printf("\n");
    }
  }
  return 0;
}
