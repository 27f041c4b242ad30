#include "platform/LoadJudge.h"

#include "platform/AnsiCodePage.h"

#include <QFile>
#include <QHash>

#include <array>

namespace mendora::platform {

namespace {

constexpr qsizetype kMinWordLength = 3;
// Longer runs of letters are no words to look for, in the text or in the file.
constexpr qsizetype kMaxWordLength = 64;
constexpr int kMinWordsToJudge = 2;
// The share of the text's words that must lie in the file for the text to be the file's own.
// A right load has nearly all of them (a split word at a sector's edge, a date that the office
// computes anew are the exceptions); a load of the wrong sectors nearly none.
constexpr double kOwnShare = 0.5;
constexpr qint64 kReadChunk = qint64(1) << 20;
constexpr std::array<unsigned char, 8> kCompoundSignature = {0xD0, 0xCF, 0x11, 0xE0,
                                                             0xA1, 0xB1, 0x1A, 0xE1};

// A filler stands at one parity of a line when it takes this share of that parity's places,
constexpr double kFillerShare = 0.9;
// while the other parity is no pattern of its own (its commonest character takes at most this
// share) and mostly letters.
constexpr double kMixedShare = 0.6;
constexpr double kLetterShare = 0.5;
// Lines this short show no stride.
constexpr qsizetype kMinStrideLine = 4;
// A text shows the stride when lines that show it hold this share of its characters, and at
// least kMinStrideText of them.
constexpr double kStridedShare = 0.8;
constexpr qsizetype kMinStrideText = 16;
// Pairs of letters read as one character: this share of the characters that show.
constexpr double kPairedShare = 0.6;

// The letters and digits of words, lower-cased; 0 for a character that ends a word.
class Alphabet {
public:
    explicit Alphabet(EightBitText eightBit)
        : m_windows1252(eightBit == EightBitText::Windows1252) {
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            m_narrow[b] = m_windows1252 ? wide(FromAnsi(&byte, 1).at(0).unicode())
                                        : (b < 0x80 ? wide(char16_t(b)) : char16_t(0));
        }
    }

    char16_t wide(char16_t unit) const {
        const QChar c(unit);
        if (!c.isLetterOrNumber())
            return 0;
        const bool inAlphabet =
            unit < 0x80 || (m_windows1252 && (unit < 0x100 || isWindows1252Letter(unit)));
        return inAlphabet ? c.toLower().unicode() : char16_t(0);
    }
    char16_t narrow(unsigned char byte) const { return m_narrow[byte]; }

private:
    // The letters that Windows-1252 writes beyond Latin-1.
    static bool isWindows1252Letter(char16_t unit) {
        for (const char16_t letter : {u'\u0152', u'\u0153', u'\u0160', u'\u0161', u'\u0178',
                                      u'\u017D', u'\u017E', u'\u0192'}) {
            if (unit == letter)
                return true;
        }
        return false;
    }

    bool m_windows1252;
    std::array<char16_t, 256> m_narrow{};
};

// Gathers the words of one reading, character by character.
class WordReader {
public:
    // The next character of the reading, as the alphabet gives it. Returns the word that a
    // character outside the alphabet ends, when it is long enough to look for; else nullptr.
    const QString* take(char16_t letter) {
        if (letter != 0) {
            // One past the longest word marks a run too long to be one.
            if (m_word.size() <= kMaxWordLength)
                m_word.append(QChar(letter));
            return nullptr;
        }
        // The buffers change places, so that neither is made anew for every word.
        const bool looked = m_word.size() >= kMinWordLength && m_word.size() <= kMaxWordLength;
        if (looked)
            m_ended.swap(m_word);
        m_word.resize(0);
        return looked ? &m_ended : nullptr;
    }

private:
    QString m_word;
    QString m_ended;
};

// The words of the text to look for in the file, lower-cased, each with how often the text has
// it.
QHash<QString, int> wordsToLookFor(QStringView text, const Alphabet& alphabet) {
    QHash<QString, int> words;
    WordReader reader;
    for (const QChar c : text) {
        if (const QString* word = reader.take(alphabet.wide(c.unicode())))
            ++words[*word];
    }
    if (const QString* word = reader.take(0))
        ++words[*word];
    return words;
}

int occurrences(const QHash<QString, int>& words) {
    int total = 0;
    for (const int n : words)
        total += n;
    return total;
}

// Reads a file's bytes three ways at once, in 8 bits and as UTF-16 from even and from odd
// offsets, and marks each word of the text that one of the readings holds.
class WordFinder {
public:
    WordFinder(QHash<QString, int> words, const Alphabet& alphabet)
        : m_words(std::move(words)), m_total(occurrences(m_words)), m_alphabet(alphabet) {}

