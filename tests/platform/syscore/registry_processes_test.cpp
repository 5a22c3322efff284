// syscore under concurrency: many processes and threads on one hive, and a
// writer killed in the middle of its writes.
#include "syscore/registry.h"
#include "syscore/syscore.h"

#include "temp_xdg.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kShared[] = "%QZRoot%\\Shared\\General\\Setup\\Languages\\Available";

std::string keyOf(int writer, int i) {
    return std::string(kShared) + "\\w" + std::to_string(writer) + "_" + std::to_string(i);
}

std::string read(const std::string& key, const char* name) {
    e_data_struct data;
    return CQZRegValue(eRegRootMachine, key.c_str()).Read(name, data) >= 0 ? data.str() : "<missing>";
}

// One writer's work: its own keys, one shared value, and reads in between.
// Returns the number of calls that failed.
int writerWork(int writer, int count) {
    int failures = 0;
    auto check = [&failures, writer](long result, const char* what) {
        if (result >= 0) return;
        ++failures;
        std::fprintf(stderr, "writer %d: %s failed with %ld\n", writer, what, result);
    };
    for (int i = 0; i < count; ++i) {
        std::string key = keyOf(writer, i);
        std::string text = "text " + std::to_string(writer) + "/" + std::to_string(i);
        check(CQZRegValue(eRegRootMachine, key.c_str()).Write("name", text.c_str()), "write");
        check(CQZRegValue(eRegRootMachine, kShared).Write("last", text.c_str()), "shared write");
        e_data_struct data;
        check(CQZRegValue(eRegRootMachine, key.c_str()).Read("name", data), "read");
        if (data.str() != text) check(-1, "read back");
        CQZRegEnumKey listing(eRegRootMachine, kShared);
        check(listing.Status(), "enumeration");
    }
    return failures;
}

// Every write is there, each writer's keys in the order it made them.
void expectEveryWrite(int writers, int count) {
    CQZRegEnumKey e(eRegRootMachine, kShared);
    std::vector<std::string> names;
    std::string name;
    while (e.GetNext(name) >= 0) names.push_back(name);
    EXPECT_EQ(names.size(), static_cast<size_t>(writers * count));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    std::vector<int> next(static_cast<size_t>(writers), 0);
    for (const std::string& n : names) {
        int w = std::stoi(n.substr(1));
        int i = std::stoi(n.substr(n.find('_') + 1));
        EXPECT_EQ(i, next[static_cast<size_t>(w)]++) << n;
    }
    for (int w = 0; w < writers; ++w)
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(read(keyOf(w, i), "name"), "text " + std::to_string(w) + "/" + std::to_string(i));
}

// Writers wait for each other as long as it takes: a machine under load can
// keep one waiting past the default busy timeout, which is a reported
// failure, not a lost write.
class RegistryProcesses : public TempXdg {
  protected:
    void SetUp() override {
        TempXdg::SetUp();
        qzreg::SetBusyTimeout(120000);
    }
};

TEST_F(RegistryProcesses, ManyProcessesWritingOneHiveLoseNoWrite) {
    const int writers = 8, count = 25;
    std::vector<pid_t> children;
    for (int w = 0; w < writers; ++w) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) _exit(writerWork(w, count) == 0 ? 0 : 1);
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed a call";
    }
    expectEveryWrite(writers, count);
    EXPECT_EQ(integrity(machineHive()), "ok");
}

TEST_F(RegistryProcesses, ManyThreadsWritingOneHiveLoseNoWrite) {
    const int writers = 6, count = 20;
    std::vector<int> failures(static_cast<size_t>(writers), 0);
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([&failures, w] { failures[static_cast<size_t>(w)] = writerWork(w, count); });
    for (std::thread& t : threads) t.join();
    for (int f : failures) EXPECT_EQ(f, 0);
    expectEveryWrite(writers, count);
}

// A writer that reports each write it got success for on a pipe, until it
// is killed.
pid_t startAcknowledgingWriter(int ackFd) {
    pid_t pid = fork();
    if (pid == 0) {
        std::string padding(2000, 'p');  // writes that span pages
        for (int i = 0;; ++i) {
            std::string text = std::to_string(i) + padding;
            std::string key = std::string(kShared) + "\\k" + std::to_string(i % 50);
            if (CQZRegValue(eRegRootMachine, key.c_str())
                    .Write(("v" + std::to_string(i)).c_str(), text.c_str()) >= 0) {
                if (::write(ackFd, &i, sizeof i) != sizeof i) _exit(1);
            }
        }
    }
    return pid;
}

TEST_F(RegistryProcesses, AWriterKilledMidStreamLeavesASoundHiveWithEveryAcknowledgedWrite) {
    int acknowledged = -1;
    for (int stopAfter : {5, 40, 120}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = startAcknowledgingWriter(fds[1]);
        ASSERT_GT(pid, 0);
        close(fds[1]);
        int i = 0, seen = 0;
        while (seen < stopAfter && ::read(fds[0], &i, sizeof i) == sizeof i) {
            acknowledged = std::max(acknowledged, i);
            ++seen;
        }
        kill(pid, SIGKILL);  // most likely inside the next write's transaction
        int status = 0;
        waitpid(pid, &status, 0);
        while (::read(fds[0], &i, sizeof i) == sizeof i) acknowledged = std::max(acknowledged, i);
        close(fds[0]);
        EXPECT_TRUE(WIFSIGNALED(status));

        ASSERT_EQ(integrity(machineHive()), "ok") << "after " << stopAfter;
        // Each run starts again at 0, so the latest run's writes are all there.
        for (int n = 0; n <= acknowledged; ++n) {
            std::string key = std::string(kShared) + "\\k" + std::to_string(n % 50);
            std::string text = read(key, ("v" + std::to_string(n)).c_str());
            ASSERT_EQ(text.substr(0, text.find('p')), std::to_string(n))
                << "write " << n << " after " << stopAfter;
        }
        acknowledged = -1;
    }
}

// The descriptors this process holds on the file.
int openDescriptors(const std::string& file) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(entry.path(), ec) == file) ++count;
    }
    return count;
}

// A process keeps its connection to a hive between calls; it still sees
// what another process commits, a hive made again in its place, and a
// forked child does its own work on its own connections.
TEST_F(RegistryProcesses, AKeptConnectionSeesEveryOtherWriter) {
    const std::string key = std::string(kShared) + "\\kept";
    ASSERT_EQ(CQZRegValue(eRegRootMachine, key.c_str()).Write("v", "parent"), 0);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(read(key, "v"), "parent");
    EXPECT_EQ(openDescriptors(machineHive()), 2) << "one reading and one writing connection serve every call";

    for (const char* text : {"child 1", "child 2"}) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = read(key, "v") != "<missing>" &&
                      CQZRegValue(eRegRootMachine, key.c_str()).Write("v", text) == 0 &&
                      read(key, "v") == text;
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(read(key, "v"), text);
    }

    std::filesystem::remove_all(m_dir + "/machine");
    EXPECT_EQ(read(key, "v"), "<missing>");
    ASSERT_EQ(CQZRegValue(eRegRootMachine, (std::string(kShared) + "\\other").c_str()).Write("v", "new hive"),
              0);
    EXPECT_EQ(read(key, "v"), "<missing>") << "the deleted hive's connection is not reused";
    EXPECT_EQ(read(std::string(kShared) + "\\other", "v"), "new hive");
    EXPECT_EQ(integrity(machineHive()), "ok");
}

}  // namespace
