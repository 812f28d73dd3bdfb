// parser.cpp - the lexer: scanner, character classes, tokens and the tokenizer.
//
// Library calls: std::string, std::atof, std::cout (the tokenizer's diagnostic line).
//
// Every character is classified by one load from lexer::token_map. The tokenizer reads
// the text only at positions it has checked against the end, so neither a client's
// position nor a client's change to the class table can make it read outside the text or
// stop making progress.
#include "qel_scanner.h"
#include "qel_token.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <utility>

namespace lexer {

unsigned char token_map[256] = {};

const char* const op_z[26] = {"!",  "!=", "+",  "+=", "++", "-", "-=", "--", "*",
                              "*=", "**", "/",  "/=", "^",  "^=", "&", "&=", "|",
                              "|=", "=",  "==", "<",  "<=", ">",  ">=", nullptr};

namespace {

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

unsigned char class_of(char c)
{
    return token_map[static_cast<unsigned char>(c)];
}

// Operator characters that never pair with the character after them.
bool stands_alone(char c)
{
    switch (c) {
    case '(': case ')': case ',': case ':': case ';': case '[': case ']': case '`':
    case '{': case '}': case '~':
        return true;
    default:
        return false;
    }
}

// The end of what a scanner can reach: position is 32-bit.
std::int32_t reach(const std::string& text)
{
    return text.size() < static_cast<std::size_t>(INT32_MAX) ? static_cast<std::int32_t>(text.size())
                                                             : INT32_MAX;
}

// Consumes the character at `position`, which the caller has checked is inside the text.
void step(Scanner& s)
{
    if (s.text[static_cast<std::size_t>(s.position)] == '\n') {
        ++s.line;
        s.column = 1;
    } else {
        ++s.column;
    }
    ++s.position;
}

} // namespace

// ---- Scanner ------------------------------------------------------------------------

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
    --column;
}

void Scanner::operator++()
{
    if (position >= 0 && position < reach(text))
        step(*this);
}

Token* Scanner::GetToken(token_type& kind)
{
    const std::int32_t end = reach(text);
    if (position < 0) {
        kind = TOKEN_NONE;
        return nullptr;
    }
    for (;;) {
        while (position < end) {
            const char c = text[static_cast<std::size_t>(position)];
            if (c != ' ' && c != '\t' && c != '\n')
                break;
            step(*this);
        }
        if (position >= end) {
            kind = TOKEN_NONE;
            return nullptr;
        }

        const std::int32_t start = position;
        const std::int32_t start_line = line;
        const std::int32_t start_column = column;
        const char c = text[static_cast<std::size_t>(position)];
        const unsigned char k = class_of(c);
        Token* token = nullptr;

        if (k == TOKEN_DIGIT) {
            step(*this);
            while (position < end) {
                const char d = text[static_cast<std::size_t>(position)];
                if (class_of(d) != TOKEN_DIGIT && d != '.')
                    break;
                step(*this);
            }
            token = new DigitToken(TOKEN_DIGIT, text.substr(static_cast<std::size_t>(start),
                                                            static_cast<std::size_t>(position - start)));
        } else if (k == TOKEN_ID) {
            step(*this);
            while (position < end) {
                const unsigned char kd = class_of(text[static_cast<std::size_t>(position)]);
                if (kd != TOKEN_DIGIT && kd != TOKEN_ID)
                    break;
                step(*this);
            }
            token = new IdToken(TOKEN_ID, text.substr(static_cast<std::size_t>(start),
                                                      static_cast<std::size_t>(position - start)));
        } else if (k == TOKEN_STRING) {
            std::string content;
            step(*this); // the opening quote
            while (position < end) {
                const char ch = text[static_cast<std::size_t>(position)];
                if (ch == '\0')
                    break; // a zero byte ends the literal like the end of the text
                if (class_of(ch) == TOKEN_STRING) {
                    step(*this); // either quote closes, whichever opened
                    break;
                }
                step(*this);
                if (ch != '\\') {
                    content += ch;
                    continue;
                }
                if (position >= end)
                    break;
                switch (text[static_cast<std::size_t>(position)]) {
                case 'n': content += '\n'; break;
                case 't': content += '\t'; break;
                case '"': content += '"'; break;
                case '\\': content += '\\'; break;
                default: break; // an unknown escape drops both characters
                }
                step(*this);
            }
            token = new StringToken(TOKEN_STRING, std::move(content));
        } else if (k == TOKEN_SYMBOL) {
            std::string op(1, c);
            if (position + 1 < end && !stands_alone(c)) {
                const char d = text[static_cast<std::size_t>(position) + 1];
                if (d == c || d == '=')
                    op += d;
            }
            for (std::size_t i = 0; i < op.size(); ++i)
                step(*this);
            token = new SymbolToken(TOKEN_SYMBOL, std::move(op));
        } else {
            std::cout << "unrecongized character: " << static_cast<unsigned>(static_cast<unsigned char>(c))
                      << "/" << c << std::endl;
            step(*this);
            continue;
        }

        token->position = start;
        token->line = start_line;
        token->column = start_column;
        kind = static_cast<token_type>(k);
        return token;
    }
}

// ---- Tokens -------------------------------------------------------------------------

Token::Token(token_type type, std::string text)
    : type(type), text(std::move(text)), position(0), line(0), column(0)
{
}

Token::~Token() = default;

token_type Token::GetToken(Scanner*)
{
    return TOKEN_NONE;
}

DigitToken::DigitToken(token_type type, std::string text)
    : Token(type, std::move(text)), value(static_cast<float>(std::atof(this->text.c_str())))
{
}

token_type DigitToken::GetToken(Scanner* scanner)
{
    type = TOKEN_DIGIT;
    text.clear();
    if (scanner == nullptr)
        return TOKEN_DIGIT;
    for (char ch = scanner->GetChar(); ch != '\0' && (class_of(ch) == TOKEN_DIGIT || ch == '.');
         ch = scanner->GetChar())
        text += ch;
    position = scanner->position;
    line = scanner->line;
    column = scanner->column;
    return TOKEN_DIGIT;
}

IdToken::IdToken(token_type type, std::string text) : Token(type, std::move(text)) {}

StringToken::StringToken(token_type type, std::string text) : Token(type, std::move(text)) {}

SymbolToken::SymbolToken(token_type type, std::string text) : Token(type, std::move(text)), op(lookupOp(this->text)) {}

int SymbolToken::lookupOp(std::string text)
{
    for (int i = 0; op_z[i] != nullptr; ++i) {
        if (text == op_z[i])
            return i;
    }
    return 3;
}

} // namespace lexer
