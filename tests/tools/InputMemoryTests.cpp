/*
 * Checks that one memory value is repeated for each input, and that 1, -1 and a missing file are
 * refused with CliError.
 */
#include <gtest/gtest.h>

#include "CliError.h"
#include "InputMemory.h"

namespace vesk::tools {
namespace {

TEST(InputMemory, MemoryParametersAreOneValueOrOnePerInput) {
  EXPECT_EQ(readMemoryParameters("0.25", 3), (std::vector<double>{0.25, 0.25, 0.25}));
  EXPECT_THROW(readMemoryParameters("1", 3), CliError);
  EXPECT_THROW(readMemoryParameters("-1", 3), CliError);
  EXPECT_THROW(readMemoryParameters("/no/such/file", 3), CliError);
}

}  // namespace
}  // namespace vesk::tools
