#pragma once

#include <cstddef>
#include <string>

namespace mendora {

// Where the bytes of a part being rewritten go, in order.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // False when the bytes could not be kept.
    virtual bool write(const char* data, std::size_t length) = 0;
};

// Passes a document part's bytes on unchanged, except the references that the office refuses
// when the part they point to is missing: header and footer references, and the references to
// footnotes, endnotes and comments. The rebuilt package relates none of those parts, so each such
// reference would make the office refuse the whole document. Their start and end tags are
// dropped whole, with their attributes; every other byte is kept exactly. A tag that is not
// closed before the next "<" or within a tag's reach is no such reference and is kept as it
// stands.
class ReferenceDropper : public ByteSink {
public:
    explicit ReferenceDropper(ByteSink& next) : m_next(next) {}

    bool write(const char* data, std::size_t length) override;
    // Passes on what is still held (the part ended inside a tag); false on a failed write.
    bool finish();
    // The tags dropped so far.
    int dropped() const { return m_dropped; }

private:
    enum class State { Passing, Name, AfterName, InTag };

    bool take(char c);
    // Starts holding a tag at c ("<") or passes c on.
    bool pass(char c);
    // Gives up the held bytes: they go on as they were, and c is taken afresh.
    bool release(char c);
    bool heldIsNamePrefix(bool& whole) const;

    ByteSink& m_next;
    State m_state = State::Passing;
    std::string m_held;
    char m_quote = 0;
    int m_dropped = 0;
};

} // namespace mendora
