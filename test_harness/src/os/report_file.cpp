/*
 * Abandons a report file: closes its descriptor and deletes any temporary it was written to,
 * leaving the target path untouched.
 */
#include "platform.hpp"

#include <cstdio>

namespace quillmere_test_harness::detail {

void discard_report_file(ReportFile& file) noexcept {
  close_descriptor(file.fd);
  file.fd = -1;
  if (!file.temporary.empty()) {
    static_cast<void>(std::remove(file.temporary.c_str()));
    file.temporary.clear();
  }
}

}  // namespace quillmere_test_harness::detail
