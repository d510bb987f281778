/*
 * Hands runGuarded small callables that return or throw and checks the code that comes back:
 * returned codes and thrown PF_Err failures keep their value, other exceptions become a fixed
 * error.
 */
#include "host/command_guard.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

namespace phosmira {
namespace {

TEST(CommandGuard, EveryThrownValueBecomesAnErrorCode) {
  EXPECT_EQ(runGuarded([] { return PF_Err{PF_Err_NONE}; }), PF_Err_NONE);
  EXPECT_EQ(runGuarded([] { return PF_Err{PF_Err_INVALID_INDEX}; }), PF_Err_INVALID_INDEX);
  // A body that only throws would deduce void, hence the written return type; PF_Err{} fixes the
  // thrown type, as handlers do not convert integers.
  EXPECT_EQ(runGuarded([]() -> PF_Err { throw PF_Err{PF_Err_BAD_CALLBACK_PARAM}; }),
            PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(runGuarded([]() -> PF_Err { throw PF_Err{A_Err_MISSING_SUITE}; }), A_Err_MISSING_SUITE);
  EXPECT_EQ(runGuarded([]() -> PF_Err { throw std::bad_alloc(); }), PF_Err_OUT_OF_MEMORY);
  // Derives from std::bad_alloc, so a handler for the base also takes it.
  EXPECT_EQ(runGuarded([]() -> PF_Err { throw std::bad_array_new_length(); }),
            PF_Err_OUT_OF_MEMORY);
  EXPECT_EQ(runGuarded([]() -> PF_Err { throw std::runtime_error("x"); }),
            PF_Err_INTERNAL_STRUCT_DAMAGED);
  // Not a std::exception, so a handler for that base would miss it.
  EXPECT_EQ(runGuarded([]() -> PF_Err { throw std::string("x"); }), PF_Err_INTERNAL_STRUCT_DAMAGED);
  // An integer of another type is not a host error code.
  EXPECT_EQ(runGuarded([]() -> PF_Err { throw 516L; }), PF_Err_INTERNAL_STRUCT_DAMAGED);
  // A thrown 0 must not turn a failure into success.
  EXPECT_EQ(runGuarded([]() -> PF_Err { throw PF_Err{PF_Err_NONE}; }),
            PF_Err_INTERNAL_STRUCT_DAMAGED);
}

}  // namespace
}  // namespace phosmira
