#include "tests/support/DamagedTexts.h"

#include "platform/AnsiCodePage.h"

#include <array>
#include <set>

namespace mendora::test {

namespace {

constexpr QChar kReplacement(0xFFFD);

// Bytes that never occur in UTF-8, used in turn as the damage.
constexpr std::array<char, 6> kNeverUtf8 = {'\xFF', '\xC0', '\xFE', '\xF8', '\xC1', '\xF5'};

// A stretch of garbage as a damaged deflate stream leaves it.
constexpr qsizetype kBurst = 24;
// Every so many bytes one is damaged besides the stretch: about one byte in twenty.
constexpr qsizetype kManyStride = 17;

const struct {
    const char* name;
    QString text;
} kTexts[] = {
    {"Arabic", QStringLiteral("تقرير الربع الأول عن استعادة المستندات التالفة. قرأ الفريق النص "
                              "كاملا وحفظ الصور في مجلد منفصل، ثم راجع كل فقرة بعناية. ")
                   .repeated(3)},
    {"Chinese",
     QStringLiteral("损坏文档的恢复报告：第一季度的文字全部读出，图片另存于单独的文件夹中。"
                    "团队逐段核对了每一页。")
         .repeated(4)},
    {"German", QStringLiteral("Größere Schäden an der Straße führten zu Verzögerungen; die Prüfung "
                              "übernahm Jürgen Maßmann, der alle Äpfel zählte. ")
                   .repeated(4)},
    {"EnglishWithCurlyQuotes",
     QStringLiteral("The “salvage” report — as the team’s lead said — wasn’t finished; it’s "
                    "“almost” done, and the figures aren’t final. ")
         .repeated(4)},
};

std::set<qsizetype> DamagedPositions(const std::string& level, qsizetype size) {
    std::set<qsizetype> positions;
    if (level == "OneByte") {
        positions.insert(size / 2);
    } else if (level == "FewBytes") {
        for (qsizetype k = 1; k <= 4; ++k)
            positions.insert(size * k / 5 + k);
    } else {
        for (qsizetype p = 5; p < size; p += kManyStride)
            positions.insert(p);
        for (qsizetype p = size / 4; p < size / 4 + kBurst; ++p)
            positions.insert(p);
    }
    return positions;
}

DamagedText Damaged(const char* language, const QString& text, const std::string& level) {
    QByteArray bytes = text.toUtf8();
    const std::set<qsizetype> positions = DamagedPositions(level, bytes.size());
    std::size_t turn = 0;
    for (qsizetype p : positions)
        bytes[p] = kNeverUtf8[turn++ % kNeverUtf8.size()];

    // The texts stay within the first plane: one UTF-16 unit per character.
    QString expected;
    qsizetype offset = 0;
    bool previousDamaged = false;
    for (QChar c : text) {
        const qsizetype length = QString(c).toUtf8().size();
        const auto hit = positions.lower_bound(offset);
        const bool damaged = hit != positions.end() && *hit < offset + length;
        if (!damaged)
            expected += c;
        else if (!previousDamaged)
            expected += kReplacement;
        previousDamaged = damaged;
        offset += length;
    }
    return {std::string(language) + level, bytes, expected};
}

} // namespace

std::vector<DamagedText> DamagedTexts() {
    std::vector<DamagedText> cases;
    for (const auto& [name, text] : kTexts)
        for (const char* level : {"OneByte", "FewBytes", "ManyBytes"})
            cases.push_back(Damaged(name, text, level));
    // Written one byte per character, as the compound route writes its texts; a sharp s before
    // a guillemet or quotation mark happens to form a valid UTF-8 pair three times.
    const QString windows1252 = QStringLiteral(
        "Die Prüfung der Straße ergab größere Schäden: «Fuß» und «Maß» stimmen nicht – Jürgen "
        "übernimmt mit „Gruß“.\r\nLe café de l’été coûte 3 € ; à bientôt, Hélène !");
    cases.push_back({"Windows1252", platform::ToAnsi(windows1252).value(), windows1252});
    return cases;
}

QString CollapseReplacements(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] != kReplacement || out.isEmpty() || out.back() != kReplacement)
            out += text[i];
    return out;
}

} // namespace mendora::test
