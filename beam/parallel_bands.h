// Work split over threads by interleaved bands: thread k of n takes bands k, k + n, k + 2n, ...
// Bands here are rows of light tiles, so every pixel is touched by one thread only and the
// result does not depend on the number of threads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace phosmira {

// Threads for a frame with this many bands and this much work (pixels or splats): one for small
// frames, where starting threads costs more than it saves, else up to the machine's cores
// (at most 8, and no more than there are bands).
inline int bandThreads(int32_t bands, size_t work) {
  constexpr size_t kWorkPerThread = 20000;
  const unsigned cores = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  const size_t byWork = std::max<size_t>(1, work / kWorkPerThread);
  return static_cast<int>(std::max<int64_t>(1, std::min<int64_t>({static_cast<int64_t>(cores), bands,
                                                                    static_cast<int64_t>(byWork)})));
}

// Runs work(k, n) for k = 0 .. n-1, k = 0 on the calling thread. A thread that cannot be started
// leaves its share to the calling thread; the first exception a share throws is rethrown after
// every thread has ended.
template <class Work>
void runOnThreads(int threads, Work&& work) {
  const int n = std::max(1, threads);
  std::vector<std::exception_ptr> failures(static_cast<size_t>(n));
  auto share = [&](int k) {
    try {
      work(k, n);
    } catch (...) {
      failures[static_cast<size_t>(k)] = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  std::vector<int> inline_;
  for (int k = 1; k < n; ++k) {
    try {
      helpers.emplace_back(share, k);
    } catch (const std::system_error&) {
      inline_.push_back(k);
    }
  }
  share(0);
  for (const int k : inline_) share(k);
  for (std::thread& t : helpers) t.join();
  for (const std::exception_ptr& e : failures) {
    if (e) std::rethrow_exception(e);
  }
}

}  // namespace phosmira
