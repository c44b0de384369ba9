/*
 * Checks how TakeTextItem cuts a typed line into items at commas and quotes, and where it leaves
 * the position. The position is the only state carried from one take to the next, so repeated
 * calls on one InputLine walk through the line.
 */
#include "runtime/console/input_line.h"

#include <gtest/gtest.h>

namespace wavfeed::runtime {
namespace {

struct ItemCase {
  ByteString typed;
  ByteString item;
  std::size_t positionAfter;
};

void PrintTo(const ItemCase& itemCase, std::ostream* out) {
  *out << testing::PrintToString(itemCase.typed);
}

class TextItemTest : public testing::TestWithParam<ItemCase> {};

TEST_P(TextItemTest, TakesTheFirstItemOfTheLine) {
  InputLine line{GetParam().typed, 0};
  EXPECT_EQ(TakeTextItem(line), GetParam().item);
  EXPECT_EQ(line.position, GetParam().positionAfter);
}

// Blanks after a closing quote are skipped along with one comma: three bytes of "a" in quotes,
// four blanks and the comma give 8. Without quotes, trailing blanks stay in the item.
INSTANTIATE_TEST_SUITE_P(
    TypedLines, TextItemTest,
    testing::Values(ItemCase{"", "", 0}, ItemCase{"   ", "", 3},
                    ItemCase{"song.wav", "song.wav", 8},
                    ItemCase{"  my song.wav  ", "my song.wav  ", 15}, ItemCase{"a,b", "a", 2},
                    ItemCase{",a", "", 1}, ItemCase{"\"a b\",c", "a b", 6},
                    ItemCase{"\"abc", "abc", 4}, ItemCase{"\"\"", "", 2},
                    ItemCase{"\"a\"  \t\n, x", "a", 8}, ItemCase{"\"a\" b", "a", 4},
                    ItemCase{"a\"b\",c", "a\"b\"", 5}, ItemCase{"\t\n x", "x", 4},
                    ItemCase{"x\ty", "x\ty", 3}, ItemCase{"a , b", "a ", 3}));

TEST(TextItemTest, EachTakeStartsWhereTheLastStopped) {
  InputLine line{"one, \"two, three\" ,four", 0};
  EXPECT_EQ(TakeTextItem(line), "one");
  EXPECT_EQ(TakeTextItem(line), "two, three");
  EXPECT_EQ(TakeTextItem(line), "four");
  EXPECT_EQ(TakeTextItem(line), "");
}

}  // namespace
}  // namespace wavfeed::runtime
