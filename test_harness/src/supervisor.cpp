#include "supervisor.hpp"

#include "io.hpp"
#include "verdicts.hpp"
#include "wire.hpp"
#include "worker.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <limits>
#include <optional>
#include <thread>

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

using Clock = std::chrono::steady_clock;

constexpr std::array<int, 3> STOP_SIGNALS{SIGINT, SIGTERM, SIGHUP};

struct SignalName {
  int signo;
  const char* name;
};
constexpr std::array<SignalName, 20> SIGNAL_NAMES{{
    {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"},     {SIGILL, "SIGILL"},
    {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},       {SIGFPE, "SIGFPE"},
    {SIGKILL, "SIGKILL"}, {SIGUSR1, "SIGUSR1"}, {SIGSEGV, "SIGSEGV"},     {SIGUSR2, "SIGUSR2"},
    {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"},     {SIGXCPU, "SIGXCPU"},
    {SIGXFSZ, "SIGXFSZ"}, {SIGPROF, "SIGPROF"}, {SIGVTALRM, "SIGVTALRM"}, {SIGSYS, "SIGSYS"},
}};

std::string seconds_words(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return std::string{text} + " s";
}

void set_flags(int fd, int fd_flags, int status_flags) {
  static_cast<void>(::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | fd_flags));
  static_cast<void>(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | status_flags));
}

bool make_pipe(std::array<int, 2>& ends) {
#if defined(__linux__)
  return ::pipe2(ends.data(), O_CLOEXEC) == 0;  // one call where four would do the same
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

// An anonymous file that a worker's fd 1 or 2 points at during a test. The supervisor reads
// it with pread, so what a test wrote before it died is still there.
int capture_file(const char* name) {
#if defined(__linux__) && defined(MFD_CLOEXEC)
  const int fd = ::memfd_create(name, MFD_CLOEXEC);
  if (fd >= 0) {
    return fd;
  }
#endif
  static_cast<void>(name);
  std::FILE* const file = std::tmpfile();  // removed from its directory already
  if (file == nullptr) {
    return -1;
  }
  const int copy = ::dup(::fileno(file));
  static_cast<void>(std::fclose(file));
  if (copy >= 0) {
    set_flags(copy, FD_CLOEXEC, 0);
  }
  return copy;
}

// The self-pipe that turns signals into something poll() sees.
std::array<int, 2> signal_pipe{-1, -1};

extern "C" void on_signal(int signo) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signo);
  static_cast<void>(::write(signal_pipe[1], &byte, 1));
  errno = saved;
}

// The run's signal handling, for as long as it lives; what was there before comes back after.
class SignalHandling {
 public:
  SignalHandling() {
    static_cast<void>(make_pipe(signal_pipe));
    set_flags(signal_pipe[0], 0, O_NONBLOCK);
    set_flags(signal_pipe[1], 0, O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t k = 0; k < STOP_SIGNALS.size(); ++k) {
      static_cast<void>(::sigaction(STOP_SIGNALS[k], nullptr, &stop_before_[k]));
      if (stop_before_[k].sa_handler != SIG_IGN) {  // ignored by whoever started us: stays so
        static_cast<void>(::sigaction(STOP_SIGNALS[k], &action, nullptr));
      }
    }
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    static_cast<void>(::sigaction(SIGCHLD, &action, &child_before_));
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // A worker that is gone, or a closed stdout, is an error to report, not a way to die.
    static_cast<void>(::sigaction(SIGPIPE, &ignore, &pipe_before_));
  }
  ~SignalHandling() {
    for (std::size_t k = 0; k < STOP_SIGNALS.size(); ++k) {
      static_cast<void>(::sigaction(STOP_SIGNALS[k], &stop_before_[k], nullptr));
    }
    static_cast<void>(::sigaction(SIGCHLD, &child_before_, nullptr));
    static_cast<void>(::sigaction(SIGPIPE, &pipe_before_, nullptr));
    close_fd(signal_pipe[0]);
    close_fd(signal_pipe[1]);
  }
  SignalHandling(const SignalHandling&) = delete;
  SignalHandling& operator=(const SignalHandling&) = delete;

  // In a fresh worker: the dispositions the run started with.
  void restore_in_worker() const {
    for (std::size_t k = 0; k < STOP_SIGNALS.size(); ++k) {
      static_cast<void>(::sigaction(STOP_SIGNALS[k], &stop_before_[k], nullptr));
    }
    static_cast<void>(::sigaction(SIGCHLD, &child_before_, nullptr));
    static_cast<void>(::sigaction(SIGPIPE, &pipe_before_, nullptr));
  }

