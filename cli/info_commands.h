// phosmira params and phosmira info: what the module declares.
#pragma once

#include <ostream>
#include <string>

namespace phosmira::cli {

// One line per parameter: index, name, disk ID, type, default, valid range, shown or hidden.
void runParams(const std::string& modulePath, std::ostream& out);

// The module's path, version, flags from global setup, its about text, and its property list when
// the list file is found beside the build (../resources/Phosmira.pipl from the module's folder).
void runInfo(const std::string& modulePath, std::ostream& out);

}  // namespace phosmira::cli
