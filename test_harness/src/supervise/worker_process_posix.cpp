#include "worker_process.hpp"

#include "capture_slice.hpp"
#include "leftover_processes.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/prctl.h>
#endif

namespace quillmere_test_harness::detail {
namespace {

constexpr std::array<int, 3> STOP_SIGNALS{SIGINT, SIGTERM, SIGHUP};

void set_flags(int fd, int fd_flags, int status_flags) {
  static_cast<void>(::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | fd_flags));
  static_cast<void>(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | status_flags));
}

bool make_pipe(std::array<int, 2>& ends) {
#if defined(__linux__)
  return ::pipe2(ends.data(), O_CLOEXEC) == 0;  // one call where five would do the same
#else
  if (::pipe(ends.data()) != 0) {
    return false;
  }
  set_flags(ends[0], FD_CLOEXEC, 0);
  set_flags(ends[1], FD_CLOEXEC, 0);
  return true;
#endif
}

void close_fd(int& fd) {
  if (fd >= 0) {
    static_cast<void>(::close(fd));
    fd = -1;
  }
}

ExitStatus exit_status(int status) {
  if (WIFSIGNALED(status)) {
    return {ExitStatus::Kind::Signalled, WTERMSIG(status)};
  }
  return {ExitStatus::Kind::Exited, WEXITSTATUS(status)};
}

// The self-pipe that turns signals into something poll() sees.
std::array<int, 2> signal_pipe{-1, -1};

extern "C" void on_signal(int signo) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signo);
  static_cast<void>(::write(signal_pipe[1], &byte, 1));
  errno = saved;
}

// The dispositions a run replaces, to put back in the end and in each fresh worker.
struct Dispositions {
  std::array<struct sigaction, STOP_SIGNALS.size()> stop{};
  struct sigaction child {};
  struct sigaction pipe {};

  void put_back() const {
    for (std::size_t k = 0; k < STOP_SIGNALS.size(); ++k) {
      static_cast<void>(::sigaction(STOP_SIGNALS[k], &stop[k], nullptr));
    }
    static_cast<void>(::sigaction(SIGCHLD, &child, nullptr));
    static_cast<void>(::sigaction(SIGPIPE, &pipe, nullptr));
  }
};
Dispositions before_run;

// The child side of WorkerProcess::start: never returns.
[[noreturn]] void become_worker(const WorkerLaunch& launch, const StopSignals& signals,
                                pid_t parent, const sigset_t& mask, int commands, int events) {
  signals.restore_in_worker();
  static_cast<void>(::setpgid(0, 0));  // its own group: stopped whole, children included
#if defined(__linux__)
  static_cast<void>(::prctl(PR_SET_PDEATHSIG, SIGKILL));
#endif
  if (::getppid() != parent) {
    ::_exit(0);
  }
  static_cast<void>(::pthread_sigmask(SIG_SETMASK, &mask, nullptr));
  close_fd(signal_pipe[0]);
  close_fd(signal_pipe[1]);
  for (int fd : launch.close_in_worker) {
    close_fd(fd);
  }
  const int capture_out = launch.capture_out != nullptr ? launch.capture_out->descriptor() : -1;
  const int capture_err = launch.capture_err != nullptr ? launch.capture_err->descriptor() : -1;
  run_worker(launch.tests, WorkerSetup{commands, events, capture_out, capture_err,
                                       launch.stdout_to_stderr, launch.keep_passed_checks});
}

#if defined(__linux__)
constexpr int ANY_CHILD = __WALL;  // those that end with another signal than SIGCHLD too
#else
constexpr int ANY_CHILD = 0;
#endif

