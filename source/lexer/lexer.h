// lexer.h - what the scanner (scanner.cpp) and the tokenizer (tokenizer.cpp) share; not
// installed.
#ifndef QEL_LEXER_H
#define QEL_LEXER_H

#include <climits>
#include <cstdint>
#include <string>

#include "qel_scanner.h"

namespace lexer {
namespace detail {

// The class of `c` in lexer::token_map.
inline unsigned char class_of(char c)
{
    return token_map[static_cast<unsigned char>(c)];
}

// The end of what a scanner can reach: position is 32-bit.
inline std::int32_t reach(const std::string& text)
{
    return text.size() < static_cast<std::size_t>(INT32_MAX) ? static_cast<std::int32_t>(text.size()) : INT32_MAX;
}

// Line and column counters stop at INT32_MAX (= INT_MAX) instead of overflowing: a text of
// more lines, or a line of more bytes, reports INT32_MAX for everything beyond.
inline std::int32_t count_up(std::int32_t n)
{
    return n < INT32_MAX ? n + 1 : INT32_MAX;
}

inline std::int32_t count_up(std::int32_t n, std::int32_t by)
{
    return n <= INT32_MAX - by ? n + by : INT32_MAX;
}

// The line and column after consuming `c` at (line, column).
inline void count_character(char c, std::int32_t& line, std::int32_t& column)
{
    if (c == '\n') {
        line = count_up(line);
        column = 1;
    } else {
        column = count_up(column);
    }
}

} // namespace detail
} // namespace lexer

#endif
