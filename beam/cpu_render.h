// Drawing a beam job on the CPU: float accumulation of the splats at full size, the saturating
// phosphor resolve, box reduction to the output size and the pixels in 8, 16 or 32 bits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "beam/beam_model.h"
#include "beam/beam_records.h"
#include "beam/frame_workers.h"
#include "beam/splat_builder.h"
#include "platform/pf_basic.h"

namespace phosmira {

// Builds the splat list, accumulates and resolves it, reduces it to the output size and writes
// every pixel of the output (outputWidth x outputHeight, clipped to the world). isFloat wins over
// isDeep when both are set.
void renderBeamCpu(const BeamRenderJob& job, PF_EffectWorld* world, bool isFloat, bool isDeep,
                   FrameWorkers* workers = nullptr);

// The resolved light of a full-size raster, held only where splats landed: tiles of kColumns x
// kRows pixels, null where no splat reached, which stands for all 0. Each row of a tile holds
// the red values of its kColumns pixels, then their green values, then their blue values. Tiles
// of the last column and row extend past the raster; those extra pixels are not part of the
// picture.
struct LightTiles {
  static constexpr int32_t kColumns = 32;
  static constexpr int32_t kRows = 16;
  static constexpr size_t kRowFloats = static_cast<size_t>(kColumns) * 3;  // one row of a tile
  static constexpr size_t kFloats = kRowFloats * kRows;

  int32_t width = 0, height = 0;
  int32_t tilesX = 0, tilesY = 0;
  std::vector<std::unique_ptr<float[]>> tiles;  // tilesX x tilesY, row-major

  // Where tile (tx, ty) is held in tiles.
  size_t slot(int32_t tx, int32_t ty) const {
    return static_cast<size_t>(ty) * static_cast<size_t>(tilesX) + static_cast<size_t>(tx);
  }
  const float* tile(int32_t tx, int32_t ty) const { return tiles[slot(tx, ty)].get(); }
};

// The same light as splatAndResolve, bit for bit, without a full-size raster: tiles no splat
// reaches are never allocated or visited. Sizes below 1 give no tiles. threads 0 picks the
// number of threads by the size of the work; any number gives the same bits. wide lets the
// eight-lane path run where the processor has AVX, and the vector resolve where it gives the
// bits of the platform's expf (resolveValues); without it four lanes and value-by-value
// resolving give the same bits.
LightTiles splatAndResolveTiles(const KtrGPUParams& params, const std::vector<KtrAccumPoint>& splats,
                                int threads = 0, bool wide = true);

// Work on a tile row once its light is complete, done by the thread that made it (while the tiles
// are in cache): take is called once for every tile row, rows of one call on one thread. It gets
// the resolved light or, when it resolves, the light as accumulated, which it resolves where it
// lies as it reads it (resolveValues; the tiles of the row are its own while it runs): that
// spares a pass over the tiles.
struct TileRowSink {
  std::function<void(const LightTiles& light, int32_t ty)> take;
  bool resolves = false;

  explicit operator bool() const { return static_cast<bool>(take); }
  void operator()(const LightTiles& light, int32_t ty) const { take(light, ty); }
};

// splatAndResolveTiles of the splat list the strokes stand for (appendStrokeSplats of each in
// order), bit for bit, without building the list: the layers of a stroke are prepared once for
// all its positions. sink, when given, gets every tile row, on at least sinkThreads threads, and
// is the only reader of the light: the tiles of a row it has taken are filled again with later
// rows, and the light returned then holds no tiles.
LightTiles splatAndResolveStrokeTiles(const KtrGPUParams& params, const std::vector<StrokeSplats>& strokes,
                                      int threads = 0, bool wide = true, const TileRowSink& sink = {},
                                      int sinkThreads = 1, FrameWorkers* workers = nullptr);
// The same for the strokes where they were planned (planSplatStrokes), which are not copied.
LightTiles splatAndResolveStrokeTiles(const KtrGPUParams& params, const PlannedStrokes& strokes, int threads = 0,
                                      bool wide = true, const TileRowSink& sink = {}, int sinkThreads = 1,
                                      FrameWorkers* workers = nullptr);

// The tiles as one width x height x 3 raster (the layout splatAndResolve returns).
void expandLightTiles(const LightTiles& light, std::vector<float>& resolved);

// writeOutputPixels of expandLightTiles(light) with outputWidth and outputHeight the tiles' size;
// unlit tiles become runs of the background pixel without being read.
void writeTiledOutputPixels(const LightTiles& light, PF_EffectWorld* world, bool isFloat, bool isDeep,
                            bool transparent);

// The writing of writeTiledOutputPixels for light of width x height, one tile row per call, and
// the threads it is worth; no sink when nothing would be written. resolves: the sink takes the
// light as accumulated and writes what writeTiledOutputPixels writes from it resolved.
struct TiledOutput {
  TileRowSink sink;
  int threads = 1;
};
TiledOutput tiledOutputWriter(PF_EffectWorld* world, int32_t width, int32_t height, bool isFloat, bool isDeep,
                              bool transparent, bool resolves = false);

// resolved becomes params.width x params.height x 3 floats (red, green, blue; row-major) holding
// 1 - exp(-v) of the light v that the splats add; empty when either size is below 1.
void splatAndResolve(const KtrGPUParams& params, const std::vector<KtrAccumPoint>& splats,
                     std::vector<float>& resolved, int threads = 0, bool wide = true);

// output becomes outputWidth x outputHeight x 3 floats, each the mean of the resolved values in
// its box of the full-size raster. All zeros when a size is not positive or resolved is smaller
// than fullWidth x fullHeight x 3.
void downsampleResolved(const std::vector<float>& resolved, int32_t fullWidth, int32_t fullHeight,
                        std::vector<float>& output, int32_t outputWidth, int32_t outputHeight);

// Writes raster (outputWidth x outputHeight x 3, values 0..1) into the world on opaque black or,
// with transparent, as straight colour with alpha = the brightest channel. Integer depths
// truncate. Only the first min(outputWidth, width, rowbytes / pixel size) pixels of the first
// min(outputHeight, height) rows are written; raster values beyond its end count as 0.
void writeOutputPixels(const std::vector<float>& raster, PF_EffectWorld* world, int32_t outputWidth,
                       int32_t outputHeight, bool isFloat, bool isDeep, bool transparent);

}  // namespace phosmira
