/*
 * Checks that the repair engine, when it follows a stream's sector chain, lands on the same bytes
 * that libgsf reads for that stream. A text is converted to a Word 97-2003 file by the office, and
 * libgsf rewrites that file into the layout it uses for rebuilt documents. The directory is then
 * parsed by hand to get each stream's start sector and size. Every stream at or above the header's
 * cutoff that libgsf reads at the same length is extracted through the engine's allocation tables,
 * and the extracted bytes must begin with libgsf's bytes.
 */
#include "docsalvage/CDocRepairEngine.h"
#include "tests/support/OfficeCommandLine.h"
#include "tests/support/PrivateTempEnv.h"
#include "tests/support/TempDir.h"

#include <QtEndian>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace mendora {
namespace {

// Every stream of the file as libgsf reads it, by name (the first one of a name wins).
void CollectStreams(GsfInfile* storage, std::map<QString, QByteArray>& streams) {
    // The storage tree is walked depth first. A read failure leaves that stream out of the map
    // rather than adding a partial entry.
    const int n = gsf_infile_num_children(storage);
    for (int i = 0; i < n; ++i) {
        GsfInput* child = gsf_infile_child_by_index(storage, i);
        if (!child)
            continue;
        const QString name = QString::fromUtf8(gsf_input_name(child));
        // A child is treated as a storage only when it is an infile that reports zero or more
        // children; every other child is read as a stream.
        if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
            CollectStreams(GSF_INFILE(child), streams);
        } else if (!streams.count(name)) {
            const gsf_off_t size = gsf_input_size(child);
            QByteArray data(static_cast<qsizetype>(size), '\0');
            // An empty stream is stored without a read; any other stream is stored only when the
            // whole read succeeds.
            if (size == 0 || gsf_input_read(child, size, reinterpret_cast<guint8*>(data.data())))
                streams[name] = data;
        }
        g_object_unref(child);
    }
}

// Returns an empty map when the file cannot be opened or cannot be parsed as a compound file.
std::map<QString, QByteArray> ReadStreamsWithGsf(const QString& path) {
    std::map<QString, QByteArray> streams;
    GError* error = nullptr;
    GsfInput* input = gsf_input_stdio_new(QFile::encodeName(path).constData(), &error);
    if (!input)
        return streams;
    GsfInfile* ole = gsf_infile_msole_new(input, &error);
    if (ole) {
        CollectStreams(ole, streams);
        g_object_unref(ole);
    }
    if (error)
        g_error_free(error);
    g_object_unref(input);
    return streams;
}

// Mirrors the input tree into the output, using the same storage-or-stream test as CollectStreams.
// Each child output is closed before it is released, so its contents are written into the parent.
void CopyStorage(GsfInfile* from, GsfOutfile* to) {
    const int n = gsf_infile_num_children(from);
    for (int i = 0; i < n; ++i) {
        GsfInput* child = gsf_infile_child_by_index(from, i);
        if (!child)
            continue;
        const bool storage =
            GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0;
        GsfOutput* out = gsf_outfile_new_child(to, gsf_input_name(child), storage);
        if (out) {
            if (storage)
                CopyStorage(GSF_INFILE(child), GSF_OUTFILE(out));
            else
                gsf_input_copy(child, out);
            gsf_output_close(out);
            g_object_unref(out);
        }
        g_object_unref(child);
    }
}

// The same streams written again by libgsf, as the program writes its rebuilt documents.
bool RewriteWithGsf(const QString& from, const QString& to) {
    GError* error = nullptr;
    GsfInput* input = gsf_input_stdio_new(QFile::encodeName(from).constData(), &error);
    GsfInfile* in = input ? gsf_infile_msole_new(input, &error) : nullptr;
    GsfOutput* sink = gsf_output_stdio_new(QFile::encodeName(to).constData(), &error);
    // The result is true only when both the input was parsed and the output file was created, and
    // then only when closing the whole outfile succeeds.
    bool ok = in && sink;
    if (ok) {
        GsfOutfile* out = gsf_outfile_msole_new(sink);
        CopyStorage(in, out);
        ok = gsf_output_close(GSF_OUTPUT(out));
        g_object_unref(out);
    }
    if (sink)
        g_object_unref(sink);
    if (in)
        g_object_unref(in);
    if (input)
        g_object_unref(input);
    if (error)
        g_error_free(error);
    return ok;
}

struct DirectoryStream {
    QString name;
    std::int32_t start;
    std::uint32_t size;
};

std::int32_t Entry32(const QByteArray& bytes, qsizetype offset) {
    return qFromLittleEndian<std::int32_t>(bytes.constData() + offset);
}

