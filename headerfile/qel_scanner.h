// qel_scanner.h - the lexer's cursor over a text and its character-class table.
//
//   lexer::Scanner scanner(text);
//   lexer::token_type kind;
//   while (lexer::Token* token = scanner.GetToken(kind)) { ...; delete token; }
//
// Bookkeeping: `line` and `column` are 1-based and belong to the character at `position`.
// Columns count bytes (a tab is one column); a line feed is the only line break, so the
// character after it is at column 1 of the next line; a carriage return is an ordinary
// character. Both counters stop at INT_MAX (2147483647) rather than overflow: in a text of
// more lines, or on a longer line, everything beyond reports INT_MAX.
#ifndef QEL_SCANNER_H
#define QEL_SCANNER_H

#include <cstdint>
#include <string>

namespace lexer {

// Character classes in lexer::token_map, and token classes (qel_token.h).
enum token_type : std::int32_t {
    TOKEN_NONE = 0,   // white space, characters that start no token, the terminating 0 / no token
    TOKEN_DIGIT = 1,  // 0-9 / number (DigitToken)
    TOKEN_ID = 2,     // A-Z a-z _ / identifier (IdToken)
    TOKEN_STRING = 3, // " and ' / string literal (StringToken)
    TOKEN_SYMBOL = 4  // operator and punctuation characters / operator (SymbolToken)
};

// The class of every character code, indexed by the code as an unsigned byte. One table
// for the process, shared by every scanner; clients may read and write it. Every Scanner
// constructor and every initScanner call refills it with the standard classes:
//   1: 0-9    2: A-Z a-z _    3: " '
//   4: ! # $ % & ( ) * + , - . / : ; < = > @ [ \ ] ^ ` { | } ~
//   0: everything else - codes 0 to 32 (tab, line feed, carriage return, space), ?, 127
//      and 128 to 255.
extern unsigned char token_map[256];

class Token;

// A cursor over an owned copy of a text. Fields are public: the token classes and clients
// read them, and a client may set `position` (with `line` and `column`) to resume scanning
// elsewhere. No operation reads outside the text, whatever `position` holds: a position
// below 0 or at or past the end reads as the character 0. Only the first 2147483647 bytes
// of a longer text can be reached.
class Scanner {
public:
    // Stores `text`, starts at position 0, line 1, column 1, and refills lexer::token_map.
    Scanner(std::string text);

    // Refills lexer::token_map with the standard classes, undoing any client change.
    // Touches no scanner; it may be called without one.
    static void initScanner();

    // The character at `position`, consumed with line/column bookkeeping; 0 with nothing
    // changed when `position` is outside the text.
    char GetChar();

    // The character at `position` without any change; 0 when `position` is outside the text.
    char PeekChar();

    // Steps back one character: `position` goes down by 1 when above 0; `column` always goes
    // down by 1 (to 0 on a fresh scanner, or directly after a line feed), except below
    // INT_MIN; `line` never changes.
    void PutBack();

    // Consumes the character at `position` as GetChar does, without a result. Outside the
    // text it does nothing.
    void operator++();

    // The next token, allocated with new (the caller deletes it through Token*), with its
    // class in `kind`; null and TOKEN_NONE at the end of the text, and on every later call.
    // Skips spaces, tabs and line feeds. A character that starts no token (class 0, or a
    // class above 4 written by a client) is skipped with the line
    //   "unrecongized character: " <code 0-255> "/" <the character>
    // on std::cout. A position outside the text counts as the end. The token's line and
    // column are those of its first character, its position that character's offset.
    Token* GetToken(token_type& kind);

    std::string text;
    std::int32_t position; // 0-based offset of the next character
    std::int32_t line;     // 1-based line of the character at `position`
    std::int32_t column;   // 1-based column of the character at `position`
};

} // namespace lexer

#endif
