#include "leftover_processes.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

namespace quillmere_test_harness::detail {
namespace {

std::wstring worker_job;  // its name, or empty

// True unless the worker's job says the caller is its only process.
bool may_have_left_processes() {
  if (worker_job.empty()) {
    return true;
  }
  HANDLE job = OpenJobObjectW(JOB_OBJECT_QUERY, FALSE, worker_job.c_str());
  if (job == nullptr) {
    return true;
  }
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  const BOOL read = QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                              sizeof accounting, nullptr);
  CloseHandle(job);  // at once: the run's handle alone keeps the job, and its end ends it
  return !read || accounting.ActiveProcesses > 1;
}

std::uint64_t creation_time(HANDLE process) {
  FILETIME made{};
  FILETIME ended{};
  FILETIME kernel{};
  FILETIME user{};
  if (!GetProcessTimes(process, &made, &ended, &kernel, &user)) {
    return 0;
  }
  return (std::uint64_t{made.dwHighDateTime} << 32U) | made.dwLowDateTime;
}

}  // namespace

std::wstring worker_job_name(std::uint64_t id) {
  return L"Local\\quillmere-worker-job-" + std::to_wstring(id);
}

void count_processes_by(std::wstring job_name) {
  worker_job = std::move(job_name);
}

Leftovers end_leftover_processes() {
  if (!may_have_left_processes()) {
    return {};
  }
  // The caller's descendants, by their parents' ids in a snapshot of the system's processes. (A
  // process whose parent has ended is not found: the worker's job kills it when the worker
  // ends.) A process made before the caller may carry the id of a parent long gone that the
  // caller now has: it is no child.
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    return {};
  }
  std::unordered_map<DWORD, DWORD> parent_of;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    parent_of[entry.th32ProcessID] = entry.th32ParentProcessID;
  }
  CloseHandle(snapshot);
  const DWORD self = GetCurrentProcessId();
  const std::uint64_t self_made = creation_time(GetCurrentProcess());
  const auto descends_from_self = [&](DWORD pid) {
    for (std::size_t depth = 0; depth < parent_of.size(); ++depth) {  // ids may form a loop
      const auto parent = parent_of.find(pid);
      if (parent == parent_of.end() || parent->second == pid) {
        return false;
      }
      if (parent->second == self) {
        return true;
      }
      pid = parent->second;
    }
    return false;
  };
  std::vector<Leftover> leftovers;
  for (const auto& [pid, parent] : parent_of) {
    if (pid == self || !descends_from_self(pid)) {
      continue;
    }
    HANDLE process = OpenProcess(
        PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) {
      continue;  // ended since the snapshot
    }
    if (creation_time(process) >= self_made && WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
      const bool killed = TerminateProcess(process, 1) != 0;
      WaitForSingleObject(process, 1000);
      leftovers.push_back({static_cast<int>(pid), killed});
    }
    CloseHandle(process);
  }
  std::sort(leftovers.begin(), leftovers.end(),
            [](const Leftover& a, const Leftover& b) { return a.pid < b.pid; });
  return {std::move(leftovers), 0};
}

}  // namespace quillmere_test_harness::detail
