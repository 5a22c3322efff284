/*
 * Runs the tool's binary in a child process and gives back its exit status with what it wrote. The
 * three runners only fill in a Spawn and hand it to spawn(), which prepares the files, forks,
 * feeds the pipe if there is one, waits, and only then reads the results and removes its temporary
 * files. TempDir and the small file helpers serve the tests and spawn() alike. Failures while
 * preparing throw in the parent, while the child reports its own through exit codes.
 */
#include "run_tool.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// mkstemp creates the file and fills in the Xs within the string, so the name returned is already
// taken; the caller has to unlink it.
std::string tempFile(const char* tag) {
    std::string pattern = std::string("/tmp/qzi18n-test-") + tag + ".XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    close(fd);
    return pattern;
}

// The pointers are borrowed and must outlive the call to spawn(). With neither input nor feed,
// standard input is an empty file.
struct Spawn {
    std::vector<std::string> args;
    const std::string* input = nullptr;  // or fed
    const ToolFeed* feed = nullptr;
    const std::string* outPath = nullptr;  // or captured
    ToolLimits limits;
};

// Called in the child after the fork, so failure leaves through _exit instead of throwing. Soft
// and hard limit are equal, and execv keeps them.
void limit(int resource, rlim_t value) {
    if (value == RLIM_INFINITY) return;
    const rlimit l{value, value};
    if (setrlimit(resource, &l) != 0) _exit(126);
}

// Writes what feed gives into fd until the end or until the reader leaves;
// SIGPIPE is held back meanwhile and then dropped, so only write() sees it.
void pour(int fd, const ToolFeed& feed) {
    sigset_t sigpipe, previous;
    sigemptyset(&sigpipe);
    sigaddset(&sigpipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &sigpipe, &previous);
    bool reading = true;
    // An empty piece ends the feed. After a failed write, feed is called once more and its piece
    // dropped.
    for (std::string piece = feed(); reading && !piece.empty(); piece = feed())
        for (size_t done = 0; reading && done < piece.size();) {
            const ssize_t n = write(fd, piece.data() + done, piece.size() - done);
            // An interrupted write leaves done as it was and is tried again; a short one moves it
            // on by n.
            if (n < 0 && errno != EINTR) reading = false;
            if (n > 0) done += size_t(n);
        }
    // The zero timeout makes this a poll. A SIGPIPE still pending when the old mask returns would
    // be delivered and could kill the test process.
    const timespec now{0, 0};
    while (sigtimedwait(&sigpipe, nullptr, &now) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

ToolResult spawn(const Spawn& s) {
    std::string in = tempFile("in"), out = s.outPath ? *s.outPath : tempFile("out"), err = tempFile("err");
    if (s.input) writeFile(in, *s.input);
    int feed[2] = {-1, -1};
    // Close-on-exec keeps the tool from inheriting the pipe's own descriptors. A write end left
    // open in it would hide the end of its input; the dup2 copy on 0 stays open.
    if (s.feed && pipe2(feed, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (s.feed && s.limits.pipeSize && fcntl(feed[1], F_SETPIPE_SZ, s.limits.pipeSize) < 0)
        throw std::runtime_error("cannot size the pipe");
    std::vector<char*> argv;
    std::string program = QZI18N_PATH;
    argv.push_back(program.data());
    // execv wants writable char pointers, so argv points into this copy, which must not change
    // afterwards.
    std::vector<std::string> copy = s.args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        int i = s.feed ? feed[0] : open(in.c_str(), O_RDONLY);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_TRUNC);
        if (i < 0 || o < 0 || e < 0) _exit(127);
        dup2(i, 0);
        dup2(o, 1);
        dup2(e, 2);
        limit(RLIMIT_AS, s.limits.addressSpace);
        limit(RLIMIT_FSIZE, s.limits.fileSize);
        limit(RLIMIT_CPU, s.limits.cpuSeconds);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (s.feed) {
        // Without this close the parent would itself count as a reader, and a write to a full pipe
        // would block forever once the tool had gone.
        close(feed[0]);
        pour(feed[1], *s.feed);
        // This is the tool's end of input, so it has to come before waitpid.
        close(feed[1]);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ToolResult r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (!s.outPath) r.out = readFile(out);
    r.err = readFile(err);
    unlink(in.c_str());
    if (!s.outPath) unlink(out.c_str());
    unlink(err.c_str());
    return r;
}

}  // namespace

ToolResult runTool(const std::vector<std::string>& args, const std::string& input) {
    Spawn s;
    s.args = args;
    s.input = &input;
    return spawn(s);
}

ToolResult runToolTo(const std::vector<std::string>& args, const std::string& outPath) {
    Spawn s;
    s.args = args;
    s.outPath = &outPath;
    return spawn(s);
}

ToolResult runToolLimited(const std::vector<std::string>& args, const ToolLimits& limits,
                          const ToolFeed& feed, const std::string& outPath) {
    Spawn s;
    s.args = args;
    s.feed = &feed;
    s.outPath = &outPath;
    s.limits = limits;
    return spawn(s);
}

TempDir::TempDir() {
    char pattern[] = "/tmp/qzi18n-cli.XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
}

TempDir::~TempDir() {
    // unlink removes no directories and rmdir needs an empty one, so tests should keep to plain
    // files here.
    for (const std::string& name : entries()) unlink(path(name).c_str());
    rmdir(dir.c_str());
}

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

// A file that cannot be opened reads as an empty string; use fileExists to tell the two apart.
std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
}

bool fileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}
