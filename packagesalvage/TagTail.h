#pragma once

#include <cstdint>

namespace mendora {

// Recognises what damage leaves of a tag: the bytes from any point inside a tag up to its ">",
// read by the tag's own form (a name, then attributes name="value" or name='value' whose quoted
// values may hold blanks and any other byte but "<", then ">" or "/>"). Where the point lies is
// often unknown, so the recogniser follows every place inside a tag at once: a set of states,
// each a place in the form. A byte that no state can take empties the set.
class TagTail {
public:
    using States = std::uint32_t;

    enum State : States {
        kOpen = 1 << 0,           // just after "<": "/" or "?" may come before the name
        kOpenCloser = 1 << 17,    // after "</" or "<?", which a name must follow
        kElementName = 1 << 1,    // inside the element's name
        kAfterElement = 1 << 2,   // blanks after the name or after a value: an attribute or the end
        kAttributeName = 1 << 3,  // inside an attribute's name, which "=" must follow
        kAfterAttribute = 1 << 4, // blanks between an attribute's name and its "="
        kEquals = 1 << 5,         // after "=", before the value's opening quote
        kDoubleQuoted = 1 << 6,   // inside a value in double quotes
        kSingleQuoted = 1 << 7,   // inside a value in single quotes
        kAfterValue = 1 << 8,     // just after a value's closing quote
        kClosing = 1 << 9,        // after the "/" or "?" that only ">" may follow
        kEnded = 1 << 10,         // past the tag's ">": text, where any byte may come
        // In text, as StepWithText follows it: writers escape ">" there, so a ">" read in text
        // belongs to no text. A document part holds text only in text elements, so the tag after
        // text is the end tag of its element.
        kText = 1 << 11,
        kTextClose = 1 << 12, // the "<" after text, which "/" must follow
        kEndSlash = 1 << 16,  // the "/" of that end tag, which its name must follow
        kEndName = 1 << 13,   // inside the name of that end tag
        kEndBlank = 1 << 14,  // blanks after that name, which ">" must follow
        kBetween = 1 << 15,   // past that end tag: blanks, or the "<" of the next tag
    };

    // Every place inside a tag: where the bytes after damage begin when nothing is known.
    static constexpr States kAnywhere = kOpen | kOpenCloser | kElementName | kAfterElement |
                                        kAttributeName | kAfterAttribute | kEquals | kDoubleQuoted |
                                        kSingleQuoted | kAfterValue | kClosing;
    // Inside a value: there a ">" belongs to the value, and the tag goes on after it.
    static constexpr States kInValue = kDoubleQuoted | kSingleQuoted;

    // The blanks of XML: between attributes, and all that follows the last tag of a whole part.
    static constexpr bool IsBlank(unsigned char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

    // The states after the byte; kEnded when the byte is a ">" that ends the tag.
    static States Step(States states, unsigned char byte);
    // Whether a ">" ends the tag from one of the states.
    static bool EndsAt(States states) { return (Step(states, '>') & kEnded) != 0; }
    // Where the tag may stand after at most count unknown bytes of a well-formed tag that
    // followed the states; 0 when it may have ended among them, as the bytes after them may then
    // be text.
    static States AfterUnknownBytes(States states, std::int64_t count);

    // Step that follows text as well: kText takes any byte but "<" (which opens the end tag of
    // the text's element) and ">"; a tag's ">" leads to kText, and an end tag's to kBetween.
    static States StepWithText(States states, unsigned char byte);
    // Where text and tags may stand after at most count unknown bytes that followed the states,
    // as StepWithText reads: a tag may end among them and text go on, or text may open a tag.
    static States AcrossUnknownBytes(States states, std::int64_t count);
};

} // namespace mendora
