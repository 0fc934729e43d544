#include "leftover_processes.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string_view>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace quillmere_test_harness::detail {
namespace {

#if defined(__linux__)
constexpr int ANY_CHILD = __WALL;  // those that end with another signal than SIGCHLD too
#else
constexpr int ANY_CHILD = 0;
#endif

// Reaps the children that have ended; true while some are left.
bool has_live_children() {
  for (;;) {
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, WNOHANG | ANY_CHILD);
    if (pid > 0 || (pid < 0 && errno == EINTR)) {
      continue;
    }
    return pid == 0;
  }
}

// Appends the pids of a "children" file: decimal numbers, each followed by a space. False
// when it cannot be opened.
bool read_pids(const std::string& path, std::vector<int>& pids) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  std::array<char, 4096> chunk{};
  int pid = 0;
  bool in_number = false;
  ssize_t got = 0;
  while ((got = ::read(fd, chunk.data(), chunk.size())) > 0) {
    for (const char c : std::string_view{chunk.data(), static_cast<std::size_t>(got)}) {
      if (c >= '0' && c <= '9') {
        pid = pid * 10 + (c - '0');
        in_number = true;
      } else if (in_number) {
        pids.push_back(pid);
        pid = 0;
        in_number = false;
      }
    }
  }
  if (in_number) {
    pids.push_back(pid);
  }
  static_cast<void>(::close(fd));
  return true;
}

// Gives children that are ending by themselves LEFTOVER_GRACE_MS to end; true while some are
// left after it.
bool has_children_after_grace() {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(LEFTOVER_GRACE_MS);
  while (has_live_children()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Waits for a killed child; true when SIGKILL ended it, false when it had ended by itself.
bool reaped_killed(pid_t pid) {
  int status = 0;
  pid_t got = 0;
  while ((got = ::waitpid(pid, &status, ANY_CHILD)) < 0 && errno == EINTR) {
  }
  return got == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace

bool adopt_orphans() noexcept {
#if defined(__linux__) && defined(PR_SET_CHILD_SUBREAPER)
  return ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
#else
  return false;
#endif
}

std::vector<int> child_processes(int* error) {
  std::vector<int> pids;
#if defined(__linux__)
  // A child's parent is the thread that started it: each thread keeps its own list.
  DIR* const tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) {
    if (error != nullptr) {
      *error = errno;
    }
    return pids;
  }
  while (const dirent* const task = ::readdir(tasks)) {
    const std::string path = "/proc/self/task/" + std::string{task->d_name} + "/children";
    // A thread that has just ended leaves no file (ENOENT): only other errors hide children.
    if (task->d_name[0] != '.' && !read_pids(path, pids) && errno != ENOENT && error != nullptr) {
      *error = errno;
    }
  }
  static_cast<void>(::closedir(tasks));
#endif
  return pids;
}

Leftovers end_leftover_processes() {
  Leftovers left;
  std::vector<Leftover>& leftovers = left.processes;
  std::vector<int> unkillable;
  if (!has_children_after_grace()) {
    return left;
  }
  while (has_live_children()) {
    bool killed_any = false;
    int error = 0;
    const std::vector<int> children = child_processes(&error);
    if (error != 0) {
      left.unlisted = error;
      if (children.empty()) {
        break;
      }
    }
    for (const int pid : children) {
      if (std::find(unkillable.begin(), unkillable.end(), pid) != unkillable.end()) {
        continue;
      }
      if (::kill(pid, SIGKILL) != 0) {
        unkillable.push_back(pid);
        leftovers.push_back({pid, false});
        continue;
      }
      killed_any = true;
      if (reaped_killed(pid)) {
        leftovers.push_back({pid, true});
      }
    }
    if (!killed_any) {
      break;  // none listed (no /proc), or none that can be killed
    }
  }
  return left;
}

}  // namespace quillmere_test_harness::detail
