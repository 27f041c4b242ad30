#pragma once

#include "packagesalvage/TagTail.h"
#include "platform/ExclusiveFile.h"
#include "platform/TextModeFile.h"

#include <cstdint>
#include <memory>

namespace mendora {

// Searches and copies byte ranges of a file in 64 KB windows. Neither file is owned. Offsets are
// 64-bit: a part may inflate to 4 GiB.
class CXmlTextScanner {
public:
    CXmlTextScanner(platform::ExclusiveFile* file, platform::TextModeFile* output);
    virtual ~CXmlTextScanner();
    CXmlTextScanner(const CXmlTextScanner&) = delete;
    CXmlTextScanner& operator=(const CXmlTextScanner&) = delete;

    // Offset of the first byte equal to value at or after start; -1 when there is none.
    std::int64_t FindByte(unsigned char value, std::int64_t start);
    // Where the run of character data that may begin at or after start begins: just after the
    // first ">"; or, when a stretch of bytes that text never holds (see BreaksText) comes first,
    // after what is left of a tag behind the stretch (see TagTail), else right after the
    // stretch; -1 when there is neither.
    std::int64_t FindRunStart(std::int64_t start);
    // Offset of the first "<", or of the first byte that text never holds, at or after start;
    // -1 when there is none.
    std::int64_t FindRunEnd(std::int64_t start);
    // Offset of the first byte at or after start that is neither a blank nor a zero byte; -1
    // when there is none.
    std::int64_t FindNonBlank(std::int64_t start);
    // Writes a line end and the bytes of [start, start + length) to the output; a run shorter
    // than a window that is empty or starts with a zero byte writes nothing.
    void CopyRange(std::int64_t start, std::int64_t length);

    // Whether bytes that well-formed UTF-8 XML never holds end a run and start the next. They
    // are what a damaged part holds where the decoder could not restore its bytes (a
    // back-reference into data that was lost reads zeros). A UTF-16 part holds zero bytes in
    // every character, so there they are left to the runs.
    void setControlsBreakRuns(bool on) { m_controlsBreakRuns = on; }

    // True for NUL and the other C0 controls except tab, LF and CR.
    static constexpr bool BreaksText(unsigned char c) {
        return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
    }

    static constexpr std::int32_t kWindowSize = 65536;

private:
    // How the bytes read from a point after damage end, as the tag's form reads them.
    struct Tail {
        enum class Kind {
            Closer,  // a ">"
            Damage,  // the next stretch of control bytes, the form still holding
            PartEnd, // the end of the part, the form still holding
            Text,    // a "<", or a byte that the form cannot take
        };
        Kind kind = Kind::Text;
        std::int64_t end = -1; // offset of the byte where the reading stopped; -1 at the end
        TagTail::States states = 0;
        bool attributes = false; // an "=" followed by a quote was read
    };

    // The byte at a hit of the last search.
    unsigned char hitByte(std::int64_t hit) const;
    Tail readTail(std::int64_t from, TagTail::States states);
    // Whether the bytes from `from` on (the first byte after a stretch of control bytes) may be
    // text: read as text, across the stretches that follow, they reach a "<" or the end of a tag
    // that a stretch may have opened. Text holds no ">" and is followed by the end tag of its
    // element, so the rest of a tag whose ">" comes before any place where a stretch can have
    // opened such an end tag is no text. Undecided after a bounded look ahead, the bytes may be
    // text.
    bool canBeText(std::int64_t from);
    // Where the run begins after the stretch of control bytes at stretch; tag holds the places
    // inside a tag where the stretch may have begun, 0 when it is not known to lie in a tag.
    std::int64_t runStartAfterDamage(std::int64_t stretch, TagTail::States tag);
    // Offset of the first byte at or after start for which wanted(byte) holds; -1 when none.
    template <typename Pred> std::int64_t findFirst(std::int64_t start, Pred wanted);

    platform::ExclusiveFile* m_file;
    platform::TextModeFile* m_output;
    std::unique_ptr<unsigned char[]> m_buffer;
    // The window last read by a search: a search that starts inside it looks there first instead
    // of reading the same bytes again.
    std::int64_t m_windowOffset = 0;
    std::int64_t m_windowLength = 0;
    bool m_controlsBreakRuns = false;
};

} // namespace mendora
