// The default picker: a numbered list at the terminal.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "langpick/langpick.h"

namespace {

// Locale names compare without letter case and with '-' and '_' alike, so
// that "fr-fr" preselects the row of "fr_FR".
bool sameLocale(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        const char x = *a == '-' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(*a)));
        const char y = *b == '-' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(*b)));
        if (x != y) return false;
    }
    // The loop stops at the shorter string, so equality needs both at their end: "fr" does not
    // match "fr_FR".
    return *a == *b;
}

// Returns a 1-based row number, which leaves 0 free to mean that no row is preselected.
std::size_t preselected(const LangpickRequest& request) {
    const std::vector<usl_item>& rows = *request.languages;
    if (!request.locale || !*request.locale) return 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (sameLocale(rows[i].locale.c_str(), request.locale)) return i + 1;
    }
    return 0;
}

void list(const LangpickRequest& request, std::size_t current) {
    const std::vector<usl_item>& rows = *request.languages;
    const char* title = request.texts[0] && *request.texts[0] ? request.texts[0] : "Choose a language";
    std::printf("%s\n", title);
    std::size_t nameWidth = 0;
    for (const usl_item& row : rows) nameWidth = std::max(nameWidth, row.longName.columns());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const qz_utf8string& name = rows[i].longName;
        // A printf field width counts bytes, so the name is padded by an empty string of the
        // missing columns instead: a 7-column name in a 10-column list gets 3 blanks. nameWidth is
        // the maximum, so the difference never goes below zero.
        std::printf(" %c %2zu  %s%*s  %s\n", i + 1 == current ? '*' : ' ', i + 1, name.c_str(),
                    static_cast<int>(nameWidth - name.columns()), "", rows[i].locale.c_str());
    }
}

// The row number read, 0 for none, or -1 for an answer to ask again.
long answer(const std::string& line, std::size_t current, std::size_t count) {
    std::string text = line;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    text.erase(0, start);
    // Without a preselected row current is 0, so an empty answer then means none.
    if (text.empty()) return static_cast<long>(current);
    if (text == "q" || text == "Q") return 0;
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    // Trailing characters make the answer invalid, and the sign is tested before the cast to
    // unsigned. With 3 rows, "3" gives 3, while "4", "-1" and "3x" give -1. An overflowing number
    // comes back as LONG_MAX or LONG_MIN and is rejected too.
    if (*end != '\0' || n < 0 || static_cast<unsigned long>(n) > count) return -1;
    return n;
}

bool readLine(std::string& line) {
    line.clear();
    int c;
    while ((c = std::getchar()) != EOF && c != '\n') line += static_cast<char>(c);
    // A last line that lacks its newline still counts as an answer; false means input ended with
    // nothing read.
    return c != EOF || !line.empty();
}

}  // namespace

ucs2string TerminalLangPicker::Pick(const LangpickRequest& request) {
    const std::vector<usl_item>& rows = *request.languages;
    // Tested before anything is printed, so a piped or redirected run gets no list and never waits
    // for input.
    if (rows.empty() || !isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return ucs2string();
    const std::size_t current = preselected(request);
    list(request, current);
    std::string line;
    for (;;) {
        if (current)
            std::printf("Number (Enter: %zu, 0: none): ", current);
        else
            std::printf("Number (0: none): ");
        // The prompt has no newline, so line-buffered output could hold it back while the read
        // waits.
        std::fflush(stdout);
        if (!readLine(line)) {
            std::printf("\n");
            return ucs2string();
        }
        const long chosen = answer(line, current, rows.size());
        if (chosen == 0) return ucs2string();
        // answer() has limited chosen to 1..rows.size(), so subtracting 1 gives a valid index.
        if (chosen > 0) return ucs2string(rows[static_cast<std::size_t>(chosen) - 1].longName);
        std::printf("Please answer with a number from 0 to %zu.\n", rows.size());
    }
}
