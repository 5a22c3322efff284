// Running the qzi18n binary from a test, with its standard streams in files.
#ifndef QZI18N_TESTS_RUN_TOOL_H
#define QZI18N_TESTS_RUN_TOOL_H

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