bool contains(std::span<const int> pids, int pid) {
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// Reaps the child if it has ended: the signal that ended it, or 0 when it exited.
std::optional<int> reap_ended(int pid) {
  int status = 0;
  if (::waitpid(pid, &status, WNOHANG | ANY_CHILD) != pid) {
    return std::nullopt;
  }
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

}  // namespace

std::string describe(ExitStatus status) {
  if (status.kind == ExitStatus::Kind::Signalled) {
    return "killed by " + signal_name(status.code);
  }
  return "ended the process with status " + std::to_string(status.code);
}

// ---- CaptureFile ----------------------------------------------------------------------------

std::optional<CaptureFile> CaptureFile::create(const char* name) {
#if defined(__linux__) && defined(MFD_CLOEXEC)
  const int fd = ::memfd_create(name, MFD_CLOEXEC);
  if (fd >= 0) {
    return CaptureFile{fd};
  }
#endif
  static_cast<void>(name);
  std::FILE* const file = std::tmpfile();  // removed from its directory already
  if (file == nullptr) {
    return std::nullopt;
  }
  const int copy = ::dup(::fileno(file));
  static_cast<void>(std::fclose(file));
  if (copy < 0) {
    return std::nullopt;
  }
  set_flags(copy, FD_CLOEXEC, 0);
  return CaptureFile{copy};
}

int CaptureFile::descriptor() const {
  return fd_;
}

CaptureFile::CaptureFile(CaptureFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
CaptureFile::~CaptureFile() {
  close_fd(fd_);
}

std::string CaptureFile::take(std::uint64_t begin, std::optional<std::uint64_t> end) {
  if (end && *end <= begin) {
    return {};  // most tests write nothing: no call to make
  }
  struct stat info {};
  if (::fstat(fd_, &info) != 0) {
    return {};
  }
  const CaptureSlice slice =
      capture_slice(begin, end, static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0)));
  if (slice.size == 0) {
    return {};
  }
  std::string text =
      read_capture_slice(slice, [&](std::uint64_t offset, char* to, std::size_t count) {
        return ::pread(fd_, to, count, static_cast<off_t>(offset));
      });
#if defined(__linux__) && defined(FALLOC_FL_PUNCH_HOLE)
  // The offsets stay; the memory behind them goes.
  static_cast<void>(::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                                static_cast<off_t>(slice.begin), static_cast<off_t>(slice.size)));
#endif
  return text;
}

bool CaptureFile::held_by(int pid) const {
  struct stat mine {};
  if (::fstat(fd_, &mine) != 0) {
    return false;
  }
  for (const char* const fd : {"/1", "/2"}) {
    struct stat theirs {};
    const std::string path = "/proc/" + std::to_string(pid) + "/fd" + fd;
    if (::stat(path.c_str(), &theirs) == 0 && theirs.st_dev == mine.st_dev &&
        theirs.st_ino == mine.st_ino) {
      return true;
    }
  }
  return false;
}

// ---- StopSignals ----------------------------------------------------------------------------

StopSignals::StopSignals() {
  static_cast<void>(make_pipe(signal_pipe));
  set_flags(signal_pipe[0], 0, O_NONBLOCK);
  set_flags(signal_pipe[1], 0, O_NONBLOCK);
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t k = 0; k < STOP_SIGNALS.size(); ++k) {
    static_cast<void>(::sigaction(STOP_SIGNALS[k], nullptr, &before_run.stop[k]));
    if (before_run.stop[k].sa_handler != SIG_IGN) {  // ignored by whoever started us: stays so
      static_cast<void>(::sigaction(STOP_SIGNALS[k], &action, nullptr));
    }
  }
  action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  static_cast<void>(::sigaction(SIGCHLD, &action, &before_run.child));
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // A worker that is gone, or a closed stdout, is an error to report, not a way to die.
  static_cast<void>(::sigaction(SIGPIPE, &ignore, &before_run.pipe));
}

StopSignals::~StopSignals() {
  before_run.put_back();
  close_fd(signal_pipe[0]);
  close_fd(signal_pipe[1]);
}

void StopSignals::restore_in_worker() const {
  before_run.put_back();
}

// ---- StrayProcesses -------------------------------------------------------------------------

int process_group_of(int pid) {
  return ::getpgid(pid);
}

StrayProcesses::StrayProcesses() {
  siginfo_t child{};
  // Listed only when there are some: most runs start with none.
  if (::waitid(P_ALL, 0, &child, WEXITED | WNOHANG | WNOWAIT) == 0) {
    before_ = child_processes();
  }
#if defined(__linux__) && defined(PR_GET_CHILD_SUBREAPER)
  int already = 0;
  static_cast<void>(::prctl(PR_GET_CHILD_SUBREAPER, &already));
  adopting_ = already == 0 && adopt_orphans();
#endif
}

