// Files written whole or not at all: the bytes go to a temporary file beside the target, which
// replaces the target only once everything is written, so a failed run never damages a file
// that was already there.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace phosmira::cli {

// Calls write with an open temporary file, then renames it over path. Missing parent
// directories are created. Throws CliError naming the path when anything fails (write may throw
// too); the temporary file is removed on every failure.
void writeFileAtomically(const std::string& path, const std::function<void(std::FILE*)>& write);

}  // namespace phosmira::cli
