#pragma once

// Catch2 as this harness uses it, the same in every file that includes it:
//  - its external interfaces (configuration, reporters, listeners) for the runner;
//  - no signal handlers of its own: Catch2's write reports from inside the handler and re-raise
//    into whatever the parent left (an ignored SIGINT became a segmentation fault);
//    process_guard.cpp reports crashes instead, with async-signal-safe calls only;
//  - a console wide enough that a failure's values stay on their lines.
#define CATCH_CONFIG_EXTERNAL_INTERFACES
#define CATCH_CONFIG_NO_POSIX_SIGNALS
#define CATCH_CONFIG_CONSOLE_WIDTH 160
#include <catch2/catch.hpp>
