/*
 * Pins the failure text: the second number follows the colon, and the message loses its trailing
 * line break.
 */
#include "shell/startup/dpi.hpp"

#include <gtest/gtest.h>

namespace tolquen::startup {
namespace {

TEST(DpiFailure, ReadsLikeAFailedSystemCall) {
  EXPECT_EQ(dpi_failure(0, 0, "Access is denied.\r\n").message, "exit status 0: 0 Access is denied.");
  EXPECT_EQ(dpi_failure(0, 7, "winapi error #1234567").message, "exit status 0: 7 winapi error #1234567");
}

}  // namespace
}  // namespace tolquen::startup
