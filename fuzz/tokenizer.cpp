// tokenizer.cpp - Scanner::GetToken run to the end of arbitrary texts, against a model.
//
// Input: the text itself; or, when it starts with the byte FF, a client's changes to the
// class table first: FF, a count n (modulo 8), n pairs (character, class), then the text.
// A client may write any class into the table, and the tokenizer must still finish.
//
// Every token must lie where its position says, with the line and column of its first
// character, of that character's class, with exactly the characters its class takes
// (string literals decoded by the model's own rules). What lies between tokens must be
// white space or characters that start no token, each reported by its line on std::cout.
// The end must be null with TOKEN_NONE and the scanner at the end of the text, and stay so.
#include "harness.h"

#include <qel/qel_scanner.h>
#include <qel/qel_token.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// The operator table as documented; op_z must hold exactly these.
const char* const kOperators[25] = {"!", "!=", "+", "+=", "++", "-",  "-=", "--", "*", "*=", "**", "/", "/=",
                                    "^", "^=", "&", "&=", "|",  "|=", "=",  "==", "<", "<=", ">",  ">="};

struct Model {
    const std::string& text;
    unsigned char classes[256]; // the table as the client left it

    unsigned char class_of(char c) const { return classes[static_cast<unsigned char>(c)]; }

    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n'; }

    // Operator characters that never pair with the one after them.
    static bool stands_alone(char c) { return c != '\0' && std::strchr("(),:;[]`{}~", c) != nullptr; }

    // The end of the token of class k that starts at `start`; a string literal's decoded
    // text goes to `literal`.
    std::size_t token_end(std::size_t start, unsigned char k, std::string& literal) const
    {
        const std::size_t n = text.size();
        std::size_t i = start + 1;
        switch (k) {
        case lexer::TOKEN_DIGIT:
            while (i < n && (class_of(text[i]) == lexer::TOKEN_DIGIT || text[i] == '.'))
                ++i;
            return i;
        case lexer::TOKEN_ID:
            while (i < n && (class_of(text[i]) == lexer::TOKEN_DIGIT || class_of(text[i]) == lexer::TOKEN_ID))
                ++i;
            return i;
        case lexer::TOKEN_STRING:
            while (i < n && text[i] != '\0') {
                const char ch = text[i++];
                if (class_of(ch) == lexer::TOKEN_STRING)
                    break;
                if (ch != '\\') {
                    literal += ch;
                    continue;
                }
                if (i >= n)
                    break;
                const char e = text[i++];
                if (e == 'n')
                    literal += '\n';
                else if (e == 't')
                    literal += '\t';
                else if (e == '"' || e == '\\')
                    literal += e;
            }
            return i;
        default: // operator
            if (i < n && !stands_alone(text[start]) && (text[i] == text[start] || text[i] == '='))
                ++i;
            return i;
        }
    }
};

struct Cursor {
    std::size_t position = 0;
    std::int32_t line = 1;
    std::int32_t column = 1;

