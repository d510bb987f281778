#include "sources/shape_paths.h"

namespace phosmira {

// Path gathering arrives with the mask and shape reader; until then the layer offers no paths.
bool gatherShapePaths(const PF_InData*, SuiteAccess&, PolylineSet&, PolylineSet&) { return false; }

}  // namespace phosmira
