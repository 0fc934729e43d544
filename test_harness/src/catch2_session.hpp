#pragma once

// Catch2 declares its Session only where its implementation is compiled (catch2_runtime.cpp);
// the runner reaches it through this.

#include "catch2_config.hpp"

#include <memory>

namespace quillmere_test_harness::detail {

class CatchSession {
 public:
  CatchSession();
  ~CatchSession();
  CatchSession(const CatchSession&) = delete;
  CatchSession& operator=(const CatchSession&) = delete;

  int apply_command_line(int argc, char** argv);
  Catch::ConfigData& config_data();
  Catch::Config& config();  // made from config_data() on first use
  int run();

 private:
  struct Session;
  std::unique_ptr<Session> session_;
};

}  // namespace quillmere_test_harness::detail
