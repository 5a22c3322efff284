#include "text/buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(GrowBuffer, StartsEmptyAndAllocates128OnFirstAppend) {
    UnitBuffer b;
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.capacity, 0u);
    b.append(7);
    EXPECT_EQ(b.capacity, 128u);
    EXPECT_EQ(b.length, 1u);
    EXPECT_EQ(b.data[0], 7);
}

// 127 elements fit the first storage with the terminator's slot free; the
// 128th doubles the storage first.
TEST(GrowBuffer, KeepsOneSlotFreeAfterEveryAppend) {
    ByteBuffer b;
    for (int i = 0; i < 127; ++i) b.append(char(i));
    EXPECT_EQ(b.capacity, 128u);
    b.append(char(127));
    EXPECT_EQ(b.capacity, 256u);
    for (int i = 128; i < 1000; ++i) {
        b.append(char(i));
        ASSERT_LT(b.length, b.capacity);
    }
    EXPECT_EQ(b.capacity, 1024u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(b.data[i], char(i)) << i;
}

TEST(GrowBuffer, ReserveDoublesFrom128UntilOneSlotStaysFree) {
    struct Case {
        uint32_t total, capacity;
    };
    for (Case c :
         {Case{0, 128}, Case{1, 128}, Case{127, 128}, Case{128, 256}, Case{1000, 1024}, Case{1024, 2048}}) {
        UnitBuffer b;
        b.reserve(c.total);
        EXPECT_EQ(b.capacity, c.capacity) << c.total;
        EXPECT_EQ(b.length, 0u);
    }
}

// Past 32 MiB of storage, growth adds 32 MiB at a time (the storage is
// moved, not copied), so a large result is never far from its length.
TEST(GrowBuffer, GrowsBy32MiBStepsPast32MiB) {
    constexpr uint32_t MiB = 1u << 20;
    struct Case {
        uint32_t total, bytes;
    };
    for (Case c : {Case{32 * MiB - 1, 32 * MiB}, Case{32 * MiB, 64 * MiB}, Case{70 * MiB, 96 * MiB},
                   Case{129 * MiB, 160 * MiB}}) {
        ByteBuffer bytes;
        bytes.reserve(c.total);
        EXPECT_EQ(bytes.capacity, c.bytes) << c.total;
        UnitBuffer units;  // the same steps in bytes: 16 Mi units of two bytes
        units.reserve(c.total / 2);
        EXPECT_EQ(uint64_t(units.capacity) * 2, c.bytes) << c.total;
    }
}

TEST(GrowBuffer, NeverShrinksAndKeepsContents) {
    UnitBuffer b;
    const unsigned short values[] = {1, 2, 3};
    b.append(values, 3);
    b.reserve(300);
    EXPECT_EQ(b.capacity, 512u);
    EXPECT_EQ(b.length, 3u);
    EXPECT_EQ(b.data[2], 3);
    unsigned short* storage = b.data;
    b.reserve(5);
    b.clear();
    EXPECT_EQ(b.length, 0u);
    EXPECT_EQ(b.capacity, 512u);
    EXPECT_EQ(b.data, storage);
}

TEST(GrowBuffer, TailGivesRoomThatCommitTakes) {
    ByteBuffer b;
    b.append('a');
    char* room = b.tail(200);
    EXPECT_GT(b.capacity, 201u);
    room[0] = 'b';
    room[1] = 'c';
    b.commit(2);
    EXPECT_EQ(std::string(b.data, b.length), "abc");
    EXPECT_THROW(b.tail(size_t(UINT32_MAX)), std::length_error);
}

}  // namespace
