// Text into the host's fixed-size buffers (return_msg of PF_OutData). The host's formatter,
// ansi.sprintf of the utility callbacks, writes without a bound, so the text is first formatted
// and cut to the buffer here, and the host is handed only "%s" with that text: the longest result
// it can write is the buffer's size.
#pragma once

#include <cstddef>
#include <cstdio>

#include "platform/host_api.h"

namespace phosmira {

// snprintf into text of size bytes, cut to fit; kept out of line so that cutting a text whose
// length the compiler can see is not reported as a mistake.
template <class... Args>
[[gnu::noinline]] void formatCut(A_char* text, std::size_t size, const char* format, Args... args) {
  if (std::snprintf(text, size, format, args...) < 0) text[0] = '\0';
}

// Formats like snprintf into buffer through the host's formatter; the text is cut to N - 1
// characters. Returns the host's result, or -1 (buffer untouched) when the host offers no
// formatter.
template <std::size_t N, class... Args>
A_long printToHost(const PF_InData* in_data, A_char (&buffer)[N], const char* format,
                   Args... args) {
  static_assert(N > 0);
  if (!in_data || !in_data->utils || !in_data->utils->ansi.sprintf) return -1;
  A_char text[N];
  formatCut(text, N, format, args...);
  return in_data->utils->ansi.sprintf(buffer, "%s", text);
}

}  // namespace phosmira
