// A whole-buffer conversion holds no more than its input, its output and a
// small constant, at every moment: checked in a child process whose address
// space is limited to that much, so that any moment of excess (two
// generations of the result buffer side by side, a buffer grown far past
// what is needed) fails the allocation.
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
