/*
 * Tests the open-files chooser alone and as CRepairFormDlg::OnAddFiles runs it. The static NamesIn
 * turns the name field's text into full paths, given the chooser's folder and the files chosen in
 * its list. The runner seam lets each test set the folder, type names or read the filter list
 * before the dialog ends, and the previous runner is restored after the form returns. Recorded
 * messages collect what the form reports for names that name no file.
 */
#include "shell/OpenFilesDialog.h"
#include "shell/CFileListCtrl.h"
#include "shell/CRepairFormDlg.h"
#include "shell/FileChoosers.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ShellSeams.h"
#include "tests/support/TempDir.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace mendora {
namespace {

struct NamesCase {
    const char* name;
    const char* text;
    // D and H are replaced only when they are the first character of a path.
    QStringList expected; // "D" stands for the chooser's folder, "H" for the home folder
    QStringList selected; // files chosen in the chooser's list, "D" as above
};

class NamesInTheField : public ::testing::TestWithParam<NamesCase> {};

TEST_P(NamesInTheField, AreTakenInTheChoosersFolderUnlessAbsolute) {
    const QString folder = QStringLiteral("/srv/in");
    // Expands the placeholders in both the chosen files and the expected list, so NamesIn sees
    // real paths.
    const auto resolved = [&](const QStringList& paths) {
        QStringList result;
        for (QString path : paths) {
            if (path.startsWith(QLatin1Char('D')))
                path.replace(0, 1, folder);
            else if (path.startsWith(QLatin1Char('H')))
                path.replace(0, 1, QDir::homePath());
            result.append(path);
        }
        return result;
    };
    EXPECT_EQ(OpenFilesDialog::NamesIn(QString::fromUtf8(GetParam().text), folder,
                                       resolved(GetParam().selected)),
              resolved(GetParam().expected));
}

// Unquoted text is one name with its blanks kept, and empty or blank quoted pieces give nothing.
// Relative names join the folder, and "..", "." and doubled separators are resolved. A chosen name
// holding quotes stays whole when it appears in the text, but text matching no chosen name is
// split as typed: "he"llo.doc with he"llo.doc chosen gives D/he.
INSTANTIATE_TEST_SUITE_P(
    Cases, NamesInTheField,
    ::testing::Values(
        NamesCase{"OneNameWithBlanks", "my report.doc", {"D/my report.doc"}, {}},
        NamesCase{"SeveralQuoted",
                  "\"a.doc\" \"/tmp/b.docx\" \"sub/c.dot\"",
                  {"D/a.doc", "/tmp/b.docx", "D/sub/c.dot"},
                  {}},
        NamesCase{"EmptyAndBlankPiecesAreNoNames", "\"\" \"a.doc\" \"  \"", {"D/a.doc"}, {}},
        NamesCase{"HomeFolder", "~/x.doc", {"H/x.doc"}, {}},
        NamesCase{"StepsAndDoubledSeparatorsResolved",
                  "\"../out/a.doc\" \"./b.doc\" \"/srv//x/../c.doc\"",
                  {"/srv/out/a.doc", "D/b.doc", "/srv/c.doc"},
                  {}},
        NamesCase{"Nothing", "", {}, {}},
        // As the field writes chosen files: a name holding a quote stays whole.
        NamesCase{"ChosenNamesWithQuotesAmongTypedOnes",
                  "\"he\"llo.doc\" \"typed.doc\" \"my \"x\".doc\"",
                  {"D/he\"llo.doc", "D/typed.doc", "D/my \"x\".doc"},
                  {"D/my \"x\".doc", "D/he\"llo.doc"}},
        NamesCase{"OneChosenNameWithAQuote", "he\"llo.doc", {"D/he\"llo.doc"}, {"D/he\"llo.doc"}},
        NamesCase{
            "TypedTextOtherThanTheChosenIsTyped", "\"he\"llo.doc", {"D/he"}, {"D/he\"llo.doc"}}),
    [](const ::testing::TestParamInfo<NamesCase>& info) { return std::string(info.param.name); });

// Names typed into the real chooser in its own folder: the one that names no file costs only
// itself.
TEST(OpenFilesChooser, TypedNamesInItsFolderReachTheFormWhetherTheyExistOrNot) {
    test::TempDir folder;
    for (const char* name : {"a.doc", "b.doc"})
        ASSERT_TRUE(test::WriteFile(folder.file(QString::fromLatin1(name)), "x"));
    test::RecordedMessages messages;
    // Sets the folder, types three quoted names and presses Open, as a user would.
    const OpenFilesRunner previous = SetOpenFilesRunner([&](OpenFilesDialog& dialog) {
        dialog.setDirectory(folder.path());
        dialog.nameEdit()->setText(QStringLiteral("\"a.doc\" \"typed.doc\" \"b.doc\""));
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
        return dialog.result();
    });
    CRepairFormDlg form;
    form.OnAddFiles();
    SetOpenFilesRunner(previous);
    // Both existing files are listed, last chosen first, while the missing one costs only its own
    // message.
    EXPECT_EQ(form.m_fileList->Paths(), (QStringList{folder.file(QStringLiteral("b.doc")),
                                                     folder.file(QStringLiteral("a.doc"))}));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("Invalid file path - ") +
                                            folder.file(QStringLiteral("typed.doc"))});
}

