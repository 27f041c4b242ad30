/*
 * Filters bytes on their way to the next sink, deleting whole header, footer, note and comment
 * reference tags. Bytes pass straight through until a '<'. From there they are held while they
 * still spell one of the refused tag names, and then, once the name has ended, until the closing
 * '>', which drops the held tag and counts it. A tag that stops matching, meets a new '<' or grows
 * too long is released unchanged. State carries over between write calls, so a tag may span
 * several of them, and finish sends out whatever is still held.
 */
#include "packagesalvage/ReferenceDropper.h"

#include <array>
#include <cstring>
#include <string_view>

namespace mendora {

namespace {

// The start and end tags refused without their part, as Word writes them.
constexpr std::array<std::string_view, 10> kRefusedTags = {
    "<w:headerReference",   "<w:footerReference",  "<w:footnoteReference", "<w:endnoteReference",
    "<w:commentReference",  "</w:headerReference", "</w:footerReference",  "</w:footnoteReference",
    "</w:endnoteReference", "</w:commentReference"};

// Such a tag holds an id and a type; one much longer than this is not one of them.
constexpr std::size_t kLongestTag = 1024;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

bool ReferenceDropper::write(const char* data, std::size_t length) {
    std::size_t i = 0;
    while (i < length) {
        if (m_state == State::Passing) {
            // Runs without a tag start go on at once.
            const void* open = std::memchr(data + i, '<', length - i);
            const std::size_t run =
                open ? static_cast<std::size_t>(static_cast<const char*>(open) - (data + i))
                     : length - i;
            if (run > 0 && !m_next.write(data + i, run))
                return false;
            i += run;
            if (i == length)
                break;
        }
        if (!take(data[i]))
            return false;
        ++i;
    }
    return true;
}

bool ReferenceDropper::finish() {
    // A tag cut off by the end of the stream is written out, not dropped.
    const bool ok = m_held.empty() || m_next.write(m_held.data(), m_held.size());
    m_held.clear();
    m_state = State::Passing;
    return ok;
}

bool ReferenceDropper::heldIsNamePrefix(bool& whole) const {
    for (const std::string_view tag : kRefusedTags) {
        // whole is true only when the held bytes spell a full tag name.
        if (tag.substr(0, m_held.size()) == m_held) {
            whole = tag.size() == m_held.size();
            return true;
        }
    }
    return false;
}

bool ReferenceDropper::pass(char c) {
    if (c == '<') {
        m_held.assign(1, c);
        m_state = State::Name;
        return true;
    }
    m_state = State::Passing;
    return m_next.write(&c, 1);
}

bool ReferenceDropper::release(char c) {
    const bool ok = m_next.write(m_held.data(), m_held.size());
    m_held.clear();
    return ok && pass(c);
}

bool ReferenceDropper::take(char c) {
    switch (m_state) {
    case State::Passing:
        return pass(c);
    case State::Name: {
        m_held.push_back(c);
        bool whole = false;
        if (!heldIsNamePrefix(whole)) {
            // The byte that broke the match is taken off so that release passes it on by itself,
            // and a '<' can start a new tag.
            m_held.pop_back();
            return release(c);
        }
        if (whole)
            m_state = State::AfterName;
        return true;
    }
    case State::AfterName:
        // The name must end here: "<w:headerReferences" is another element.
        if (!isSpace(c) && c != '/' && c != '>')
            return release(c);
        m_state = State::InTag;
        m_quote = 0;
        [[fallthrough]];
    case State::InTag:
        // A '>' inside a quoted attribute value does not end the tag.
        if (m_quote != 0) {
            if (c == m_quote)
                m_quote = 0;
        } else if (c == '"' || c == '\'') {
            m_quote = c;
        } else if (c == '>') {
            // The held bytes are discarded and the '>' is not written, so the whole tag vanishes.
            m_held.clear();
            m_state = State::Passing;
            ++m_dropped;
            return true;
        } else if (c == '<') {
            return release(c);
        }
        // An overlong tag is let through unchanged rather than held without bound.
        if (m_held.size() >= kLongestTag)
            return release(c);
        m_held.push_back(c);
        return true;
    }
    return true;
}

} // namespace mendora
