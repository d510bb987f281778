// The release's version in the forms other tools read, written by the property list generator
// beside the property list so that each product takes it from host/effect_identity.h: the Windows
// module's version resource, the Windows installer's definitions and a plain text line for the
// package scripts.
#pragma once

#include <string>

namespace phosmira {

// A resource script with the module's VERSIONINFO resource (id 1, US English, Unicode strings):
// file and product version MAJOR,MINOR,BUGFIX,BUILD, company, product name, description and file
// name.
std::string versionResourceScript();

// NSIS definitions: PHOSMIRA_VERSION ("1.0.0"), PHOSMIRA_VERSION_WITH_BUILD ("1.0.0.80"),
// PHOSMIRA_PUBLISHER and PHOSMIRA_DESCRIPTION.
std::string installerVersionDefinitions();

// "1.0.0" and a newline.
std::string versionLine();

}  // namespace phosmira