std::vector<Leftover> StrayProcesses::end_strays(std::span<const int> workers,
                                                 const std::function<void(int)>& look) {
  std::vector<Leftover> ended;
  std::vector<int> seen;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(LEFTOVER_GRACE_MS);
  for (;;) {
    std::vector<int> running;
    for (const int pid : child_processes()) {
      if (contains(before_, pid) || contains(workers, pid) || contains(unkillable_, pid)) {
        continue;
      }
      if (!contains(seen, pid)) {
        seen.push_back(pid);
        look(pid);
      }
      if (const std::optional<int> signo = reap_ended(pid)) {
        if (*signo == SIGKILL) {
          ended.push_back({pid, true});  // a worker's end killed it: it was running
        }
      } else {
        running.push_back(pid);
      }
    }
    if (running.empty()) {
      return ended;
    }
    if (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (!kill_strays(running, ended)) {
      return ended;
    }
  }
}

bool StrayProcesses::kill_strays(std::span<const int> pids, std::vector<Leftover>& ended) {
  bool killed_any = false;
  for (const int pid : pids) {
    // With its group: a stray that called setsid() leads one, which holds what it started.
    static_cast<void>(::kill(-pid, SIGKILL));
    if (::kill(pid, SIGKILL) != 0) {
      unkillable_.push_back(pid);
      ended.push_back({pid, false});
      continue;
    }
    killed_any = true;
    int status = 0;
    while (::waitpid(pid, &status, ANY_CHILD) < 0 && errno == EINTR) {
    }
    ended.push_back({pid, true});
  }
  return killed_any;
}

StrayProcesses::~StrayProcesses() {
  for (const int pid : worker_lost_ ? child_processes() : std::vector<int>{}) {
    if (std::find(before_.begin(), before_.end(), pid) == before_.end()) {
      // With its group: a stray that called setsid() leads one, which holds what it started.
      static_cast<void>(::kill(-pid, SIGKILL));
      static_cast<void>(::kill(pid, SIGKILL));
      int status = 0;
      static_cast<void>(::waitpid(pid, &status, WNOHANG));
    }
  }
#if defined(__linux__) && defined(PR_SET_CHILD_SUBREAPER)
  if (adopting_) {
    static_cast<void>(::prctl(PR_SET_CHILD_SUBREAPER, 0));
  }
#endif
}

// ---- WorkerProcess --------------------------------------------------------------------------

std::variant<WorkerProcess, std::string> WorkerProcess::start(const WorkerLaunch& launch,
                                                              const StopSignals& signals) {
  std::array<int, 2> commands{-1, -1};
  std::array<int, 2> events{-1, -1};
  if (!make_pipe(commands) || !make_pipe(events)) {
    const std::string error = "cannot make a pipe to a worker: " + std::string{strerror(errno)};
    for (int* fd : {&commands[0], &commands[1], &events[0], &events[1]}) {
      close_fd(*fd);
    }
    return error;
  }
  static_cast<void>(std::fflush(nullptr));  // nothing of ours is written twice
  // Until the child has its own dispositions, none of our handlers may run in it. Only the
  // signals we handle are held back: a fault must stay deliverable (an emulator's own page
  // protection depends on it).
  sigset_t ours;
  sigset_t before;
  sigemptyset(&ours);
  for (const int signo : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) {
    sigaddset(&ours, signo);
  }
  static_cast<void>(::pthread_sigmask(SIG_BLOCK, &ours, &before));
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    close_fd(commands[1]);
    close_fd(events[0]);
    become_worker(launch, signals, parent, before, commands[0], events[1]);
  }
  const int fork_error = errno;
  if (pid > 0) {
    static_cast<void>(::setpgid(pid, pid));
  }
  static_cast<void>(::pthread_sigmask(SIG_SETMASK, &before, nullptr));
  close_fd(commands[0]);
  close_fd(events[1]);
  if (pid < 0) {
    close_fd(commands[1]);
    close_fd(events[0]);
    return "cannot start a worker: " + std::string{strerror(fork_error)};
  }
  set_flags(events[0], 0, O_NONBLOCK);
  return WorkerProcess{pid, commands[1], events[0]};
}