    void feed(const unsigned char* data, qsizetype length) {
        for (qsizetype i = 0; i < length; ++i) {
            const unsigned char b = data[i];
            mark(m_readings[0].take(m_alphabet.narrow(b)));
            if (m_offset > 0) {
                const auto unit = static_cast<char16_t>(m_previous | (b << 8));
                mark(m_readings[1 + ((m_offset - 1) & 1)].take(m_alphabet.wide(unit)));
            }
            m_previous = b;
            ++m_offset;
        }
    }

    void finish() {
        for (WordReader& reading : m_readings)
            mark(reading.take(0));
    }

    bool enoughFound() const { return m_found >= kOwnShare * m_total; }

private:
    void mark(const QString* word) {
        if (!word)
            return;
        const auto it = m_words.find(*word);
        if (it != m_words.end() && it.value() > 0) {
            m_found += it.value();
            it.value() = 0; // found once is enough
        }
    }

    QHash<QString, int> m_words;
    int m_total;
    const Alphabet& m_alphabet;
    int m_found = 0;
    std::array<WordReader, 3> m_readings;
    unsigned char m_previous = 0;
    qint64 m_offset = 0;
};

bool isCompoundFile(QFile& file) {
    std::array<unsigned char, kCompoundSignature.size()> head{};
    return file.read(reinterpret_cast<char*>(head.data()), head.size()) == qint64(head.size()) &&
           head == kCompoundSignature;
}

// The commonest character among the characters of a line at one parity.
struct Commonest {
    QChar c;
    qsizetype count = 0;
    qsizetype places = 0;
    qsizetype letters = 0;
};

Commonest commonestAt(QStringView line, qsizetype parity) {
    QHash<char16_t, qsizetype> counts;
    Commonest result;
    for (qsizetype i = parity; i < line.size(); i += 2) {
        const qsizetype n = ++counts[line[i].unicode()];
        ++result.places;
        result.letters += line[i].isLetter() ? 1 : 0;
        if (n > result.count) {
            result.count = n;
            result.c = line[i];
        }
    }
    return result;
}

// "T1h1e1 1q1u1i1c1k1": one character that is no letter and no blank at every other place, and
// mostly letters of no pattern between them.
bool lineShowsFiller(QStringView line) {
    if (line.size() < kMinStrideLine)
        return false;
    for (const qsizetype parity : {0, 1}) {
        const Commonest filler = commonestAt(line, parity);
        const Commonest between = commonestAt(line, 1 - parity);
        if (filler.count >= kFillerShare * filler.places && !filler.c.isLetter() &&
            !filler.c.isSpace() && between.count <= kMixedShare * between.places &&
            between.letters >= kLetterShare * between.places)
            return true;
    }
    return false;
}

bool showsFiller(QStringView text) {
    qsizetype all = 0;
    qsizetype strided = 0;
    for (const QStringView line : text.tokenize(u'\n')) {
        all += line.size();
        strided += lineShowsFiller(line) ? line.size() : 0;
    }
    return strided >= kMinStrideText && strided >= kStridedShare * all;
}

bool isPlainLetterByte(unsigned b) {
    const unsigned lower = b | 0x20;
    return b == ' ' || (lower >= 'a' && lower <= 'z');
}

// Eight-bit text read two bytes at a time: characters beyond Latin made of two letters or
// blanks, where text in those scripts has few such characters.
bool showsPairedLetters(QStringView text) {
    qsizetype shown = 0;
    qsizetype paired = 0;
    for (const QChar c : text) {
        if (c.isSpace())
            continue;
        ++shown;
        const char16_t u = c.unicode();
        paired += u >= 0x100 && isPlainLetterByte(u & 0xFF) && isPlainLetterByte(u >> 8) ? 1 : 0;
    }
    return paired >= kMinStrideText && paired >= kPairedShare * shown;
}

} // namespace

bool ShowsWrongStride(QStringView text) {
    return showsFiller(text) || showsPairedLetters(text);
}

LoadedText JudgeLoadedText(QStringView text, const QString& filePath, EightBitText eightBit) {
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly) || !isCompoundFile(file))
        return LoadedText::CannotTell;
    if (ShowsWrongStride(text))
        return LoadedText::WrongStride;
    const Alphabet alphabet(eightBit);
    QHash<QString, int> words = wordsToLookFor(text, alphabet);
    if (occurrences(words) < kMinWordsToJudge)
        return LoadedText::CannotTell;
    WordFinder finder(std::move(words), alphabet);
    if (!file.seek(0))
        return LoadedText::CannotTell;
    QByteArray chunk(kReadChunk, Qt::Uninitialized);
    while (!finder.enoughFound()) {
        const qint64 got = file.read(chunk.data(), chunk.size());
        if (got < 0)
            return LoadedText::CannotTell; // what the rest holds is unknown
        if (got == 0)
            break;
        finder.feed(reinterpret_cast<const unsigned char*>(chunk.constData()), got);
    }
    finder.finish();
    return finder.enoughFound() ? LoadedText::FilesOwn : LoadedText::WordsNotInFile;
}

} // namespace mendora::platform
