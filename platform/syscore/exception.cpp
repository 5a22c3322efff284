/*
 * Formats the message once, at construction, so what() only returns a stored buffer.
 */
#include "syscore/syscore.h"

#include <cstdio>

QZException::QZException(const long& code) : m_code(code) {
    // The mask keeps 32 bits, so -1 prints as 0xFFFFFFFF even where long is wider.
    std::snprintf(m_text, sizeof m_text, "QZException 0x%08lX",
                  static_cast<unsigned long>(code) & 0xFFFFFFFFUL);
}

const char* QZException::what() const throw() { return m_text; }