 private:
  std::array<struct sigaction, STOP_SIGNALS.size()> stop_before_{};
  struct sigaction child_before_ {};
  struct sigaction pipe_before_ {};
};

struct Worker {
  pid_t pid = -1;
  int commands = -1;
  int events = -1;
  int capture_out = -1;  // the slot's, kept across the workers it starts
  int capture_err = -1;
  std::string buffer;
  std::deque<std::size_t> assigned;    // positions in the run's order, sent; the first runs
  std::optional<std::size_t> running;  // assigned.front() once it has one
  Clock::time_point started;
  bool slow_noted = false;
  bool finish_sent = false;
  enum class Stop : std::uint8_t { None, TimedOut, PipeClosed, Malformed } stopped = Stop::None;
  std::vector<Failure> notes;
  std::string exiting_how;
};

class Supervisor {
 public:
  Supervisor(std::span<const TestDescription* const> tests, const std::vector<std::size_t>& order,
             const Options& options, const SupervisorSetup& setup,
             const SupervisorCallbacks& callbacks)
      : tests_(tests),
        order_(order),
        options_(options),
        setup_(setup),
        callbacks_(callbacks),
        records_(order.size()),
        workers_(std::min<std::size_t>(options.jobs, order.size())) {}

  SupervisedRun run() {
    for (Worker& worker : workers_) {
      if (!options_.no_capture) {
        worker.capture_out = capture_file("test stdout");
        worker.capture_err = capture_file("test stderr");
        if (worker.capture_out < 0 || worker.capture_err < 0) {
          errors_.push_back("cannot make a file to capture a test's output: " + errno_text());
          break;
        }
      }
      if (spawn(worker)) {
        dispatch(worker);
      }
    }
    while (
        std::any_of(workers_.begin(), workers_.end(), [](const Worker& w) { return w.pid > 0; })) {
      if (const int signo = wait_for_something()) {
        stop_all(signo);
        break;
      }
    }
    for (Worker& worker : workers_) {
      close_fd(worker.capture_out);
      close_fd(worker.capture_err);
    }
    for (const pid_t pid : retired_) {
      int status = 0;
      static_cast<void>(::waitpid(pid, &status, WNOHANG));  // one still ending is left to init
    }
    finish_unstarted("not run: no worker could run it");
    SupervisedRun run;
    run.interrupted_by = interrupted_by_;
    run.errors = std::move(errors_);
    std::vector<std::size_t> positions(order_.size());
    for (std::size_t k = 0; k < positions.size(); ++k) {
      positions[k] = k;
    }
    std::sort(positions.begin(), positions.end(),
              [&](std::size_t a, std::size_t b) { return order_[a] < order_[b]; });
    for (const std::size_t position : positions) {
      run.records.push_back(std::move(*records_[position]));
    }
    return run;
  }

 private:
  bool spawn(Worker& worker) {
    std::array<int, 2> commands{-1, -1};
    std::array<int, 2> events{-1, -1};
    if (!make_pipe(commands) || !make_pipe(events)) {
      errors_.push_back("cannot make a pipe to a worker: " + errno_text());
      for (int* fd : {&commands[0], &commands[1], &events[0], &events[1]}) {
        close_fd(*fd);
      }
      return false;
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
      signals_.restore_in_worker();
      static_cast<void>(::setpgid(0, 0));  // its own group: stopped whole, children included
#if defined(__linux__)
      static_cast<void>(::prctl(PR_SET_PDEATHSIG, SIGKILL));
#endif
      if (::getppid() != parent) {
        ::_exit(0);
      }
      static_cast<void>(::pthread_sigmask(SIG_SETMASK, &before, nullptr));
      close_fd(signal_pipe[0]);
      close_fd(signal_pipe[1]);
      for (Worker& other : workers_) {
        close_fd(other.commands);
        close_fd(other.events);
        if (&other != &worker) {
          close_fd(other.capture_out);
          close_fd(other.capture_err);
        }
      }
      for (int fd : setup_.private_fds) {
        close_fd(fd);
      }
      close_fd(commands[1]);
      close_fd(events[0]);
      run_worker(tests_, WorkerSetup{commands[0], events[1], worker.capture_out, worker.capture_err,
                                     setup_.stdout_carries_report, options_.show_passing_checks});
    }
    const int fork_error = errno;
    if (pid > 0) {
      static_cast<void>(::setpgid(pid, pid));
    }
    static_cast<void>(::pthread_sigmask(SIG_SETMASK, &before, nullptr));
    close_fd(commands[0]);
    close_fd(events[1]);
    if (pid < 0) {
      errno = fork_error;
      errors_.push_back("cannot start a worker: " + errno_text());
      close_fd(commands[1]);
      close_fd(events[0]);
      return false;
    }
    set_flags(events[0], 0, O_NONBLOCK);
    worker.pid = pid;
    worker.commands = commands[1];
    worker.events = events[0];
    worker.buffer.clear();
    worker.assigned.clear();
    worker.running.reset();
    worker.finish_sent = false;
    worker.stopped = Worker::Stop::None;
    return true;
  }

