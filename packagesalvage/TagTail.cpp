#include "packagesalvage/TagTail.h"

#include <algorithm>

namespace mendora {

namespace {

// A byte of a name: anything that is neither a blank, nor a control byte, nor one of the bytes
// that give a tag its form. Bytes of multi-byte UTF-8 characters are name bytes.
bool isNameByte(unsigned char c) {
    switch (c) {
    case '<':
    case '>':
    case '=':
    case '"':
    case '\'':
    case '/':
    case '?':
        return false;
    default:
        return c >= 0x20 && c != 0x7F && !TagTail::IsBlank(c);
    }
}

// One byte of each kind that a well-formed tag may hold; what an unknown byte may have been.
constexpr unsigned char kByteKinds[] = {' ', 'a', '=', '"', '\'', '/', '>'};

// And those that text may hold where a tag may end: "<" opens the next one.
constexpr unsigned char kByteKindsWithText[] = {' ', 'a', '=', '"', '\'', '/', '>', '<'};

// The places reached from the states within at most count unknown bytes, each one of the kinds,
// as step reads them; past settle bytes nothing new is reached.
template <std::size_t N, typename StepFn>
TagTail::States reachable(TagTail::States states, std::int64_t count, std::int64_t settle,
                          const unsigned char (&kinds)[N], StepFn step) {
    TagTail::States reached = states;
    TagTail::States front = states;
    for (std::int64_t i = 0; i < std::min(count, settle) && front; ++i) {
        TagTail::States next = 0;
        for (const unsigned char kind : kinds)
            next |= step(front, kind);
        front = next & ~reached;
        reached |= next;
    }
    return reached;
}

// Past this many unknown bytes the set of places no longer grows: a tag's form has fewer states.
constexpr std::int64_t kStepsToSettle = 12;
// The same with text and the opening "<" among the places.
constexpr std::int64_t kStepsToSettleWithText = 14;

} // namespace

TagTail::States TagTail::Step(States states, unsigned char c) {
    States next = 0;
    const bool blank = IsBlank(c);
    const bool name = isNameByte(c);
    const bool closer = c == '/' || c == '?';
    if (states & kOpen) {
        if (name)
            next |= kElementName;
        else if (closer)
            next |= kOpenCloser;
    }
    if ((states & kOpenCloser) && name)
        next |= kElementName;
    if (states & kElementName) {
        if (name)
            next |= kElementName;
        else if (blank)
            next |= kAfterElement;
    }
    if (states & kAfterElement) {
        if (blank)
            next |= kAfterElement;
        else if (name)
            next |= kAttributeName;
    }
    if (states & kAttributeName) {
        if (name)
            next |= kAttributeName;
        else if (blank)
            next |= kAfterAttribute;
        else if (c == '=')
            next |= kEquals;
    }
    if (states & kAfterAttribute) {
        if (blank)
            next |= kAfterAttribute;
        else if (c == '=')
            next |= kEquals;
    }
    if (states & kEquals) {
        if (blank)
            next |= kEquals;
        else if (c == '"')
            next |= kDoubleQuoted;
        else if (c == '\'')
            next |= kSingleQuoted;
    }
    if ((states & kDoubleQuoted) && c != '<')
        next |= c == '"' ? kAfterValue : kDoubleQuoted;
    if ((states & kSingleQuoted) && c != '<')
        next |= c == '\'' ? kAfterValue : kSingleQuoted;
    if (states & kAfterValue) {
        if (blank)
            next |= kAfterElement;
    }
    // Where the element's name, its attributes or a closing "/" are complete, the tag may end.
    if (states & (kElementName | kAfterElement | kAfterValue)) {
        if (closer)
            next |= kClosing;
        else if (c == '>')
            next |= kEnded;
    }
    if ((states & kClosing) && c == '>')
        next |= kEnded;
    return next;
}

TagTail::States TagTail::AfterUnknownBytes(States states, std::int64_t count) {
    const States reached = reachable(states, count, kStepsToSettle, kByteKinds, Step);
    return (reached & kEnded) ? 0 : reached;
}

TagTail::States TagTail::StepWithText(States states, unsigned char c) {
    States next = Step(states, c);
    if (next & kEnded)
        next = static_cast<States>((next & ~kEnded) | kText);
    const bool blank = IsBlank(c);
    if (states & kText) {
        if (c == '<')
            next |= kTextClose;
        else if (c != '>')
            next |= kText;
    }
    if ((states & kTextClose) && c == '/')
        next |= kEndSlash;
    if ((states & kEndSlash) && isNameByte(c))
        next |= kEndName;
    if (states & kEndName) {
        if (isNameByte(c))
            next |= kEndName;
        else if (blank)
            next |= kEndBlank;
    }
    if ((states & kEndBlank) && blank)
        next |= kEndBlank;
    if ((states & (kEndName | kEndBlank)) && c == '>')
        next |= kBetween;
    if (states & kBetween) {
        if (blank)
            next |= kBetween;
        else if (c == '<')
            next |= kOpen;
    }
    return next;
}

TagTail::States TagTail::AcrossUnknownBytes(States states, std::int64_t count) {
    return reachable(states, count, kStepsToSettleWithText, kByteKindsWithText, StepWithText);
}

} // namespace mendora