// A single name that names no file is not refused by the chooser: the form says so.
TEST(OpenFilesChooser, SingleTypedNameThatNamesNoFileReachesTheForm) {
    test::TempDir folder;
    test::RecordedMessages messages;
    const OpenFilesRunner previous = SetOpenFilesRunner([&](OpenFilesDialog& dialog) {
        dialog.setDirectory(folder.path());
        // A single name is passed on without a check against the folder's files.
        return test::ChooseInDialog(dialog, {QStringLiteral("gone.doc")});
    });
    CRepairFormDlg form;
    form.OnAddFiles();
    SetOpenFilesRunner(previous);
    // The form refuses the name itself, so nothing is listed and one message names the full path.
    EXPECT_TRUE(form.m_fileList->Paths().isEmpty());
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("Invalid file path - ") +
                                            folder.file(QStringLiteral("gone.doc"))});
}

// The filter list names each filter once, as the form writes its name; the first one is chosen
// and still lists only documents.
TEST(OpenFilesChooser, ShowsEachFilterByItsNameAlone) {
    QStringList shown;
    QString current;
    QStringList patterns;
    const OpenFilesRunner previous = SetOpenFilesRunner([&](OpenFilesDialog& dialog) {
        const auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        // The combo pointer is checked for null, so a missing combo gives empty lists that fail
        // the comparisons instead of crashing.
        for (int i = 0; types && i < types->count(); ++i)
            shown << types->itemText(i);
        current = types ? types->currentText() : QString();
        if (const auto* model = dialog.findChild<QFileSystemModel*>())
            patterns = model->nameFilters();
        // Rejected once read, so the chooser returns no files to the form.
        dialog.reject();
        return dialog.result();
    });
    CRepairFormDlg form;
    form.OnAddFiles();
    SetOpenFilesRunner(previous);
    EXPECT_EQ(shown, (QStringList{
                         QStringLiteral("Document Files (*.doc,*.dot,*.docx,*.docm,*.dotx,*.dotm)"),
                         QStringLiteral("All Files (*.*)")}));
    EXPECT_EQ(current, shown.value(0));
    // The first filter's patterns reach the file system model one per entry, without its display
    // name.
    EXPECT_EQ(patterns, (QStringList{QStringLiteral("*.doc"), QStringLiteral("*.dot"),
                                     QStringLiteral("*.docx"), QStringLiteral("*.docm"),
                                     QStringLiteral("*.dotx"), QStringLiteral("*.dotm")}));
}

// A folder's name opens the folder; the chooser stays open.
TEST(OpenFilesChooser, FolderNameOpensTheFolder) {
    test::TempDir folder;
    ASSERT_TRUE(QDir().mkpath(folder.file(QStringLiteral("inner"))));
    OpenFilesDialog dialog(nullptr, QStringLiteral("title"), {});
    dialog.setDirectory(folder.path());
    dialog.nameEdit()->setText(QStringLiteral("inner"));
    // Accepting with a folder name moves into the folder instead of closing: the result stays
    // Rejected, nothing is chosen and the field is cleared.
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(dialog.chosenFiles().isEmpty());
    // Canonical paths are compared, so symbolic links in the temp path cannot make equal folders
    // differ.
    EXPECT_EQ(QDir(dialog.directory()).canonicalPath(),
              QDir(folder.file(QStringLiteral("inner"))).canonicalPath());
    EXPECT_TRUE(dialog.nameEdit()->text().isEmpty());
}

} // namespace
} // namespace mendora