std::vector<int> WorkerProcess::descriptors() const {
  return {commands_, events_};
}

int WorkerProcess::id() const {
  return pid_;
}

WorkerProcess::WorkerProcess(WorkerProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      commands_(std::exchange(other.commands_, -1)),
      events_(std::exchange(other.events_, -1)),
      reaped_(std::exchange(other.reaped_, true)) {}

WorkerProcess::~WorkerProcess() {
  close_pipes();
  if (pid_ > 0 && !reaped_) {
    kill_group();
    static_cast<void>(::kill(pid_, SIGKILL));
    int status = 0;
    static_cast<void>(::waitpid(pid_, &status, WNOHANG));
  }
}

void WorkerProcess::close_pipes() {
  close_fd(commands_);
  close_fd(events_);
}

void WorkerProcess::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(commands_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return;  // a worker that is gone is seen by its end, not here
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

bool WorkerProcess::read_into(std::string& buffer) {
  // A bounded helping: a test that floods the pipe cannot keep the dispatcher reading.
  constexpr int CHUNKS = 16;
  // Not on the stack: zeroing 64 KiB at every read cost more than the read. The dispatcher,
  // which alone reads, has one thread.
  static std::array<char, 65536> chunk{};
  for (int k = 0; k < CHUNKS; ++k) {
    const ssize_t got = ::read(events_, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) {
      --k;
      continue;
    }
    if (got <= 0) {
      return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    buffer.append(chunk.data(), static_cast<std::size_t>(got));
    if (static_cast<std::size_t>(got) < chunk.size()) {
      return true;  // the pipe is empty: no call to hear it say so
    }
  }
  return true;
}

std::optional<ExitStatus> WorkerProcess::try_reap() {
  int status = 0;
  if (reaped_ || ::waitpid(pid_, &status, WNOHANG) != pid_) {
    return std::nullopt;
  }
  reaped_ = true;
  kill_group();  // what the test left running goes too
  return exit_status(status);
}

std::optional<ExitStatus> WorkerProcess::reap_within(std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (auto status = try_reap()) {
      return status;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

ExitStatus WorkerProcess::stop() {
  kill_group();
  static_cast<void>(::kill(pid_, SIGKILL));
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  kill_group();
  return exit_status(status);
}

void WorkerProcess::kill_group() {
  if (pid_ > 0) {
    static_cast<void>(::kill(-pid_, SIGKILL));
  }
}

// ---- Waiting --------------------------------------------------------------------------------

Activity wait_for_activity(std::span<const WorkerProcess* const> workers,
                           std::optional<std::chrono::milliseconds> timeout) {
  std::vector<pollfd> fds{{signal_pipe[0], POLLIN, 0}};
  for (const WorkerProcess* worker : workers) {
    fds.push_back({worker != nullptr ? worker->events_ : -1, POLLIN, 0});
  }
  const int timeout_ms =
      timeout ? static_cast<int>(std::clamp<std::int64_t>(timeout->count(), 0, 3600000)) : -1;
  const int ready = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), timeout_ms);
  Activity activity;
  unsigned char signals[64];
  ssize_t got = 0;
  // Asked only when there is something, or when a signal cut the wait short (its byte is there).
  const bool signalled = ready < 0 || (fds[0].revents & POLLIN) != 0;
  while (signalled && (got = ::read(signal_pipe[0], signals, sizeof signals)) > 0) {
    for (ssize_t k = 0; k < got; ++k) {
      if (signals[k] == SIGCHLD) {
        activity.child_ended = true;
      } else if (!activity.stop_signal) {
        activity.stop_signal = signals[k];
      }
    }
  }
  for (std::size_t k = 1; k < fds.size(); ++k) {
    activity.readable.push_back((fds[k].revents & (POLLIN | POLLHUP | POLLERR)) != 0);
  }
  return activity;
}

}  // namespace quillmere_test_harness::detail
