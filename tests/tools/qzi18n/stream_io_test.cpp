// -o replaces its target atomically: a qzi18n killed at any moment of a
// conversion leaves the old file or the whole new one, with and without
// --sync (which adds only safety from a power cut).
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "run_tool.h"

extern char** environ;

namespace {

// Starts qzi18n with its standard input a pipe; returns the pid and the
// pipe's write end.
pid_t start(const std::vector<std::string>& args, int& input) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<std::string> all = {QZI18N_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, QZI18N_PATH, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    input = fds[1];
    return pid;
}

void writeAll(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;  // the reader was killed
        done += std::size_t(n);
    }
}

TEST(Durability, KilledAtAnyMomentLeavesTheOldFileOrTheWholeNewOne) {
    signal(SIGPIPE, SIG_IGN);
    std::string text;
    while (text.size() < (8u << 20))
        text += "Fran\xe7ois a re\xe7u le pr\xe9sent \x80 et l'a d\xe9j\xe0 lu.\n";
    TempDir dir;
    writeFile(dir.path("in"), text);
    const ToolResult converted = runTool({"convert", "-f", "1252", "-t", "UTF-8", dir.path("in")});
    ASSERT_EQ(converted.exitCode, 0) << converted.err;
    const std::string old = "the old contents\n";

    // Killed before any input, halfway through it, and at growing delays
    // after the whole input, which reach into the writing and the commit.
    struct Moment {
        std::size_t inputBytes;
        int delayMicroseconds;
    };
    std::vector<Moment> moments = {{0, 0}, {text.size() / 2, 0}};
    for (int delay = 0; delay <= 40000; delay += 2000) moments.push_back({text.size(), delay});
    for (const char* sync : {"", "--sync"}) {
        bool sawNew = false;
        for (const Moment& m : moments) {
            const std::string out = dir.path("out");
            writeFile(out, old);
            std::vector<std::string> args = {"convert", "-f", "1252", "-t", "UTF-8", "-o", out};
            if (*sync) args.push_back(sync);
            int input = -1;
            const pid_t pid = start(args, input);
            ASSERT_GT(pid, 0);
            writeAll(input, text.substr(0, m.inputBytes));
            if (m.inputBytes == text.size()) close(input);
            std::this_thread::sleep_for(std::chrono::microseconds(m.delayMicroseconds));
            kill(pid, SIGKILL);
            int status = 0;
            waitpid(pid, &status, 0);
            if (m.inputBytes != text.size()) close(input);
            const std::string now = readFile(out);
            ASSERT_TRUE(now == old || now == converted.out)
                << sync << " killed after " << m.inputBytes << " bytes and " << m.delayMicroseconds
                << " us: a file of " << now.size() << " bytes";
            sawNew = sawNew || now == converted.out;
        }
        EXPECT_TRUE(sawNew) << sync << ": no run finished before its kill, the late moments test nothing";
    }
}

TEST(Durability, SyncNeedsAnOutputFile) {
    EXPECT_EQ(runTool({"convert", "-f", "1252", "-t", "UTF-8", "--sync"}, "x").exitCode, 2);
    TempDir dir;
    const ToolResult synced =
        runTool({"convert", "-f", "1252", "-t", "UTF-8", "--sync", "-o", dir.path("out")}, "caf\xe9");
    ASSERT_EQ(synced.exitCode, 0) << synced.err;
    EXPECT_EQ(readFile(dir.path("out")), "caf\xc3\xa9");
}

}  // namespace
