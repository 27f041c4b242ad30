#include "packagesalvage/TagTail.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace mendora {
namespace {

TagTail::States read(TagTail::States states, const QByteArray& bytes) {
    for (const char c : bytes)
        states = TagTail::Step(states, static_cast<unsigned char>(c));
    return states;
}

TEST(TagTail, ReadsWhatIsLeftOfATagUpToItsEnd) {
    const struct {
        const char* bytes;
        bool alive;
        bool ends;
    } cases[] = {
        {"w16cid w16 w16cex wp14\"", true, true}, // the rest of a value that holds blanks
        {"um 0 0 @1\"/", true, true},
        {"op=\"1417\" w:right='1417'", true, true}, // the rest of a name, then attributes
        {"/w:t", true, true},                       // an end tag without its "<"
        {"1417\" w:right=\"141", true, false},      // still inside a value
        {"quebec lima uniform w:t", true, false},   // words: only a value could hold them
        {"He said \"no\" w:t", true, false},
        {"It's 6\" tall w:t", false, false},
        {"a\"b", true, false},
        {"x <y", false, false},        // no tag holds "<"
        {"w:a=\"1\"w:b", true, false}, // the rest of a value in single quotes
    };
    for (const auto& c : cases) {
        const TagTail::States states = read(TagTail::kAnywhere, c.bytes);
        EXPECT_EQ(states != 0, c.alive) << c.bytes;
        EXPECT_EQ(TagTail::EndsAt(states), c.ends) << c.bytes;
    }
}

TEST(TagTail, UnknownBytesKeepTheTagOnlyWhereTheyCannotHaveEndedIt) {
    // One byte inside a value cannot be both its closing quote and the tag's ">".
    EXPECT_EQ(TagTail::AfterUnknownBytes(TagTail::kDoubleQuoted, 1),
              TagTail::kDoubleQuoted | TagTail::kAfterValue);
    EXPECT_EQ(TagTail::AfterUnknownBytes(TagTail::kDoubleQuoted, 0), TagTail::kDoubleQuoted);
    EXPECT_NE(TagTail::AfterUnknownBytes(TagTail::kAttributeName, 1), 0);
    EXPECT_EQ(TagTail::AfterUnknownBytes(TagTail::kDoubleQuoted, 2), 0);
    EXPECT_EQ(TagTail::AfterUnknownBytes(TagTail::kElementName, 1), 0);
    EXPECT_EQ(TagTail::AfterUnknownBytes(TagTail::kSingleQuoted, 1000000), 0);
    EXPECT_EQ(TagTail::AfterUnknownBytes(0, 5), 0);
}

// Text as well as tags: a ">" is never text, text ends at the end tag of its element, and unknown
// bytes after text may have opened that end tag.
TEST(TagTail, TextAndTagsAcrossUnknownBytes) {
    const auto across = [](TagTail::States states, std::int64_t count, const QByteArray& bytes) {
        states = TagTail::AcrossUnknownBytes(states, count);
        for (const char c : bytes)
            states = TagTail::StepWithText(states, static_cast<unsigned char>(c));
        return states;
    };
    const struct {
        const char* name;
        TagTail::States from;
        std::int64_t unknown;
        const char* bytes;
        bool alive;
        bool ended; // a tag ended: text, or what follows an end tag, may come
    } cases[] = {
        {"words go on as text", TagTail::kText, 1, "golf hotel", true, true},
        {"an end tag that lost its opener", TagTail::kText, 1, "/w:t>", true, true},
        {"a \">\" in text", TagTail::kText, 0, "a > b", false, false},
        // One byte after text opens a tag at most: no attribute can follow it.
        {"an attribute one byte after text", TagTail::kText, 1, "r:id=\"rId4\">", false, false},
        {"an attribute after room for an end tag and a name", TagTail::kText, 7, "r:id=\"rId4\">",
         true, true},
        {"an attribute after room for a name only", TagTail::kText, 3, "r:id=\"rId4\">", false,
         false},
        {"the rest of a value", TagTail::kEquals, 1, "rId4\" w:history=\"1\">", true, true},
        {"a tag that ends and text after it", TagTail::kAfterValue, 1, "text<", true, false},
    };
    for (const auto& c : cases) {
        const TagTail::States states = across(c.from, c.unknown, c.bytes);
        EXPECT_EQ(states != 0, c.alive) << c.name;
        EXPECT_EQ((states & (TagTail::kText | TagTail::kBetween)) != 0, c.ended) << c.name;
    }
}

} // namespace
} // namespace mendora