    void advance(const std::string& text, std::size_t to)
    {
        for (; position < to; ++position) {
            if (text[position] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
    }
};

int op_index(const std::string& text)
{
    for (int i = 0; i < 25; ++i)
        if (text == kOperators[i])
            return i;
    return 3;
}

void check_token(const Model& model, lexer::Token* token, std::size_t start, std::size_t end,
                 const std::string& literal)
{
    const std::string raw = model.text.substr(start, end - start);
    switch (token->type) {
    case lexer::TOKEN_DIGIT: {
        auto* digit = dynamic_cast<lexer::DigitToken*>(token);
        QEL_CHECK(digit != nullptr && digit->text == raw);
        const float expected = static_cast<float>(std::atof(raw.c_str()));
        QEL_CHECK(std::memcmp(&digit->value, &expected, sizeof expected) == 0);
        break;
    }
    case lexer::TOKEN_ID: QEL_CHECK(dynamic_cast<lexer::IdToken*>(token) != nullptr && token->text == raw); break;
    case lexer::TOKEN_STRING:
        QEL_CHECK(dynamic_cast<lexer::StringToken*>(token) != nullptr && token->text == literal);
        break;
    default: {
        auto* symbol = dynamic_cast<lexer::SymbolToken*>(token);
        QEL_CHECK(symbol != nullptr && symbol->text == raw);
        QEL_CHECK(symbol->op == op_index(raw));
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::size_t at = 0;
    unsigned edits = 0;
    if (size >= 2 && data[0] == 0xFF) {
        edits = data[1] % 8u;
        at = 2;
    }
    const std::size_t table_end = std::min(size, at + 2 * static_cast<std::size_t>(edits));
    const std::string text(reinterpret_cast<const char*>(data) + table_end, size - table_end);

    for (int i = 0; i < 25; ++i)
        QEL_CHECK(lexer::op_z[i] != nullptr && std::strcmp(lexer::op_z[i], kOperators[i]) == 0);
    QEL_CHECK(lexer::op_z[25] == nullptr);

    lexer::Scanner scanner(text);
    for (std::size_t i = at; i + 1 < table_end; i += 2)
        lexer::token_map[data[i]] = data[i + 1];
    Model model{text, {}};
    std::memcpy(model.classes, lexer::token_map, sizeof model.classes);

    std::ostringstream said;
    std::streambuf* const cout_buffer = std::cout.rdbuf(said.rdbuf());
    std::string expected_said;
    Cursor cursor;
    std::size_t previous_end = 0;
    for (;;) {
        lexer::token_type kind = static_cast<lexer::token_type>(77);
        lexer::Token* token = scanner.GetToken(kind);

        std::size_t start = previous_end;
        for (; start < text.size(); ++start) {
            const char c = text[start];
            if (Model::is_space(c))
                continue;
            const unsigned char k = model.class_of(c);
            if (k >= lexer::TOKEN_DIGIT && k <= lexer::TOKEN_SYMBOL)
                break;
            expected_said +=
                "unrecongized character: " + std::to_string(static_cast<unsigned char>(c)) + "/" + c + "\n";
        }
        if (start == text.size()) {
            QEL_CHECK(token == nullptr && kind == lexer::TOKEN_NONE);
            break;
        }
        QEL_CHECK(token != nullptr);
        const unsigned char k = model.class_of(text[start]);
        QEL_CHECK(kind == k && token->type == k);
        QEL_CHECK(token->position == static_cast<std::int32_t>(start));
        cursor.advance(text, start);
        QEL_CHECK(token->line == cursor.line && token->column == cursor.column);

        std::string literal;
        const std::size_t end = model.token_end(start, k, literal);
        check_token(model, token, start, end, literal);
        cursor.advance(text, end);
        QEL_CHECK(scanner.position == static_cast<std::int32_t>(end));
        QEL_CHECK(scanner.line == cursor.line && scanner.column == cursor.column);
        previous_end = end;
        delete token;
    }
    cursor.advance(text, text.size());
    QEL_CHECK(scanner.position == static_cast<std::int32_t>(text.size()));
    QEL_CHECK(scanner.line == cursor.line && scanner.column == cursor.column);

    // The end stays the end.
    lexer::token_type kind = lexer::TOKEN_SYMBOL;
    QEL_CHECK(scanner.GetToken(kind) == nullptr && kind == lexer::TOKEN_NONE);
    QEL_CHECK(scanner.position == static_cast<std::int32_t>(text.size()));
    QEL_CHECK(scanner.PeekChar() == '\0' && scanner.GetChar() == '\0');

    std::cout.rdbuf(cout_buffer);
    QEL_CHECK(said.str() == expected_said);
    QEL_CHECK(std::memcmp(model.classes, lexer::token_map, sizeof model.classes) == 0);
    return 0;
}
