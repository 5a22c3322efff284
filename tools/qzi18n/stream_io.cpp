#include "stream_io.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "cli_error.h"

namespace {

std::string describe(const std::string& what, const std::string& name) {
    return what + " " + name + ": " + std::strerror(errno);
}

// An interrupted run must not leave its temporary files behind. Each output
// being written (one per job) holds a slot with its path, in fixed buffers
// the handler can read.
char pendingPaths[kMaxOutputs][4096];
std::atomic<bool> slotTaken[kMaxOutputs];

extern "C" void removePendingAndDie(int sig) {
    for (auto& path : pendingPaths)
        if (path[0]) unlink(path);
    signal(sig, SIG_DFL);
    raise(sig);
}

// The slot now holding `path`, or -1 when all are taken or the path is too
// long (the file is then not removed on a signal).
int setPending(const std::string& path) {
    static std::once_flag installed;
    std::call_once(installed, [] {
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, removePendingAndDie);
    });
    if (path.empty() || path.size() >= sizeof pendingPaths[0]) return -1;
    for (int slot = 0; slot < kMaxOutputs; ++slot) {
        if (slotTaken[slot].exchange(true)) continue;
        char* to = pendingPaths[slot];
        std::memcpy(to + 1, path.data() + 1, path.size() - 1);
        to[path.size()] = '\0';
        to[0] = path[0];  // last: the handler sees the whole path or none
        return slot;
    }
    return -1;
}

void clearPending(int& slot) {
    if (slot < 0) return;
    pendingPaths[slot][0] = '\0';
    slotTaken[slot] = false;
    slot = -1;
}

std::string directoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

[[noreturn]] void cannotWrite(const std::string& name) {
    throw CliError(EXIT_IO, describe("cannot write", name));
}

// The file a symbolic link leads to, followed link by link so that a
// dangling one names the file it would create; the link itself stays.
std::string finalPath(const std::string& name) {
    std::string path = name;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        char link[PATH_MAX];
        ssize_t n = readlink(path.c_str(), link, sizeof link);
        if (n < 0) cannotWrite(name);
        if (n == sizeof link) {
            errno = ENAMETOOLONG;
            cannotWrite(name);
        }
        std::string to(link, std::size_t(n));
        path = to[0] == '/' ? to : directoryOf(path) + "/" + to;
    }
    errno = ELOOP;
    cannotWrite(name);
}

// A new file gets the mode an ordinary create would give it; a replaced
// file keeps its own.
mode_t modeFor(const std::string& target) {
    struct stat st;
    if (stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Opens `name` ("-": standard input) for reading; throws CliError(EXIT_IO)
// for a file that cannot be opened or is a directory.
int openInput(const std::string& name) {
    int fd = name == "-" ? 0 : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw CliError(EXIT_IO, describe("cannot open", name));
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        if (fd > 0) ::close(fd);
        errno = EISDIR;
        throw CliError(EXIT_IO, describe("cannot read", name));
    }
    return fd;
}

}  // namespace

InputFiles::InputFiles(const std::vector<std::string>& names) : names(names) {
    if (this->names.empty()) this->names.push_back("-");
    for (const std::string& name : this->names) {
        int checked = openInput(name);
        if (checked > 0) ::close(checked);
    }
}

InputFiles::~InputFiles() { close(); }

void InputFiles::close() {
    if (fd > 0) ::close(fd);
    fd = -1;
}

void InputFiles::open(std::size_t i) {
    if (fd >= 0 && current == i) return;
    close();
    fd = openInput(names[i]);
    current = i;
}

std::size_t InputFiles::read(std::size_t i, std::vector<char>& buffer) {
    open(i);
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n >= 0) return std::size_t(n);
        if (errno != EINTR) throw CliError(EXIT_IO, describe("cannot read", names[i]));
    }
}

unsigned long long InputFiles::size(std::size_t i) {
    open(i);
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<unsigned long long>(st.st_size) : 0;
}

OutputTarget::OutputTarget(const std::string& name, bool durable) : durable(durable) {
    // Past a file-size limit, write() fails with EFBIG instead of the signal
    // killing the process before it can remove its temporary file.
    signal(SIGXFSZ, SIG_IGN);
    if (name.empty() || name == "-") return;
    target = name;
    struct stat st;
    if (stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // A FIFO or a device is written as it is: replacing it with a regular
        // file would leave its reader waiting and, for root, break /dev/null.
        fd = open(name.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) cannotWrite(name);
        return;
    }
    replaced = finalPath(name);
    std::string base = replaced.substr(replaced.rfind('/') + 1);
    std::string pattern = directoryOf(replaced) + "/." + base + ".XXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) cannotWrite(name);
    temporary = path.data();
    slot = setPending(temporary);
    if (fchmod(fd, modeFor(replaced)) != 0) fail();
}

OutputTarget::~OutputTarget() {
    if (target.empty()) return;  // standard output is not ours to close
    if (fd >= 0) close(fd);
    if (temporary.empty()) return;
    unlink(temporary.c_str());
    clearPending(slot);
}

// Removes the temporary file and reports errno's reason.
void OutputTarget::fail() {
    int saved = errno;
    if (fd >= 0) close(fd);
    fd = -1;
    if (!temporary.empty()) unlink(temporary.c_str());
    clearPending(slot);
    temporary.clear();
    errno = saved;
    cannotWrite(target);
}

void OutputTarget::write(const char* data, std::size_t size) {
    while (size) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
            data += n;
            size -= std::size_t(n);
        } else if (!target.empty()) {
            fail();
        } else {
            throw CliError(EXIT_IO, describe("cannot write", "standard output"));
        }
    }
}

// The rename alone is atomic for every process; surviving a power cut takes
// fsync before it (else the rename may reach the disk before the data, and
// the target read back empty or cut) and of the directory after it. That
// costs about as much wall time as the conversion of a large file, and
// neither iconv nor uconv pays it, so it is asked for.
void OutputTarget::commit() {
    if (target.empty() || fd < 0) return;
    if (temporary.empty()) {  // written in place
        int closed = close(fd);
        fd = -1;
        if (closed != 0) fail();
        return;
    }
    if (durable && fsync(fd) != 0) fail();
    int closed = close(fd);
    fd = -1;
    if (closed != 0 || rename(temporary.c_str(), replaced.c_str()) != 0) fail();
    clearPending(slot);
    temporary.clear();
    if (!durable) return;
    int dir = open(directoryOf(replaced).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}
