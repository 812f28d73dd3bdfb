// qel_token.h - the tokens lexer::Scanner::GetToken returns, and the operator table.
//
// Token classes: DigitToken (TOKEN_DIGIT: digits and full stops, `value` as a float),
// IdToken (TOKEN_ID: a letter or _ then letters, digits, _), StringToken (TOKEN_STRING:
// a literal's content after escapes, without its quotes) and SymbolToken (TOKEN_SYMBOL: one
// or two operator characters, `op` its index in op_z).
#ifndef QEL_TOKEN_H
#define QEL_TOKEN_H

#include <cstdint>
#include <string>

#include "qel_scanner.h"

namespace lexer {

// The operators SymbolToken::op indexes, ended by a null pointer:
//   0 !   1 !=   2 +   3 +=   4 ++   5 -   6 -=   7 --   8 *   9 *=   10 **   11 /   12 /=
//   13 ^  14 ^=  15 &  16 &=  17 |   18 |=  19 =   20 ==  21 <   22 <=  23 >   24 >=
extern const char* const op_z[26];

class Token {
public:
    // Stores `type` and `text` unchecked. A token made this way is at no place in a text:
    // position 0, line 0, column 0 (lines and columns of placed tokens start at 1).
    Token(token_type type, std::string text);
    virtual ~Token();

    // Does nothing and returns TOKEN_NONE; IdToken, StringToken and SymbolToken inherit it.
    virtual token_type GetToken(Scanner* scanner);

    token_type type;       // the token's class: 1 to 4 for tokens of the tokenizer
    std::string text;      // the token's characters (see the classes above)
    std::int32_t position; // tokenizer: offset of the first character; see DigitToken::GetToken
    std::int32_t line;     // 1-based line of the first character
    std::int32_t column;   // 1-based column of the first character
};

class DigitToken : public Token {
public:
    // As Token, then value = atof(text) narrowed to float: the longest valid beginning of
    // the text counts, so "1.2.3" has the value 1.2.
    DigitToken(token_type type, std::string text);

    // Reads digits and full stops with scanner->GetChar() into `text` (replacing it). The
    // character that ends the number is consumed too; at the end of the text nothing is.
    // Sets `type` to TOKEN_DIGIT and position, line and column to the scanner's values
    // after the read. `value` keeps what the constructor computed. A null scanner reads as
    // an empty text. Returns TOKEN_DIGIT.
    token_type GetToken(Scanner* scanner) override;

    float value;
};

class IdToken : public Token {
public:
    IdToken(token_type type, std::string text);
};

class StringToken : public Token {
public:
    StringToken(token_type type, std::string text);
};

class SymbolToken : public Token {
public:
    // As Token, then op = lookupOp(text).
    SymbolToken(token_type type, std::string text);

    // The index of `text` in op_z, compared as whole strings, or 3 (the index of "+=") when
    // it is not there: an operator outside the table, such as "(" or "<<", is told apart
    // from "+=" by its text only.
    static int lookupOp(std::string text);

    std::int32_t op;
};

} // namespace lexer

#endif
