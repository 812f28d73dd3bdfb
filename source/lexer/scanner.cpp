// scanner.cpp - lexer::Scanner's cursor over a text, and the character-class table.
//
// Library calls: std::memcpy, std::string.
//
// No operation reads the text outside [0, reach(text)), whatever `position` a client set.
#include "qel_scanner.h"

#include <cstring>
#include <utility>

#include "lexer/lexer.h"

namespace lexer {

unsigned char token_map[256] = {};

namespace {

using detail::reach;

struct ClassTable {
    unsigned char entry[256] = {};

    constexpr ClassTable()
    {
        for (int c = '0'; c <= '9'; ++c)
            entry[c] = TOKEN_DIGIT;
        for (int c = 'A'; c <= 'Z'; ++c)
            entry[c] = TOKEN_ID;
        for (int c = 'a'; c <= 'z'; ++c)
            entry[c] = TOKEN_ID;
        entry['_'] = TOKEN_ID;
        entry['"'] = TOKEN_STRING;
        entry['\''] = TOKEN_STRING;
        const char symbols[] = "!#$%&()*+,-./:;<=>@[\\]^`{|}~";
        for (int i = 0; symbols[i] != '\0'; ++i)
            entry[static_cast<unsigned char>(symbols[i])] = TOKEN_SYMBOL;
    }
};

constexpr ClassTable kStandardClasses;

// Consumes the character at `position`, which the caller has checked is inside the text.
void step(Scanner& s)
{
    detail::count_character(s.text[static_cast<std::size_t>(s.position)], s.line, s.column);
    ++s.position;
}

} // namespace

Scanner::Scanner(std::string text) : text(std::move(text)), position(0), line(1), column(1)
{
    initScanner();
}

void Scanner::initScanner()
{
    std::memcpy(token_map, kStandardClasses.entry, sizeof token_map);
}

char Scanner::GetChar()
{
    if (position < 0 || position >= reach(text))
        return 0;
    const char c = text[static_cast<std::size_t>(position)];
    step(*this);
    return c;
}

char Scanner::PeekChar()
{
    if (position < 0 || position >= reach(text))
        return 0;
    return text[static_cast<std::size_t>(position)];
}

void Scanner::PutBack()
{
    if (position > 0)
        --position;
    if (column > INT32_MIN)
        --column;
}

void Scanner::operator++()
{
    if (position >= 0 && position < reach(text))
        step(*this);
}

} // namespace lexer
