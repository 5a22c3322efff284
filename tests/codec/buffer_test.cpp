#include "codec/buffer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <string>

#include "i18n/helper.h"
#include "i18n/transformer.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define I18N_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define I18N_SANITIZED 1
#endif
#endif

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
    for (Case c : {Case{0, 128}, Case{1, 128}, Case{127, 128}, Case{128, 256}, Case{1000, 1024},
                   Case{1024, 2048}}) {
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

// A whole-buffer conversion holds no more than its input, its output and a
// small constant, at every moment: checked in a child process whose address
// space is limited to that much, so that any moment of excess (two
// generations of the result buffer side by side, a buffer grown far past
// what is needed) fails the allocation.

constexpr std::size_t kMiB = std::size_t(1) << 20;

// The size of the process's address space.
std::size_t addressSpace() {
    unsigned long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm) {
        if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    return pages * std::size_t(sysconf(_SC_PAGESIZE));
}

// In the child: converts `megabytes` of windows-1252 French text to UTF-8
// with the address space limited to what is mapped, plus the output and
// `slackMegabytes`. Exit 0: converted and right; 1: an allocation failed.
int convertUnderLimit(std::size_t megabytes, std::size_t slackMegabytes) {
    const std::string sentence = "Fran\xe7ois a re\xe7u le pr\xe9sent et l'a d\xe9j\xe0 lu. ";
    std::string input;
    input.reserve(megabytes * kMiB);
    while (input.size() + sentence.size() <= megabytes * kMiB) input += sentence;
    std::size_t expected = input.size();
    for (unsigned char c : input) expected += c >= 0xA0;  // two bytes of UTF-8 each

    qz_i18n_helper helper(1252);
    QZPCharTransformer& toUtf8 = helper.qz_2_utf8();
    toUtf8("warm up: every library and table in place");
    const rlimit limit = {addressSpace() + expected + slackMegabytes * kMiB, RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 2;
    try {
        toUtf8(input.data(), input.data() + input.size());
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return toUtf8.size() == expected ? 0 : 3;
}

TEST(TransformerMemory, WholeBufferConversionHoldsInputOutputAndASmallConstant) {
#ifdef I18N_SANITIZED
    GTEST_SKIP() << "a sanitizer's shadow memory fills the address space";
#endif
    // 120 MiB of input gives about 131 MiB of output, just past 128 MiB: a
    // buffer that doubled would hold 256 MiB, and one copied to grow would
    // hold 128 and 256 MiB at once.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(convertUnderLimit(120, 64));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: out of memory; 2: no limit; 3: wrong output size";
}

}  // namespace
