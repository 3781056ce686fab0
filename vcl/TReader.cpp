// SPDX-License-Identifier: GPL-3.0-or-later
#include "TReader.h"

#include <cctype>

namespace {

// Recursive-descent parser that turns the text into a tree in one forward pass. Object reads a
// header, then loops over properties and nested objects until its own "end", calling itself for
// each child, so nesting in the text becomes nesting in the result. The methods share one position
// and one line count, and any mismatch throws through Fail, so no partial tree is returned. The
// text is only viewed and must outlive the parser.
class TParser {
public:
    explicit TParser(std::string_view text) : FText(text) {}

    TStoredObject Object()
    {
        Expect("object");
        TStoredObject result;
        result.name = Identifier();
        SkipBlanks();
        if (Peek() != ':')
            Fail("':' expected");
        ++FPos;
        result.className = Identifier();
        for (;;) {
            // At the end of the text this finds no identifier and fails, so a missing "end" cannot
            // loop forever.
            const String word = Identifier();
            if (word == "end")
                return result;
            if (word == "object") {
                // Steps back over the word because the nested call expects to read "object"
                // itself. An identifier holds no line break, so the line count needs no
                // correction.
                FPos -= word.size();
                result.children.push_back(Object());
                continue;
            }
            SkipBlanks();
            if (Peek() != '=')
                Fail("'=' expected after " + word);
            ++FPos;
            result.properties.push_back({word, Value()});
        }
    }

    void End()
    {
        SkipBlanks();
        if (FPos != FText.size())
            Fail("text after the last 'end'");
    }

private:
    // The NUL returned at the end matches no delimiter or digit, so callers need no bounds check
    // of their own.
    char Peek() const { return FPos < FText.size() ? FText[FPos] : '\0'; }

    void SkipBlanks()
    {
        while (FPos < FText.size() && std::isspace(static_cast<unsigned char>(FText[FPos]))) {
            // Lines are counted only here, which suffices because no identifier, number or quoted
            // string may contain a line break.
            if (FText[FPos] == '\n')
                ++FLine;
            ++FPos;
        }
    }

    [[noreturn]] void Fail(const String& what) const
    {
        throw EReadError("Stored layout, line " + IntToStr(FLine) + ": " + what);
    }

    String Identifier()
    {
        SkipBlanks();
        const std::size_t start = FPos;
        // Dots belong to the word, so Font.Style comes back as one property name.
        while (FPos < FText.size() &&
               (std::isalnum(static_cast<unsigned char>(FText[FPos])) || FText[FPos] == '_' || FText[FPos] == '.'))
            ++FPos;
        if (FPos == start)
            Fail("identifier expected");
        return String(FText.substr(start, FPos - start));
    }

    void Expect(std::string_view word)
    {
        if (Identifier() != word)
            Fail(String(word) + " expected");
    }

    TStoredValue Value()
    {
        SkipBlanks();
        TStoredValue v;
        const char c = Peek();
        if (c == '\'') {
            v.kind = TStoredValue::vaString;
            v.text = Quoted();
        } else if (c == '[') {
            v.kind = TStoredValue::vaSet;
            ++FPos;
            SkipBlanks();
            // "[]" skips the loop and leaves members empty; an unclosed set fails in Identifier or
            // at the separator check.
            while (Peek() != ']') {
                v.members.push_back(Identifier());
                SkipBlanks();
                if (Peek() == ',')
                    ++FPos;
                else if (Peek() != ']')
                    Fail("',' or ']' expected");
                SkipBlanks();
            }
            ++FPos;
        } else if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
            v.kind = TStoredValue::vaInt;
            const std::size_t start = FPos;
            ++FPos;
            while (std::isdigit(static_cast<unsigned char>(Peek())))
                ++FPos;
            // A lone "-" or a number beyond long long makes stoll throw; both become an EReadError
            // with the line.
            try {
                v.number = std::stoll(String(FText.substr(start, FPos - start)));
            } catch (const std::exception&) {
                Fail("bad number");
            }
        } else {
            v.kind = TStoredValue::vaIdent;
            v.text = Identifier();
        }
        return v;
    }

    // 'text' with '' standing for one quote; the text is UTF-8 as it stands.
    String Quoted()
    {
        String text;
        ++FPos;
        for (;;) {
            if (FPos >= FText.size() || FText[FPos] == '\n')
                Fail("unterminated string");
            if (FText[FPos] == '\'') {
                // For 'a''b' the second quote is followed by another, so both are consumed and the
                // text becomes a'b.
                if (FPos + 1 < FText.size() && FText[FPos + 1] == '\'') {
                    text += '\'';
                    FPos += 2;
                    continue;
                }
                ++FPos;
                return text;
            }
            text += FText[FPos++];
        }
    }

    std::string_view FText;
    std::size_t FPos = 0;
    int FLine = 1;
};

} // namespace

TStoredObject ReadStoredLayout(std::string_view text)
{
    TParser parser(text);
    TStoredObject root = parser.Object();
    // Object stops right after the root's "end", so only this call rejects trailing text.
    parser.End();
    return root;
}
