#include "run_tool.h"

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

std::string tempFile(const char* tag) {
    std::string pattern = std::string("/tmp/qzi18n-test-") + tag + ".XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    close(fd);
    return pattern;
}

ToolResult spawn(const std::vector<std::string>& args, const std::string& input, const std::string* outPath) {
    std::string in = tempFile("in"), out = outPath ? *outPath : tempFile("out"), err = tempFile("err");
    writeFile(in, input);
    std::vector<char*> argv;
    std::string program = QZI18N_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        int i = open(in.c_str(), O_RDONLY);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_TRUNC);
        if (i < 0 || o < 0 || e < 0) _exit(127);
        dup2(i, 0);
        dup2(o, 1);
        dup2(e, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ToolResult r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (!outPath) r.out = readFile(out);
    r.err = readFile(err);
    unlink(in.c_str());
    if (!outPath) unlink(out.c_str());
    unlink(err.c_str());
    return r;
}

}  // namespace

ToolResult runTool(const std::vector<std::string>& args, const std::string& input) {
    return spawn(args, input, nullptr);
}

ToolResult runToolTo(const std::vector<std::string>& args, const std::string& outPath) {
    return spawn(args, "", &outPath);
}

TempDir::TempDir() {
    char pattern[] = "/tmp/qzi18n-cli.XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
}

TempDir::~TempDir() {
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
