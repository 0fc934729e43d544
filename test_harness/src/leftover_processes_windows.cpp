#include "leftover_processes.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include <windows.h>

namespace quillmere_test_harness::detail {

bool adopt_orphans() noexcept {
  return false;  // the worker's job holds what it starts
}

std::vector<int> child_processes() {
  return {};
}

std::vector<Leftover> end_leftover_processes() {
  // The process list of the caller's own job (a null job handle names it): a header, then the
  // ids, as many as the buffer holds.
  alignas(JOBOBJECT_BASIC_PROCESS_ID_LIST) std::array<unsigned char, 4096> buffer{};
  if (!QueryInformationJobObject(nullptr, JobObjectBasicProcessIdList, buffer.data(),
                                 static_cast<DWORD>(buffer.size()), nullptr)) {
    return {};  // not in a job, or the system cannot say
  }
  JOBOBJECT_BASIC_PROCESS_ID_LIST header{};
  std::memcpy(&header, buffer.data(), sizeof header);
  constexpr std::size_t FIRST = offsetof(JOBOBJECT_BASIC_PROCESS_ID_LIST, ProcessIdList);
  const std::size_t listed = std::min<std::size_t>(
      header.NumberOfProcessIdsInList, (buffer.size() - FIRST) / sizeof(ULONG_PTR));
  std::vector<Leftover> leftovers;
  const DWORD self = GetCurrentProcessId();
  for (std::size_t k = 0; k < listed; ++k) {
    ULONG_PTR id = 0;
    std::memcpy(&id, buffer.data() + FIRST + k * sizeof id, sizeof id);
    const auto pid = static_cast<DWORD>(id);
    if (pid == self) {
      continue;
    }
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) {
      continue;  // ended since the list was made
    }
    if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
      const bool killed = TerminateProcess(process, 1) != 0;
      WaitForSingleObject(process, 1000);
      leftovers.push_back({static_cast<int>(pid), killed});
    }
    CloseHandle(process);
  }
  return leftovers;
}

}  // namespace quillmere_test_harness::detail
