#include "stream_io.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli_error.h"

namespace {

std::string describe(const std::string& what, const std::string& name) {
    return what + " " + name + ": " + std::strerror(errno);
}

// An interrupted run must not leave its temporary file behind. One output is
// open at a time; its path sits in a fixed buffer the handler can read.
char pendingPath[4096];

extern "C" void removePendingAndDie(int sig) {
    if (pendingPath[0]) unlink(pendingPath);
    signal(sig, SIG_DFL);
    raise(sig);
}

void setPending(const std::string& path) {
    static bool installed = false;
    if (!installed) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, removePendingAndDie);
        installed = true;
    }
    std::size_t n = path.size() < sizeof pendingPath - 1 ? path.size() : 0;
    std::memcpy(pendingPath, path.data(), n);
    pendingPath[n] = '\0';
}

void clearPending() { pendingPath[0] = '\0'; }

std::string directoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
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

}  // namespace

InputFiles::InputFiles(const std::vector<std::string>& names) {
    if (names.empty()) {
        files.push_back({"-", 0});
        return;
    }
    try {
        for (const std::string& name : names) {
            int fd = name == "-" ? 0 : open(name.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) throw CliError(EXIT_IO, describe("cannot open", name));
            files.push_back({name, fd});
            struct stat st;
            if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
                errno = EISDIR;
                throw CliError(EXIT_IO, describe("cannot read", name));
            }
        }
    } catch (...) {
        closeAll();
        throw;
    }
}

InputFiles::~InputFiles() { closeAll(); }

void InputFiles::closeAll() {
    for (File& f : files)
        if (f.fd > 0) close(f.fd);
    files.clear();
}

std::size_t InputFiles::read(std::size_t i, std::vector<char>& buffer) {
    for (;;) {
        ssize_t n = ::read(files[i].fd, buffer.data(), buffer.size());
        if (n >= 0) return std::size_t(n);
        if (errno != EINTR) throw CliError(EXIT_IO, describe("cannot read", files[i].name));
    }
}

OutputTarget::OutputTarget(const std::string& name) {
    if (name.empty() || name == "-") return;
    target = name;
    std::string base = name.substr(name.rfind('/') + 1);
    std::string pattern = directoryOf(name) + "/." + base + ".XXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) throw CliError(EXIT_IO, describe("cannot write", name));
    temporary = path.data();
    setPending(temporary);
    if (fchmod(fd, modeFor(target)) != 0) fail();
}

OutputTarget::~OutputTarget() {
    if (temporary.empty()) return;
    if (fd >= 0) close(fd);
    unlink(temporary.c_str());
    clearPending();
}

// Removes the temporary file and reports errno's reason.
void OutputTarget::fail() {
    int saved = errno;
    if (fd >= 0) close(fd);
    fd = -1;
    if (!temporary.empty()) unlink(temporary.c_str());
    clearPending();
    temporary.clear();
    errno = saved;
    throw CliError(EXIT_IO, describe("cannot write", target));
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

// fsync before rename: after a crash the target holds either the old
// contents or the complete new ones, never a file of the right name but
// missing its data.
void OutputTarget::commit() {
    if (temporary.empty()) return;
    if (fsync(fd) != 0) fail();
    int closed = close(fd);
    fd = -1;
    if (closed != 0 || rename(temporary.c_str(), target.c_str()) != 0) fail();
    clearPending();
    temporary.clear();
    int dir = open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}
