// Catch2's implementation, in a file of its own: it is the largest thing the harness compiles
// and it does not change with the harness, so a build can take it prebuilt. It also holds the
// one thing of ours that needs the implementation's declarations: the bridge to Session.
#define CATCH_CONFIG_RUNNER
#include "catch2_config.hpp"
#include "catch2_session.hpp"

namespace quillmere_test_harness::detail {

struct CatchSession::Session {
  Catch::Session session;
};

CatchSession::CatchSession() : session_(std::make_unique<Session>()) {}
CatchSession::~CatchSession() = default;

int CatchSession::apply_command_line(int argc, char** argv) {
  return session_->session.applyCommandLine(argc, argv);
}
Catch::ConfigData& CatchSession::config_data() {
  return session_->session.configData();
}
Catch::Config& CatchSession::config() {
  return session_->session.config();
}
int CatchSession::run() {
  return session_->session.run();
}

}  // namespace quillmere_test_harness::detail