  // Sends the worker what it may run next. One worker gets the whole queue at once, so that no
  // test waits for a round trip; several get two each, so that none sits idle between tests
  // while the others still have work to share.
  void dispatch(Worker& worker) {
    const std::size_t depth = options_.jobs == 1 ? std::numeric_limits<std::size_t>::max() : 2;
    std::string commands;
    while (worker.assigned.size() < depth && (!requeued_.empty() || next_ < order_.size())) {
      std::size_t position = 0;
      if (!requeued_.empty()) {
        position = requeued_.front();
        requeued_.pop_front();
      } else {
        position = next_++;
      }
      worker.assigned.push_back(position);
      commands += encode_command(static_cast<std::uint32_t>(order_[position]));
    }
    if (!worker.running && !worker.assigned.empty()) {
      begin_next(worker);
    }
    if (requeued_.empty() && next_ == order_.size() && !worker.finish_sent) {
      worker.finish_sent = true;
      commands += encode_command(FINISH);
    }
    static_cast<void>(write_all(worker.commands, commands));
  }

  void begin_next(Worker& worker) {
    worker.running = worker.assigned.front();
    worker.started = Clock::now();
    worker.slow_noted = false;
    worker.notes.clear();
    worker.exiting_how.clear();
  }

  // The tests sent to a worker that ended before it started them go to the next worker.
  void requeue_unstarted(Worker& worker) {
    if (!worker.assigned.empty() && worker.running == worker.assigned.front()) {
      worker.assigned.pop_front();
    }
    requeued_.insert(requeued_.begin(), worker.assigned.begin(), worker.assigned.end());
    worker.assigned.clear();
    worker.running.reset();
  }

  const TestDescription& test_at(std::size_t position) const {
    return *tests_[order_[position]];
  }

  double elapsed(const Worker& worker) const {
    return std::chrono::duration<double>(Clock::now() - worker.started).count();
  }

  void emit(std::size_t position, TestRecord record, const Worker* worker) {
    if (worker != nullptr) {
      record.seconds = elapsed(*worker);
    }
    records_[position] = std::move(record);
    if (callbacks_.test_ended) {
      callbacks_.test_ended(*records_[position]);
    }
  }

