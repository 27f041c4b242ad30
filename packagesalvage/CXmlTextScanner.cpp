#include "packagesalvage/CXmlTextScanner.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace mendora {

namespace {

// How far the look ahead of canBeText goes: past the longest start tags that writers make, and
// across a few stretches of control bytes in one tag, so that its cost stays a small multiple of
// the part's bytes.
constexpr std::int64_t kTextLookAhead = 16 * 1024;
constexpr int kStretchesLookedAcross = 16;

// Reads bytes as text, with tags that stretches of unknown bytes may have opened in it.
class TextReading {
public:
    // Whether the bytes may be text, once the byte decides it.
    std::optional<bool> take(unsigned char c) {
        if (++m_looked > kTextLookAhead)
            return true;
        if (CXmlTextScanner::BreaksText(c)) {
            ++m_stretch;
            return std::nullopt;
        }
        if (m_stretch > 0) {
            if (++m_stretches > kStretchesLookedAcross)
                return true;
            m_states = TagTail::AcrossUnknownBytes(m_states, m_stretch);
            m_stretch = 0;
        }
        if (c == '<' && (m_states & TagTail::kText))
            return true;
        const TagTail::States next = TagTail::StepWithText(m_states, c);
        // A ">" that ends a tag which a stretch opened: the text and its end tag fit.
        if (c == '>' && (next & (TagTail::kText | TagTail::kBetween)))
            return true;
        if (next == 0)
            return false;
        m_states = next;
        return std::nullopt;
    }
    std::int64_t left() const { return kTextLookAhead - m_looked; }

private:
    TagTail::States m_states = TagTail::kText;
    std::int64_t m_stretch = 0;
    int m_stretches = 0;
    std::int64_t m_looked = 0;
};

} // namespace

CXmlTextScanner::CXmlTextScanner(platform::ExclusiveFile* file, platform::TextModeFile* output)
    : m_file(file), m_output(output), m_buffer(new unsigned char[kWindowSize]) {}

CXmlTextScanner::~CXmlTextScanner() = default;

template <typename Pred> std::int64_t CXmlTextScanner::findFirst(std::int64_t start, Pred wanted) {
    if (!m_file || start < 0)
        return -1;
    const std::int64_t length = m_file->size();
    std::int64_t pos = start;
    if (pos >= length)
        return -1;
    const auto searchWindow = [&](std::int64_t from) -> std::int64_t {
        const unsigned char* begin = m_buffer.get() + from;
        const unsigned char* end = m_buffer.get() + m_windowLength;
        const unsigned char* hit = std::find_if(begin, end, wanted);
        return hit == end ? -1 : m_windowOffset + (hit - m_buffer.get());
    };
    if (pos >= m_windowOffset && pos < m_windowOffset + m_windowLength) {
        const std::int64_t hit = searchWindow(pos - m_windowOffset);
        if (hit >= 0)
            return hit;
        pos = m_windowOffset + m_windowLength;
    }
    while (pos < length) {
        const std::int64_t want = std::min<std::int64_t>(kWindowSize, length - pos);
        const std::int64_t n = m_file->readAt(pos, m_buffer.get(), want);
        if (n <= 0) {
            m_windowLength = 0;
            return -1;
        }
        m_windowOffset = pos;
        m_windowLength = n;
        const std::int64_t hit = searchWindow(0);
        if (hit >= 0)
            return hit;
        pos += n;
    }
    return -1;
}

std::int64_t CXmlTextScanner::FindByte(unsigned char value, std::int64_t start) {
    return findFirst(start, [value](unsigned char c) { return c == value; });
}

unsigned char CXmlTextScanner::hitByte(std::int64_t hit) const {
    // A hit always lies in the window last read.
    return m_buffer[static_cast<std::size_t>(hit - m_windowOffset)];
}

std::int64_t CXmlTextScanner::FindRunStart(std::int64_t start) {
    const bool controls = m_controlsBreakRuns;
    // From a "<" the tag is followed byte by byte, so that damage inside it is known to lie
    // there.
    TagTail::States tag = 0;
    bool first = true;
    const std::int64_t opener = findFirst(start, [controls, &tag, &first](unsigned char c) {
        if (c == '>' || (controls && BreaksText(c)))
            return true;
        tag = first && c == '<' ? TagTail::States{TagTail::kOpen} : TagTail::Step(tag, c);
        first = false;
        return false;
    });
    if (opener < 0)
        return -1;
    if (!controls || hitByte(opener) == '>')
        return opener + 1;
    return runStartAfterDamage(opener, tag);
}

CXmlTextScanner::Tail CXmlTextScanner::readTail(std::int64_t from, TagTail::States states) {
    Tail tail;
    unsigned char previous = 0;
    tail.end = findFirst(from, [&tail, &states, &previous](unsigned char c) {
        if (c == '>' || c == '<' || BreaksText(c))
            return true;
        states = TagTail::Step(states, c);
        tail.attributes = tail.attributes || (previous == '=' && (c == '"' || c == '\''));
        previous = c;
        return states == 0;
    });
    tail.states = states;
    if (states == 0) {
        tail.kind = Tail::Kind::Text;
    } else if (tail.end < 0) {
        tail.kind = Tail::Kind::PartEnd;
    } else {
        const unsigned char c = hitByte(tail.end);
        tail.kind = c == '>'   ? Tail::Kind::Closer
                    : c == '<' ? Tail::Kind::Text
                               : Tail::Kind::Damage;
    }
    return tail;
}

