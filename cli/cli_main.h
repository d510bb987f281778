// The phosmira command line: sub-commands render, trace, params and info.
#pragma once

#include <ostream>

namespace phosmira::cli {

// Runs the program with its arguments; returns the exit status (see cli_error.h). Errors are
// one line on err, "phosmira: " followed by the cause.
int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace phosmira::cli
