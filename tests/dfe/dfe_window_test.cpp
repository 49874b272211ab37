#include <gtest/gtest.h>
TEST(Dfe, Placeholder) {}
