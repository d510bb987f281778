/*
 * Allocates the per-frame record with new and frees it with the matching delete behind a C-linkage
 * function.
 */
#include "records/frame_settings.h"

namespace phosmira {

FrameSettings* createFrameSettings() { return new FrameSettings{}; }

FrameSettings copyFrameSettings(const FrameSettings& settings) { return settings; }

}  // namespace phosmira

extern "C" void phosmiraDeleteFrameSettings(void* record) {
  delete static_cast<phosmira::FrameSettings*>(record);
}
