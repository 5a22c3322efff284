// Where the hives live: the XDG base directories of the user and of the
// machine.
#include "syscore/syscore.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace {

bool isAbsolute(const char* dir) { return dir && dir[0] == '/'; }

std::string homeDirectory() {
    const char* home = std::getenv("HOME");
    if (isAbsolute(home)) return home;
    struct passwd pw;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && isAbsolute(found->pw_dir))
        return found->pw_dir;
    return std::string();
}

// XDG base directories: relative entries are ignored, as the convention asks.
std::string userConfigDir() {
    const char* dir = std::getenv("XDG_CONFIG_HOME");
    if (isAbsolute(dir)) return dir;
    std::string home = homeDirectory();
    return home.empty() ? std::string() : home + "/.config";
}

const char kHiveFile[] = "/quazelle/registry.db";

// The absolute entries of XDG_CONFIG_DIRS, most important first.
std::vector<std::string> machineConfigDirs() {
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::string list = dirs ? dirs : "";
    std::vector<std::string> found;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        if (end > start && list[start] == '/') found.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    if (found.empty()) found.push_back("/etc/xdg");
    return found;
}

// Reads take the first directory that holds a hive, writes the first one.
std::string machineHivePath(bool forWriting) {
    std::vector<std::string> dirs = machineConfigDirs();
    struct stat st;
    if (!forWriting)
        for (const std::string& dir : dirs)
            if (lstat((dir + kHiveFile).c_str(), &st) == 0) return dir + kHiveFile;
    return dirs.front() + kHiveFile;
}

}  // namespace

namespace qzreg {

std::string HivePath(enumRegRoot root, bool forWriting) {
    if (root == eRegRootMachine) return machineHivePath(forWriting);
    std::string dir = root == eRegRootUser ? userConfigDir() : std::string();
    return dir.empty() ? std::string() : dir + kHiveFile;
}

}  // namespace qzreg