bool CXmlTextScanner::canBeText(std::int64_t from) {
    TextReading reading;
    std::int64_t pos = from;
    if (pos >= m_windowOffset && pos < m_windowOffset + m_windowLength) {
        for (std::int64_t i = pos - m_windowOffset; i < m_windowLength; ++i)
            if (const std::optional<bool> decided = reading.take(m_buffer[i]))
                return *decided;
        pos = m_windowOffset + m_windowLength;
    }
    // Past the window the bytes are read on their own, so the window stays for the searches
    // that go on from `from`.
    const std::int64_t want = std::min(reading.left(), m_file->size() - pos);
    if (want > 0) {
        std::vector<unsigned char> more(static_cast<std::size_t>(want));
        const std::int64_t n = m_file->readAt(pos, more.data(), want);
        for (std::int64_t i = 0; i < n; ++i)
            if (const std::optional<bool> decided = reading.take(more[i]))
                return *decided;
    }
    return true;
}

std::int64_t CXmlTextScanner::runStartAfterDamage(std::int64_t stretch, TagTail::States tag) {
    // A whole stretch of control bytes is one boundary, and damage falls inside tags as often as
    // between them. The bytes after a stretch are what is left of a tag when the tag's form reads
    // them up to its ">", or up to the next stretch where they hold an attribute's "=" and
    // quote; the run then begins after that ">", as the ">" ... "<" rule begins it, or the next
    // stretch is looked at in turn. Any other bytes are words, and the run begins right after
    // the stretch, so that none is lost: a tag's remainder holds no blank outside its quotes
    // but between attributes, and no "<".
    for (;;) {
        const std::int64_t after =
            findFirst(stretch, [](unsigned char c) { return !BreaksText(c); });
        if (after < 0)
            return -1;
        // Where the stretch began inside a tag and is too short to have held the tag's end, what
        // follows it is still that tag.
        const TagTail::States inside = TagTail::AfterUnknownBytes(tag, after - stretch);
        Tail tail;
        if (inside != 0)
            tail = readTail(after, inside);
        // Where the tag's form cannot go on there, the damage held more than it could: the bytes
        // are read again from any place inside a tag.
        const bool stillInside = inside != 0 && tail.kind != Tail::Kind::Text;
        if (!stillInside)
            tail = readTail(after, TagTail::kAnywhere);
        if (tail.kind == Tail::Kind::Closer && (stillInside || TagTail::EndsAt(tail.states)))
            return tail.end + 1;
        // Bytes that hold the form up to the next stretch are markup too where they cannot be
        // text: what follows them is the rest of a tag that no stretch can have opened.
        const bool markup = stillInside || tail.attributes ||
                            (tail.kind == Tail::Kind::Damage && !canBeText(after));
        if (markup && tail.kind == Tail::Kind::PartEnd)
            return -1;
        if (markup && tail.kind == Tail::Kind::Damage) {
            stretch = tail.end;
            tag = tail.states;
            continue;
        }
        return after;
    }
}

std::int64_t CXmlTextScanner::FindRunEnd(std::int64_t start) {
    const bool controls = m_controlsBreakRuns;
    return findFirst(
        start, [controls](unsigned char c) { return c == '<' || (controls && BreaksText(c)); });
}

std::int64_t CXmlTextScanner::FindNonBlank(std::int64_t start) {
    return findFirst(start, [](unsigned char c) { return c != 0 && !TagTail::IsBlank(c); });
}

void CXmlTextScanner::CopyRange(std::int64_t start, std::int64_t length) {
    if (!m_file || start < 0 || length < 0)
        return;
    m_windowLength = 0;
    std::memset(m_buffer.get(), 0, kWindowSize);
    if (length < kWindowSize) {
        const std::int64_t n = length > 0 ? m_file->readAt(start, m_buffer.get(), length) : 0;
        if (n <= 0 || m_buffer[0] == 0)
            return;
    }
    if (m_output)
        m_output->writeBytes("\n", 1);
    const std::int64_t whole = length / kWindowSize;
    const std::int64_t rest = length % kWindowSize;
    for (std::int64_t w = 0; w < whole; ++w) {
        const std::int64_t n = m_file->readAt(start + w * kWindowSize, m_buffer.get(), kWindowSize);
        if (n > 0 && m_output)
            m_output->writeBytes(reinterpret_cast<const char*>(m_buffer.get()), n);
    }
    if (rest > 0) {
        const std::int64_t n = m_file->readAt(start + length - rest, m_buffer.get(), rest);
        if (n > 0 && m_output)
            m_output->writeBytes(reinterpret_cast<const char*>(m_buffer.get()), n);
    }
}

} // namespace mendora