// The streams of the directory, read with the standard layout: header FAT sectors, the
// directory chain through the FAT, 128-byte entries.
std::vector<DirectoryStream> ReadDirectory(const QByteArray& file) {
    std::vector<std::int32_t> fat;
    for (int i = 0; i < 109; ++i) {
        const std::int32_t s = Entry32(file, 76 + 4 * i);
        if (s >= 0 && (s + 2) * 512 <= file.size())
            for (int e = 0; e < 128; ++e)
                fat.push_back(Entry32(file, (s + 1) * 512 + 4 * e));
    }
    std::vector<DirectoryStream> streams;
    std::set<std::int32_t> seen;
    // The chain stops at a negative link, at a sector past the file's end, at a sector already
    // visited (so a looping FAT ends), or at a sector beyond the FAT that was read, which also
    // keeps fat[s] in range.
    for (std::int32_t s = Entry32(file, 48);
         s >= 0 && (s + 2) * 512 <= file.size() && seen.insert(s).second && s < std::ssize(fat);
         s = fat[s]) {
        for (int e = 0; e < 4; ++e) {
            const qsizetype base = (s + 1) * 512 + e * 128;
            const int nameBytes = qFromLittleEndian<std::uint16_t>(file.constData() + base + 64);
            // Only entries with 2 at byte 66 and a name length of 2 to 64 bytes are kept.
            if (file[base + 66] != 2 || nameBytes < 2 || nameBytes > 64)
                continue;
            // The name length counts the terminating UTF-16 unit, which is dropped here.
            // "WordDocument" has 12 characters, so it is stored as 26 bytes and read back as
            // 26/2-1 = 12 characters.
            const QString name = QString::fromUtf16(
                reinterpret_cast<const char16_t*>(file.constData() + base), nameBytes / 2 - 1);
            streams.push_back({name, Entry32(file, base + 116),
                               static_cast<std::uint32_t>(Entry32(file, base + 120))});
        }
    }
    return streams;
}

// A Word 97-2003 file written by the office component from a generated text.
QString MakeWordFile(const test::TempDir& tmp) {
    QByteArray text;
    for (int i = 0; i < 3000; ++i)
        text += "Line " + QByteArray::number(i) + " of a salvage test document.\n";
    const QString txt = tmp.file(QStringLiteral("sample.txt"));
    if (!test::WriteFile(txt, text))
        return {};
    if (!test::ConvertWithOffice(tmp.file(QStringLiteral("profile")), QStringLiteral("doc"), {txt},
                                 tmp.path(), 240000))
        return {};
    const QString doc = tmp.file(QStringLiteral("sample.doc"));
    return QFileInfo::exists(doc) ? doc : QString();
}

TEST(CompoundReadingOnWordFile, EveryStreamChainBeginsWithTheStreamsBytes) {
    if (test::OfficeProgram().isEmpty())
        GTEST_SKIP() << "soffice (LibreOffice) is not installed";
    test::PrivateTempEnv env;
    test::TempDir tmp;
    const QString written = MakeWordFile(tmp);
    ASSERT_FALSE(written.isEmpty()) << "soffice did not convert the text";
    // The office component puts its first FAT sector at sector 0, which the reader never takes
    // as a FAT sector (a zero there is what a wiped header holds); libgsf lays the same streams
    // out with the FAT after the data.
    const QString doc = tmp.file(QStringLiteral("rewritten.doc"));
    ASSERT_TRUE(RewriteWithGsf(written, doc));
    const QByteArray file = test::ReadFile(doc);
    // ReadDirectory assumes 512-byte sectors, so any other sector size stops the test here.
    ASSERT_EQ(qFromLittleEndian<std::uint16_t>(file.constData() + 30), 9) << "512-byte sectors";
    // Streams below this header value are skipped in the loop below.
    const std::uint32_t cutoff = static_cast<std::uint32_t>(Entry32(file, 56));

    const std::map<QString, QByteArray> byGsf = ReadStreamsWithGsf(doc);
    ASSERT_TRUE(byGsf.count(QStringLiteral("WordDocument")));

    CDocRepairEngine engine;
    // The engine is given its open source and the file's size before its allocation tables are
    // loaded.
    ASSERT_TRUE(engine.m_source.open(doc, platform::ExclusiveFile::Mode::Read));
    engine.m_fileSize = static_cast<std::uint32_t>(file.size());
    ASSERT_TRUE(engine.LoadAllocationTables());

    QStringList checked;
    for (const DirectoryStream& s : ReadDirectory(file)) {
        // Smaller streams live in the mini stream, which the reader never follows.
        if (s.size < cutoff || !byGsf.count(s.name) || byGsf.at(s.name).size() != s.size)
            continue;
        const QString chain = engine.ExtractChain(s.start);
        ASSERT_FALSE(chain.isEmpty()) << s.name.toStdString();
        const QByteArray copied = test::ReadFile(chain);
        // The extracted chain may be longer than the stream, because it can carry the tail of its
        // last sector. A 1000-byte stream, for example, spans two 512-byte sectors, or 1024 bytes,
        // so only a prefix match is required.
        EXPECT_GE(copied.size(), static_cast<qsizetype>(s.size));
        EXPECT_TRUE(copied.startsWith(byGsf.at(s.name))) << s.name.toStdString();
        checked << s.name;
    }
    EXPECT_TRUE(checked.contains(QStringLiteral("WordDocument")))
        << checked.join(',').toStdString();
}

} // namespace
} // namespace mendora
