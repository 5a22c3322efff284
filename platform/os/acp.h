// The process's ANSI code page, the Linux stand-in for GetACP().
#ifndef I18N_OS_ACP_H
#define I18N_OS_ACP_H

namespace qzos {

// QZ_ACP when it holds a number, otherwise derived from the POSIX locale
// (LC_ALL, LC_CTYPE, LANG) as Windows derives it from the system locale.
// Read once per process.
unsigned GetACP();

// The code page Windows gives a POSIX locale name such as "ja_JP.UTF-8".
unsigned AcpFromLocaleName(const char* locale);

// Tests only: replaces the process's value (0 reads it again on next use).
void SetACPForTesting(unsigned codePage);

}  // namespace qzos

#endif
