// How the reference host fills the records and tables it hands to the effect: every byte it does
// not set carries kUnsetByte, so a module that reads a field or calls a slot at a wrong offset
// meets a recognisable pattern (a pointer of 0xA5A5A5A5A5A5A5A5 faults at once) instead of a
// plausible zero.
#pragma once

#include <cstring>
#include <type_traits>

namespace phosmira::testhost {

inline constexpr unsigned char kUnsetByte = 0xA5;

// A record with every byte set to the pattern; the caller then sets the fields it serves.
template <class T>
T patterned() {
  static_assert(std::is_trivially_copyable_v<T>);
  T value;
  std::memset(static_cast<void*>(&value), kUnsetByte, sizeof value);
  return value;
}

// A suite table as the host serves it: the host's full count of slots, those the reference host
// serves taken from `served` (a patterned() record with its functions set), every later slot the
// pattern.
template <class Suite>
class SuiteTable {
 public:
  explicit SuiteTable(const Suite& served) {
    static_assert(sizeof(Suite) <= sizeof slots_, "a suite declares more slots than the host has");
    std::memset(static_cast<void*>(slots_), kUnsetByte, sizeof slots_);
    std::memcpy(static_cast<void*>(slots_), &served, sizeof served);
  }
  const void* table() const { return slots_; }

 private:
  void* slots_[Suite::kSlotCount];
};

}  // namespace phosmira::testhost
