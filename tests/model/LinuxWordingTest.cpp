// Every text the program can put on the screen, read from its sources as the compiler would:
// each string literal (adjacent literals joined), turned by platformText where the source hands
// it to platformText, must name nothing a Linux desktop does not have.
#include "model/PlatformText.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace wendloft
{
namespace
{
// One text as the program holds it: its literals joined and their escapes decoded.
struct SourceText
{
    std::string text;
    int line = 0;
    bool worded = false; // written inside the parentheses of a platformText call
};

bool isIdentifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// The C++ string literals of `source`, outside comments and include lines.
class LiteralReader
{
public:
    explicit LiteralReader(const std::string& text) : source(text) {}

    std::vector<SourceText> read()
    {
        while (at < source.size())
            step();
        flush();
        return texts;
    }

private:
    void step()
    {
        const char c = source[at];
        if (c == '\n')
        {
            ++line;
            ++at;
            lineStart = true;
            return;
        }
        if (std::isspace(static_cast<unsigned char>(c)) != 0)
        {
            ++at;
            return;
        }
        const bool include = lineStart && c == '#' && atIncludeLine();
        lineStart = false;
        if (include)
            return skipDirective();
        if (startsWith("//"))
            return skipUntil("\n", false);
        if (startsWith("/*"))
            return skipUntil("*/", true);
        if (c == '"')
            return readLiteral(false);
        if (c == '\'')
            return skipCharLiteral();
        if (std::isdigit(static_cast<unsigned char>(c)) != 0)
            return skipNumber();
        if (isIdentifierChar(c))
            return readIdentifier();
        punctuation(c);
        ++at;
    }

    bool atIncludeLine() const
    {
        size_t i = at + 1;
        while (i < source.size() && (source[i] == ' ' || source[i] == '\t'))
            ++i;
        return source.compare(i, 7, "include") == 0;
    }

    bool startsWith(const char* text) const { return source.compare(at, std::strlen(text), text) == 0; }

    void advanceTo(size_t end)
    {
        for (; at < end && at < source.size(); ++at)
            if (source[at] == '\n')
                ++line;
    }

    void skipUntil(const char* end, bool consumeEnd)
    {
        const auto found = source.find(end, at + 2);
        advanceTo(found == std::string::npos ? source.size() : found + (consumeEnd ? std::strlen(end) : 0));
    }

    // An include line names a file, not a text; it ends at the first line break not escaped by a
    // backslash.
    void skipDirective()
    {
        for (; at < source.size() && ! (source[at] == '\n' && source[at - 1] != '\\'); ++at)
            if (source[at] == '\n')
                ++line;
    }

    void skipCharLiteral()
    {
        endRun();
        for (++at; at < source.size() && source[at] != '\''; ++at)
            if (source[at] == '\\')
                ++at;
        ++at;
    }

    // Numbers may hold digit separators (10'000): they are no character literals.
    void skipNumber()
    {
        endRun();
        while (at < source.size() && (isIdentifierChar(source[at]) || source[at] == '.' || source[at] == '\''))
            ++at;
    }

    void readIdentifier()
    {
        const size_t start = at;
        while (at < source.size() && isIdentifierChar(source[at]))
            ++at;
        const auto name = source.substr(start, at - start);
        const bool quoteFollows = at < source.size() && source[at] == '"';
        if (quoteFollows && (name == "R" || name == "u8R" || name == "LR"))
            return readLiteral(true);
        if (quoteFollows && (name == "u8" || name == "L"))
            return;
        endRun();
        wordedCallPending = name == "platformText";
    }

    // Any token but a literal ends a run of adjacent literals.
    void endRun()
    {
        flush();
        wordedCallPending = false;
    }

    // Brackets are counted to know which literals lie inside a platformText call.
    void punctuation(char c)
    {
        const bool opensWordedCall = c == '(' && wordedCallPending;
        endRun();
        if (c == '(')
        {
            ++depth;
            if (opensWordedCall)
                wordedCalls.push_back(depth);
        }
        else if (c == ')')
        {
            if (! wordedCalls.empty() && wordedCalls.back() == depth)
                wordedCalls.pop_back();
            --depth;
        }
    }

    void readLiteral(bool raw)
    {
        if (! pending)
            pending = SourceText { {}, line, ! wordedCalls.empty() };
        ++at; // the opening quote
        if (raw)
        {
            const auto open = source.find('(', at);
            const auto close = ")" + source.substr(at, open - at) + "\"";
            const auto end = source.find(close, open);
            pending->text += source.substr(open + 1, end - open - 1);
            advanceTo(end + close.size());
            return;
        }
        while (at < source.size() && source[at] != '"')
        {
            if (source[at] == '\\')
                readEscape();
            else
                pending->text += source[at++];
        }
        ++at; // the closing quote
    }

    void readEscape()
    {
        const char c = source[at + 1];
        at += 2;
        switch (c)
        {
            case 'n': pending->text += '\n'; return;
            case 't': pending->text += '\t'; return;
            case 'r': pending->text += '\r'; return;
            case 'x':
            {
                size_t digits = 0;
                while (digits < 2 && std::isxdigit(static_cast<unsigned char>(source[at + digits])) != 0)
                    ++digits;
                pending->text += static_cast<char>(std::stoi(source.substr(at, digits), nullptr, 16));
                at += digits;
                return;
            }
            default: pending->text += c; return;
        }
    }

    void flush()
    {
        if (pending)
            texts.push_back(*pending);
        pending.reset();
    }

    const std::string& source;
    size_t at = 0;
    int line = 1;
    bool lineStart = true;
    int depth = 0;
    bool wordedCallPending = false;
    std::vector<int> wordedCalls; // the bracket depths of the platformText calls around
    std::optional<SourceText> pending;
    std::vector<SourceText> texts;
};

std::vector<SourceText> literalsIn(const std::string& source)
{
    return LiteralReader(source).read();
}

// Whether `word` stands in `text` as a word of its own (not inside PCM or Machine).
bool holdsWord(const std::string& text, const std::string& word)
{
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
    {
        const auto end = at + word.size();
        if ((at == 0 || ! isIdentifierChar(text[at - 1])) && (end == text.size() || ! isIdentifierChar(text[end])))
            return true;
    }
    return false;
}

// What a Linux desktop user would find untrue: another system's names, its settings and
// programs, and its key sign.
bool namesAnotherSystem(const std::string& text)
{
    for (const char* word : { "Mac", "Macs", "macOS", "MacOS", "PC", "PCs", "Finder", "Notepad", "Cubase" })
        if (holdsWord(text, word))
            return true;
    for (const char* phrase : { "System Settings", "Privacy & Security", "\xe2\x8c\x98" })
        if (text.find(phrase) != std::string::npos)
            return true;
    return false;
}

// The texts of `source` that would reach the screen naming another system.
std::vector<std::string> untrueTexts(const std::string& source)
{
    std::vector<std::string> found;
    for (const auto& literal : literalsIn(source))
    {
        const auto shown = literal.worded ? platformText(juce::String::fromUTF8(literal.text.c_str())).toStdString()
                                          : literal.text;
        if (namesAnotherSystem(shown))
            found.push_back(std::to_string(literal.line) + ": " + shown);
    }
    return found;
}

juce::File projectFolder()
{
    return juce::File(WENDLOFT_TEST_DATA_DIR).getParentDirectory().getParentDirectory();
}

TEST(LinuxWording, TheReaderFindsTheTextsAsTheCompilerJoinsThem)
{
    const std::string source = R"src(#include "capture/NowPlaying.h"
// Opens the Finder on a Mac
/* "Notepad" */ int n = 10'000; char q = '"';
status("Saved - open it in " "Notepad.");
tip(platformText("Record what " "your PC plays"), "the PC");
timer(platformText(describe("x") + ". The PC is kept awake"), "\xe2\x8c\x98" "Z", "a \"Mac\"");
menu("Fade\tDel", R"x(Raw PC)x", "PCM and Macintosh", "PC-free", "pc");
#define NOTE "Reveal it in Finder"
)src";
    const auto texts = literalsIn(source);
    ASSERT_EQ(texts.size(), 13u);
    EXPECT_EQ(texts[0].text, "Saved - open it in Notepad.");
    EXPECT_EQ(texts[0].line, 4);
    EXPECT_TRUE(texts[1].worded);
    EXPECT_EQ(texts[1].text, "Record what your PC plays");
    EXPECT_FALSE(texts[2].worded) << "after the platformText call closed";
    EXPECT_TRUE(texts[3].worded) << "inside a call inside platformText";
    EXPECT_EQ(texts[6].text, "a \"Mac\"");
    EXPECT_EQ(texts[7].text, "Fade\tDel");
    EXPECT_EQ(texts[8].text, "Raw PC");

    const std::vector<std::string> expected { "4: Saved - open it in Notepad.", "5: the PC", "6: \xe2\x8c\x98Z",
                                              "6: a \"Mac\"", "7: Raw PC", "7: PC-free", "8: Reveal it in Finder" };
    EXPECT_EQ(untrueTexts(source), expected);
}

TEST(LinuxWording, NoTextOfTheProgramNamesAnotherSystem)
{
    const auto sources = projectFolder().getChildFile("src");
    ASSERT_TRUE(sources.isDirectory()) << sources.getFullPathName();
    std::vector<std::string> untrue;
    for (const auto& entry : juce::RangedDirectoryIterator(sources, true, "*.cpp;*.h", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        // The one table that holds the phrases it replaces.
        if (file.getFileName() == "PlatformText.cpp")
            continue;
        for (const auto& text : untrueTexts(file.loadFileAsString().toStdString()))
            untrue.push_back(file.getRelativePathFrom(sources).toStdString() + ":" + text);
    }
    // The texts the program ships for the user to read.
    for (const auto& entry : juce::RangedDirectoryIterator(projectFolder().getChildFile("resources"), true, "*.txt",
                                                           juce::File::findFiles))
        if (namesAnotherSystem(entry.getFile().loadFileAsString().toStdString()))
            untrue.push_back(entry.getFile().getFileName().toStdString());
    EXPECT_EQ(untrue, std::vector<std::string> {});
}
} // namespace
} // namespace wendloft