  // Waits for an event, a deadline or a signal and deals with it; returns a stop signal.
  int wait_for_something() {
    std::vector<pollfd> fds{{signal_pipe[0], POLLIN, 0}};
    for (const Worker& worker : workers_) {
      fds.push_back({worker.pid > 0 ? worker.events : -1, POLLIN, 0});
    }
    static_cast<void>(::poll(fds.data(), static_cast<nfds_t>(fds.size()), poll_timeout_ms()));
    bool reap = false;
    unsigned char signals[64];
    ssize_t got = 0;
    while ((got = ::read(signal_pipe[0], signals, sizeof signals)) > 0) {
      for (ssize_t k = 0; k < got; ++k) {
        if (signals[k] == SIGCHLD) {
          reap = true;
        } else {
          return signals[k];
        }
      }
    }
    for (std::size_t k = 0; k < workers_.size(); ++k) {
      if (workers_[k].pid > 0 && (fds[k + 1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        if (!read_events(workers_[k])) {
          end_of_pipe(workers_[k]);
        }
      }
    }
    check_deadlines();
    if (reap) {
      for (Worker& worker : workers_) {
        int status = 0;
        if (worker.pid > 0 && ::waitpid(worker.pid, &status, WNOHANG) == worker.pid) {
          static_cast<void>(read_events(worker));
          ended(worker, status);
        }
      }
    }
    return 0;
  }

  int poll_timeout_ms() const {
    double soonest = -1.0;
    for (const Worker& worker : workers_) {
      if (worker.pid <= 0 || !worker.running) {
        continue;
      }
      for (const double limit :
           {options_.timeout_seconds, worker.slow_noted ? 0.0 : options_.slow_seconds}) {
        if (limit > 0.0) {
          const double left = std::max(0.0, limit - elapsed(worker));
          soonest = soonest < 0.0 ? left : std::min(soonest, left);
        }
      }
    }
    return soonest < 0.0 ? -1 : static_cast<int>(std::min(soonest * 1000.0 + 1.0, 3.6e6));
  }

  void check_deadlines() {
    for (Worker& worker : workers_) {
      if (worker.pid <= 0 || !worker.running) {
        continue;
      }
      const double seconds = elapsed(worker);
      if (options_.timeout_seconds > 0.0 && seconds >= options_.timeout_seconds) {
        worker.stopped = Worker::Stop::TimedOut;
        stop_and_reap(worker);
      } else if (options_.slow_seconds > 0.0 && !worker.slow_noted &&
                 seconds >= options_.slow_seconds) {
        worker.slow_noted = true;
        if (callbacks_.notice) {
          callbacks_.notice("test " + std::string{test_at(*worker.running).name} +
                            " has been running for over " + seconds_words(options_.slow_seconds));
        }
      }
    }
  }

  // Reads what the worker has written; false at the end of the pipe.
  bool read_events(Worker& worker) {
    const pid_t pid = worker.pid;
    char chunk[65536];
    for (;;) {
      const ssize_t got = ::read(worker.events, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
      }
      worker.buffer.append(chunk, static_cast<std::size_t>(got));
      while (auto event = take_event(worker.buffer)) {
        handle(worker, std::move(*event));
        if (worker.pid != pid) {
          return true;  // the worker was stopped: the rest is not its to say
        }
      }
    }
  }

  void handle(Worker& worker, Event event) {
    const bool malformed = event.kind == EventKind::CleanEnd && event.text == "malformed";
    const bool expected_index =
        worker.running && event.index == static_cast<std::uint32_t>(order_[*worker.running]);
    switch (event.kind) {
      case EventKind::Note:
        if (worker.running) {
          worker.notes.push_back(std::move(event.result.failures.front()));
          return;
        }
        break;
      case EventKind::Exiting:
        worker.exiting_how = std::move(event.text);
        return;
      case EventKind::Finished:
        if (expected_index) {
          const std::size_t position = *worker.running;
          TestRecord record =
              judge_finished(test_at(position), std::move(event.result), options_.require_checks);
          for (Failure& note : worker.notes) {
            record.failures.push_back(std::move(note));
            record.verdict = Verdict::Failed;
          }
          emit(position, std::move(record), &worker);
          worker.running.reset();
          worker.assigned.pop_front();
          if (!worker.assigned.empty()) {
            begin_next(worker);
          }
          dispatch(worker);
          return;
        }
        break;
      case EventKind::CleanEnd:
        if (!malformed && worker.finish_sent && worker.assigned.empty()) {
          retire(worker);
          return;
        }
        break;
    }
    worker.stopped = Worker::Stop::Malformed;
    stop_and_reap(worker);
  }

  // A worker that sent its clean end has ended as agreed: it is stopped with whatever its tests
  // left running, and reaped later, so that the run does not wait for its teardown.
  void retire(Worker& worker) {
    static_cast<void>(::kill(-worker.pid, SIGKILL));
    close_fd(worker.commands);
    close_fd(worker.events);
    retired_.push_back(worker.pid);
    worker.pid = -1;
  }

  // The worker's pipe ended: it is ending, or it closed the pipe and lives on.
  void end_of_pipe(Worker& worker) {
    int status = 0;
    // A worker that exits closes its pipe a moment before it can be reaped: wait that moment,
    // so that its own status is the one reported.
    for (int tries = 0; tries < 200; ++tries) {
      if (::waitpid(worker.pid, &status, WNOHANG) == worker.pid) {
        ended(worker, status);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.stopped = Worker::Stop::PipeClosed;
    stop_and_reap(worker);
  }

  void stop_and_reap(Worker& worker) {
    static_cast<void>(::kill(-worker.pid, SIGKILL));
    static_cast<void>(::kill(worker.pid, SIGKILL));
    int status = 0;
    while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
    }
    ended(worker, status);
  }

  std::string cause_of(const Worker& worker, int status) const {
    if (WIFSIGNALED(status)) {
      return "killed by " + signal_text(WTERMSIG(status));
    }
    std::string cause = "ended the process with status " + std::to_string(WEXITSTATUS(status));
    if (!worker.exiting_how.empty()) {
      cause += " by " + worker.exiting_how;
    }
    return cause;
  }

  void ended(Worker& worker, int status) {
    static_cast<void>(::kill(-worker.pid, SIGKILL));  // what the test left running goes too
    close_fd(worker.commands);
    close_fd(worker.events);
    worker.pid = -1;
    const std::string cause = cause_of(worker, status);
    if (worker.running) {
      const std::size_t position = *worker.running;
      Failure failure = failure_at(test_at(position), FailureKind::ProcessEnded, cause);
      switch (worker.stopped) {
        case Worker::Stop::TimedOut:
          failure.kind = FailureKind::TimedOut;
          failure.message = "TIMED OUT after " + seconds_words(options_.timeout_seconds);
          failure.details = "(its worker was killed; the run goes on)";
          break;
        case Worker::Stop::PipeClosed:
          failure.message = "closed the worker's pipe to the harness; the worker was stopped";
          break;
        case Worker::Stop::Malformed:
          failure.message = "wrote into the worker's pipe to the harness; the worker was stopped";
          break;
        case Worker::Stop::None:
          break;
      }
      emit(position, ended_record(worker, std::move(failure)), &worker);
    }
    if (worker.running) {
      requeue_unstarted(worker);
    } else {
      errors_.push_back(std::string{worker.finish_sent ? "a worker ended after its last test"
                                                       : "a worker ended between tests"} +
                        " without its clean end: " + cause);
    }
    if ((!requeued_.empty() || next_ < order_.size()) && interrupted_by_ == 0 && spawn(worker)) {
      dispatch(worker);
    }
  }

  // The record of the worker's running test when the worker ended under it: its captured
  // output is what the capture files hold, since the worker could not send it.
  TestRecord ended_record(Worker& worker, Failure cause) {
    TestRecord record =
        judge_ended(test_at(*worker.running), std::move(worker.notes), std::move(cause));
    record.captured_stdout = read_capture(worker.capture_out);
    record.captured_stderr = read_capture(worker.capture_err);
    return record;
  }

  void stop_all(int signo) {
    interrupted_by_ = signo;
    const std::string by = "interrupted by " + signal_text(signo);
    for (Worker& worker : workers_) {
      if (worker.pid > 0) {
        static_cast<void>(read_events(worker));  // tests that ended before the signal count
      }
      if (worker.pid <= 0) {
        continue;
      }
      static_cast<void>(::kill(-worker.pid, SIGKILL));
      static_cast<void>(::kill(worker.pid, SIGKILL));
      int status = 0;
      while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
      }
      close_fd(worker.commands);
      close_fd(worker.events);
      worker.pid = -1;
      if (worker.running) {
        const std::size_t position = *worker.running;
        emit(position,
             ended_record(worker, failure_at(test_at(position), FailureKind::Interrupted, by)),
             &worker);
      }
      requeue_unstarted(worker);
    }
    finish_unstarted("not run: the run was " + by);
  }

  void finish_unstarted(const std::string& reason) {
    for (const std::size_t position : requeued_) {
      emit(position, unrun_record(test_at(position), Verdict::NotRun, reason), nullptr);
    }
    requeued_.clear();
    for (; next_ < order_.size(); ++next_) {
      emit(next_, unrun_record(test_at(next_), Verdict::NotRun, reason), nullptr);
    }
  }

  std::span<const TestDescription* const> tests_;
  const std::vector<std::size_t>& order_;
  const Options& options_;
  const SupervisorSetup& setup_;
  const SupervisorCallbacks& callbacks_;
  SignalHandling signals_;
  std::vector<std::optional<TestRecord>> records_;
  std::vector<Worker> workers_;
  std::deque<std::size_t> requeued_;  // sent to a worker that ended before it started them
  std::vector<pid_t> retired_;        // workers stopped after their clean end, not yet reaped
  std::size_t next_ = 0;
  int interrupted_by_ = 0;
  std::vector<std::string> errors_;
};

}  // namespace

std::string signal_text(int signo) {
  for (const SignalName& known : SIGNAL_NAMES) {
    if (known.signo == signo) {
      return known.name;
    }
  }
  return "signal " + std::to_string(signo);
}

SupervisedRun supervise(std::span<const TestDescription* const> tests,
                        const std::vector<std::size_t>& order, const Options& options,
                        const SupervisorSetup& setup, const SupervisorCallbacks& callbacks) {
  if (order.empty()) {
    return {};
  }
  Supervisor supervisor{tests, order, options, setup, callbacks};
  return supervisor.run();
}

}  // namespace quillmere_test_harness::detail
