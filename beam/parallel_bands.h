// Work of a frame split over threads. Callers give share k of n either the bands k, k + n,
// k + 2n, ... (rows of light tiles) or the k-th contiguous piece (rows of the analysis raster, a
// piece of the splat list), so that every output value is written by one thread only and the
// result does not depend on the number of threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "beam/frame_workers.h"

namespace phosmira {

// The most threads work is split over: the machine's cores, at most 8.
inline int mostBandThreads() {
  return static_cast<int>(std::max(1u, std::min(8u, std::thread::hardware_concurrency())));
}

// Threads for work split into this many bands: one thread per workPerThread units of work (so a
// small frame, where starting threads costs more than it saves, stays on one), at most
// mostBandThreads, and no more than there are bands.
inline int bandThreads(int32_t bands, size_t work, size_t workPerThread) {
  const int cores = mostBandThreads();
  const size_t byWork = std::max<size_t>(1, work / std::max<size_t>(1, workPerThread));
  return static_cast<int>(std::max<int64_t>(1, std::min<int64_t>({static_cast<int64_t>(cores), bands,
                                                                    static_cast<int64_t>(byWork)})));
}

// Threads for work too short to pay for starting threads of its own but worth splitting where a
// frame's workers take a share within microseconds: bandThreads on the workers, one without them.
inline int threadsOnWorkers(const FrameWorkers* workers, int32_t bands, size_t work, size_t workPerThread) {
  return workers != nullptr ? bandThreads(bands, work, workPerThread) : 1;
}

// The k-th of n contiguous pieces of total items: items first .. end - 1. The pieces cover every
// item once, in order.
struct Piece {
  size_t first, end;
};
inline Piece pieceOf(size_t total, int k, int n) {
  return Piece{total * static_cast<size_t>(k) / static_cast<size_t>(n),
               total * static_cast<size_t>(k + 1) / static_cast<size_t>(n)};
}

// Runs work(k, n) for k = 0 .. n-1, k = 0 on the calling thread, the others on the frame's
// workers when given (and free), else on threads started for them. A thread that cannot be
// started leaves its share to the calling thread; the first exception a share throws is rethrown
// after every thread has ended.
template <class Work>
void runOnThreads(int threads, Work&& work, FrameWorkers* workers = nullptr) {
  const int n = std::max(1, threads);
  std::vector<std::exception_ptr> failures(static_cast<size_t>(n));
  auto share = [&](int k) {
    try {
      work(k, n);
    } catch (...) {
      failures[static_cast<size_t>(k)] = std::current_exception();
    }
  };
  if (n == 1 || workers == nullptr || !workers->run(n, share)) {
    std::vector<std::thread> helpers;
    std::vector<int> notStarted;
    for (int k = 1; k < n; ++k) {
      try {
        helpers.emplace_back(share, k);
      } catch (const std::system_error&) {
        notStarted.push_back(k);
      }
    }
    share(0);
    for (const int k : notStarted) share(k);
    for (std::thread& t : helpers) t.join();
  }
  for (const std::exception_ptr& e : failures) {
    if (e) std::rethrow_exception(e);
  }
}

// Work in `pieces` pieces on `threads` threads (as runOnThreads starts them), each thread taking
// the lowest piece not yet taken until none is left: a thread held up (its core lent to another
// program, or pieces of uneven cost) leaves the rest to the others instead of holding the stage
// up. share(next) runs once on each thread, for what the thread keeps between its pieces; next()
// gives the piece to do next, or -1 when none is left. Which thread does a piece is not fixed, so
// nothing a piece writes may depend on it.
template <class Share>
void runOnThreadsByPiece(int threads, int pieces, Share&& share, FrameWorkers* workers = nullptr) {
  std::atomic<int> taken{0};
  auto next = [&taken, pieces] {
    const int piece = taken.fetch_add(1, std::memory_order_relaxed);
    return piece < pieces ? piece : -1;
  };
  runOnThreads(threads, [&](int, int) { share(next); }, workers);
}

// Pieces 0 .. pieces - 1 of work that keeps nothing between its pieces, work(piece) for each, on
// `threads` threads taking them as they come free (runOnThreadsByPiece).
template <class Work>
void forEachPieceOnThreads(int threads, int pieces, Work&& work, FrameWorkers* workers = nullptr) {
  runOnThreadsByPiece(threads, pieces, [&](auto next) {
    for (int piece; (piece = next()) >= 0;) work(piece);
  }, workers);
}

// Pieces for work split over `threads` threads that take them as they come free
// (runOnThreadsByPiece): a few per thread, one when there is one thread.
inline int piecesForThreads(int threads) { return threads > 1 ? threads * 4 : 1; }

// Two independent jobs: side by side, first on the calling thread, when threads is 2; otherwise
// first, then second, on the calling thread.
template <class First, class Second>
void runSideBySide(int threads, First&& first, Second&& second, FrameWorkers* workers = nullptr) {
  runOnThreads(
      threads >= 2 ? 2 : 1,
      [&](int k, int n) {
        if (k == 0) first();
        if (k == n - 1) second();
      },
      workers);
}

}  // namespace phosmira
