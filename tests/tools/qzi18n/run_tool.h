// Running the qzi18n binary from a test, with its standard streams in files.
#ifndef QZI18N_TESTS_RUN_TOOL_H
#define QZI18N_TESTS_RUN_TOOL_H

#include <sys/resource.h>

#include <functional>
#include <string>
#include <vector>

struct ToolResult {
    int exitCode = -1;  // the exit status, or -1 when killed by a signal
    std::string out, err;
};

// Runs qzi18n with `args`, `input` as its standard input.
ToolResult runTool(const std::vector<std::string>& args, const std::string& input = "");

// Like runTool, but with standard output going to the file `outPath`.
ToolResult runToolTo(const std::vector<std::string>& args, const std::string& outPath);

// Resource limits of the tool's process.
struct ToolLimits {
    rlim_t addressSpace = RLIM_INFINITY;  // bytes of virtual memory
    rlim_t fileSize = RLIM_INFINITY;      // bytes any file it writes may reach
    rlim_t cpuSeconds = RLIM_INFINITY;    // processor time, user and system
    int pipeSize = 0;  // capacity of the input pipe (0: the system's), so the most one read gets
};

// Skips a test that limits the tool's address space: sanitizers reserve
// terabytes of it, so no limit is useful there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QZ_SKIP_UNDER_SANITIZER() GTEST_SKIP() << "a sanitizer's address space has no useful limit"
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QZ_SKIP_UNDER_SANITIZER() GTEST_SKIP() << "a sanitizer's address space has no useful limit"
#endif
#endif
#ifndef QZ_SKIP_UNDER_SANITIZER
#define QZ_SKIP_UNDER_SANITIZER() (void)0
#endif

// The tool's standard input piece by piece: the next one, empty at the end.
using ToolFeed = std::function<std::string()>;

// Runs qzi18n under `limits`, standard input fed by `feed` through a pipe
// (what the tool leaves unread is dropped), standard output to `outPath`.
// The exit code is -1 when a limit's signal killed it.
ToolResult runToolLimited(const std::vector<std::string>& args, const ToolLimits& limits,
                          const ToolFeed& feed, const std::string& outPath);

// A fresh directory removed with its contents at destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path(const std::string& name) const { return dir + "/" + name; }
    std::vector<std::string> entries() const;  // names in the directory

  private:
    std::string dir;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);

#endif
