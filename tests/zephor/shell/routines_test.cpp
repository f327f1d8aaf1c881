// The filter comparison of a text field, the one general routine a window uses.
#include "zephor/shell/filter_expr.h"

#include <gtest/gtest.h>

using namespace zephor::shell;

namespace {

TEST(Routines, AnApostropheCannotLeaveTheLiteral) {
    EXPECT_EQ(SIGNCHAR("EV1015", "D' .or. 'x"), "EV1015='D .or. x'");
}

}  // namespace
