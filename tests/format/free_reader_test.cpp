#include "format/free_reader.h"

#include <gtest/gtest.h>

namespace {

TEST(FreeReader, ReadsIntegers) {
  format::FreeReader reader("1 2 3\n");
  std::int32_t a = 0, b = 0, c = 0;
  const format::Target items[] = {&a, &b, &c};
  EXPECT_TRUE(reader.read(items).ok());
  EXPECT_EQ(a + b + c, 6);
}

}  // namespace
