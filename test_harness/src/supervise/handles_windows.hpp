#pragma once

// The Windows handles a dispatcher keeps for its workers: the inheritance of a started worker,
// limited to the handles it is given, and the pipe a thread of its own reads. Only
// worker_process_windows.cpp includes this.

#include <algorithm>
#include <array>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

namespace quillmere_test_harness::detail {

// Closes it unless it is none, and makes it none.
inline void close_handle(HANDLE& handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
  }
  handle = nullptr;
}

// A copy of `handle`, inheritable or not; null when it cannot be made.
inline HANDLE duplicate(HANDLE handle, bool inheritable) {
  HANDLE copy = nullptr;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, inheritable,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

// The worker's pipe to the dispatcher. An anonymous pipe cannot be waited on, so a thread of its
// own reads it and wakes the dispatcher; the thread keeps this alive while it reads.
class EventPipe {
 public:
  EventPipe(HANDLE pipe, HANDLE wake) : pipe_(pipe), wake_(wake) {}
  EventPipe(const EventPipe&) = delete;
  EventPipe& operator=(const EventPipe&) = delete;
  ~EventPipe() {
    CloseHandle(pipe_);
    CloseHandle(wake_);
    CloseHandle(ended_);
  }

  // On the reader thread: until the last writer is gone.
  void read_to_the_end() {
    std::array<char, 65536> chunk{};
    DWORD got = 0;
    while (ReadFile(pipe_, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) &&
           got != 0) {
      const std::lock_guard lock{mutex_};
      unread_.append(chunk.data(), got);
      SetEvent(wake_);
    }
    {
      const std::lock_guard lock{mutex_};
      at_end_ = true;
    }
    SetEvent(ended_);
    SetEvent(wake_);
  }

  // Appends what came, a bounded helping; false once nothing more can come.
  bool take_into(std::string& buffer) {
    constexpr std::size_t HELPING = 1U << 20U;
    const std::lock_guard lock{mutex_};
    const std::size_t size = std::min(unread_.size(), HELPING);
    buffer.append(unread_, 0, size);
    unread_.erase(0, size);
    return !unread_.empty() || !at_end_;
  }
  [[nodiscard]] bool has_news() {
    const std::lock_guard lock{mutex_};
    return !unread_.empty() || at_end_;
  }
  // Waits for the end of the pipe, up to `patience`.
  void wait_for_end(DWORD patience) const { WaitForSingleObject(ended_, patience); }

 private:
  HANDLE pipe_;
  HANDLE wake_;  // the dispatcher's, duplicated: it may end before this
  HANDLE ended_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::mutex mutex_;
  std::string unread_;
  bool at_end_ = false;
};

// The handles a worker starts with, given here: it inherits these and no other.
class Inheritance {
 public:
  Inheritance() = default;
  Inheritance(const Inheritance&) = delete;
  Inheritance& operator=(const Inheritance&) = delete;
  ~Inheritance() {
    for (HANDLE& handle : owned_) {
      close_handle(handle);
    }
    if (attributes_ != nullptr) {
      DeleteProcThreadAttributeList(attributes_);
    }
  }

  // `handle`, inherited by the worker; a copy of it made here is closed with this.
  HANDLE give(HANDLE handle, bool copy) {
    if (copy) {
      handle = duplicate(handle, true);
      if (handle == nullptr) {
        return nullptr;
      }
      owned_.push_back(handle);
    }
    if (std::find(handles_.begin(), handles_.end(), handle) == handles_.end()) {
      handles_.push_back(handle);
    }
    return handle;
  }
  // The attribute list that limits what the worker inherits to the handles given.
  LPPROC_THREAD_ATTRIBUTE_LIST attributes() {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      return nullptr;
    }
    attributes_ = list;
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      return nullptr;
    }
    return list;
  }

 private:
  std::vector<HANDLE> handles_;
  std::vector<HANDLE> owned_;
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST attributes_ = nullptr;
};

}  // namespace quillmere_test_harness::detail
