/*
 * Checks that UTF-16LE bytes decode to units and encode back with the low byte first, and that a
 * trailing half unit is dropped.
 */
#include "text/utf16le.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf16le, LowByteFirstAndAnOddByteLeftOut) {
    const std::string bytes("A\0\xAC\x20\x3D\xD8\x00\xDE\xFF", 9);
    const std::u16string units = {u'A', u'\u20AC', char16_t(0xD83D), char16_t(0xDE00)};
    EXPECT_EQ(qzutf16le::Decode(bytes.data(), bytes.size()), units);
    EXPECT_EQ(qzutf16le::Encode(units), bytes.substr(0, 8));
    EXPECT_EQ(qzutf16le::Decode(bytes.data(), 1), u"");
    EXPECT_EQ(qzutf16le::UnitOf('\xFF', '\xFE'), char16_t(0xFEFF));
}

}  // namespace
