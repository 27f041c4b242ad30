/*
 * Tests CRepairFormDlg, the form holding the list of files to repair: its layout, texts and
 * pictures, how chosen and dropped paths enter the list and which of them are refused with which
 * message, removal by command and by the Delete key, the keys the repair button ignores, and where
 * clicks on the list land. FormTest holds a temp folder, RecordedMessages and ScriptedChoosers so
 * that every message box and file chooser is answered by the test, then the form itself. Being
 * declared first, the recorders are built before the form and outlive it.
 */
#include "shell/CRepairFormDlg.h"
#include "resources/FormPictures.h"
#include "shell/CFileListCtrl.h"
#include "shell/CSysImageList.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ShellSeams.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

#include <unistd.h>

namespace mendora {
namespace {

using test::RecordedMessages;
using test::ScriptedChoosers;

// A form with a few real files at hand and every box and chooser answered by the test.
class FormTest : public ::testing::Test {
protected:
    // Creates the file (if not there yet) and returns its path.
    QString file(const QString& name) {
        // Writes a one-byte file only when none exists yet, so asking twice for the same name is
        // harmless and gives the same path.
        const QString path = folder.file(name);
        if (!QFileInfo::exists(path)) {
            EXPECT_TRUE(test::WriteFile(path, "x"));
        }
        return path;
    }
    void add(const QStringList& chosen) {
        // Sets the chooser's answer, then runs the add command; an empty list acts as a cancelled
        // chooser.
        choosers.answerFiles(chosen);
        form.OnAddFiles();
    }
    QStringList rows() const { return form.m_fileList->Paths(); }
    // Selects whole rows by index, counted from the top, where the newest files sit.
    void select(const QList<int>& rowsToSelect) {
        form.m_fileList->clearSelection();
        for (const int row : rowsToSelect)
            form.m_fileList->selectionModel()->select(form.m_fileList->model()->index(row, 0),
                                                      QItemSelectionModel::Select |
                                                          QItemSelectionModel::Rows);
    }
    void drop(const QStringList& paths) {
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        QMimeData data;
        data.setUrls(urls);
        // As a drag delivers it: the list takes the drag on entering, then the drop.
        QWidget* target = form.m_fileList->viewport();
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        // A list that refuses the enter event would never get the drop in a real drag, so the
        // helper stops here.
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        // Runs pending events, so the caller checks the rows after any queued handling of the
        // drop.
        QApplication::processEvents();
    }

    test::TempDir folder;
    RecordedMessages messages;
    ScriptedChoosers choosers;
    CRepairFormDlg form;
};

TEST_F(FormTest, ClientAreaLaysOutListPictureAndButton) {
    form.resize(1000, 700);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // For a 1000 by 700 form: the list starts at x = 200 and ends 5 pixels from the right edge
    // (200 + 795 = 995), the picture fills the bottom-left corner (612 + 88 = 700), and the button
    // ends 37 pixels from the right and 7 from the bottom.
    EXPECT_EQ(form.m_fileList->geometry(), QRect(200, 5, 795, 640));
    EXPECT_EQ(form.m_bannerBitmap->geometry(), QRect(0, 612, 195, 88));
    EXPECT_EQ(form.m_repairButton->geometry(), QRect(870, 660, 93, 33));
}

TEST_F(FormTest, ShowsTheStepsTheListHeadingAndTheButtonsLook) {
    QStringList texts;
    for (const QLabel* label : form.findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            texts.append(label->text());
        // Each label whose text begins with Step must be bold.
        if (label->text().startsWith(QStringLiteral("Step "))) {
            EXPECT_TRUE(label->font().bold()) << label->text().toStdString();
        }
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("Step 1: Add File(s)")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Step 2: Repair File(s)")));
    EXPECT_EQ(form.m_fileList->horizontalHeaderItem(0)->text(), QStringLiteral("File Name"));
    EXPECT_EQ(form.m_fileList->columnWidth(0), CFileListCtrl::kColumnWidth);
    EXPECT_TRUE(form.m_fileList->showGrid());
    EXPECT_FALSE(form.m_fileList->isSortingEnabled());
    EXPECT_EQ(form.m_fileList->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(form.m_repairButton->text(), QStringLiteral("Repair File(s)"));
    EXPECT_EQ(form.m_repairButton->toolTip(), QStringLiteral("Repair all listed file(s)"));
    EXPECT_FALSE(form.m_repairButton->icon().isNull());
    // The banner pixmap is 194 by 88, one pixel narrower than the 195-wide label that holds it.
    EXPECT_EQ(form.m_bannerBitmap->pixmap().size(), QSize(194, 88));
}

TEST(FormPictures, EachPictureHasItsSizeAndSomethingOnIt) {
    const struct {
        int id;
        QSize size;
    } pictures[] = {
        {resources::kAddSignPicture, {16, 16}},
        {resources::kRepairToolsPicture, {16, 16}},
        {resources::kRepairBulletPicture, {16, 16}},
        {resources::kRepairedDocumentPicture, {194, 88}},
    };
    for (const auto& picture : pictures) {
        const QImage image = resources::FormPicture(picture.id);
        EXPECT_EQ(image.size(), picture.size) << picture.id;
        // A picture counts as painted when more than an eighth of its pixels have any alpha; for a
        // 16 by 16 icon that is more than 32 of 256 pixels.
        int painted = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                painted += qAlpha(image.pixel(x, y)) > 0;
        EXPECT_GT(painted, image.width() * image.height() / 8) << picture.id;
    }
    // An id that is not in the table gives a null image.
    EXPECT_TRUE(resources::FormPicture(181).isNull());
}

TEST_F(FormTest, ChosenFilesGoOnTopInReverseOrder) {
    add({file(QStringLiteral("older.doc"))});
    // Each add puts its files above the earlier rows, last chosen first: choosing A, B, C after
    // older.doc gives C, B, A, older.
    add({file(QStringLiteral("A.doc")), file(QStringLiteral("B.docx")),
         file(QStringLiteral("C.dot"))});
    EXPECT_EQ(rows(), QStringList({folder.file(QStringLiteral("C.dot")),
                                   folder.file(QStringLiteral("B.docx")),
                                   folder.file(QStringLiteral("A.doc")),
                                   folder.file(QStringLiteral("older.doc"))}));
    EXPECT_TRUE(messages.shown().empty());
    EXPECT_EQ(choosers.lastTitle(), QStringLiteral("Add Word file(s) to repair"));
    // Exactly two filters are offered; only the start of the first is checked.
    ASSERT_EQ(choosers.lastFilters().size(), 2);
    EXPECT_TRUE(choosers.lastFilters()[0].startsWith(
        QStringLiteral("Document Files (*.doc,*.dot,*.docx,*.docm,*.dotx,*.dotm)")));
}

TEST_F(FormTest, CancelledChooserChangesNothing) {
    add({file(QStringLiteral("a.doc"))});
    add({});
    EXPECT_EQ(rows().size(), 1);
    EXPECT_TRUE(messages.shown().empty());
}

TEST_F(FormTest, ListedAndMissingPathsAreRefusedAndTheOthersStillAdded) {
    const QString listed = file(QStringLiteral("a.doc"));
    const QString otherCase = file(QStringLiteral("A.DOC"));
    const QString missing = folder.file(QStringLiteral("typed.doc"));
    const QString fresh = file(QStringLiteral("b.doc"));
    add({listed});
    // Trace: a.doc is already listed, so a warning; typed.doc is missing, so a critical message
    // and no row; A.DOC is a file of its own and is added; b.doc is added; the second b.doc is now
    // listed, so a warning. Messages follow the order of the paths, and the added rows end on top
    // in reverse: b, A, a.
    add({listed, missing, otherCase, fresh, fresh});

    EXPECT_EQ(rows(), QStringList({fresh, otherCase, listed}));
    ASSERT_EQ(messages.shown().size(), 3u);
    EXPECT_EQ(messages.shown()[0].text, listed + QStringLiteral(" allready exist in the list."));
    EXPECT_EQ(messages.shown()[0].icon, QMessageBox::Warning);
    EXPECT_EQ(messages.shown()[1].text, QStringLiteral("Invalid file path - ") + missing);
    EXPECT_EQ(messages.shown()[1].icon, QMessageBox::Critical);
    EXPECT_EQ(messages.shown()[2].text, fresh + QStringLiteral(" allready exist in the list."));
}

// Clicked in the chooser's list, as a user picks them: a double quote in a name neither loses
// that file nor the others chosen with it, alone or with others.
TEST_F(FormTest, FilesClickedInTheChooserAreListedWhateverTheirNamesHold) {
    const QString quoted = file(QStringLiteral("he\"llo.doc"));
    const QString blanks = file(QStringLiteral("my report.doc"));
    // Two files picked together end in reverse order, as with add; the next file picked alone,
    // whose name begins with a double quote, goes on top of them.
    choosers.selectFiles({quoted, blanks});
    form.OnAddFiles();
    EXPECT_EQ(rows(), QStringList({blanks, quoted}));

    const QString alone = file(QStringLiteral("\"quoted\" notes.docx"));
    choosers.selectFiles({alone});
    form.OnAddFiles();
    EXPECT_EQ(rows(), QStringList({alone, blanks, quoted}));
    // The recorded texts joined with | appear in the failure output.
    EXPECT_TRUE(messages.shown().empty()) << messages.texts().join(QLatin1Char('|')).toStdString();
}

// One file, whatever path names it (a linked folder, a hard link), is one row.
TEST_F(FormTest, OneFileIsListedOnceWhateverPathNamesIt) {
    ASSERT_TRUE(QDir().mkpath(folder.file(QStringLiteral("in"))));
    const QString original = file(QStringLiteral("in/a.docx"));
    ASSERT_TRUE(
        QFile::link(folder.file(QStringLiteral("in")), folder.file(QStringLiteral("inlink"))));
    const QString hard = folder.file(QStringLiteral("in/hard.docx"));
    // ::link makes a hard link, a second name for the same file, whereas QFile::link above makes a
    // symbolic link.
    ASSERT_EQ(::link(QFile::encodeName(original).constData(), QFile::encodeName(hard).constData()),
              0);
    const QStringList others = {folder.file(QStringLiteral("inlink/a.docx")), hard};
    add({original});
    add(others);
    drop({others[0]});
    // All three later names, the linked folder, the hard link and the dropped linked path, are
    // refused, so sameness must be decided by the file itself and not by the text of its path; the
    // dropped one's message has no final period.
    EXPECT_EQ(rows(), QStringList{original});
    EXPECT_EQ(messages.texts(),
              QStringList({others[0] + QStringLiteral(" allready exist in the list."),
                           others[1] + QStringLiteral(" allready exist in the list."),
                           others[0] + QStringLiteral(" allready exist in the list")}));

    // Another file of the same name in another folder is another row.
    ASSERT_TRUE(QDir().mkpath(folder.file(QStringLiteral("other"))));
    // a.docx in another folder is a different file, so it gets its own row.
    add({file(QStringLiteral("other/a.docx"))});
    EXPECT_EQ(rows().size(), 2);
}

TEST_F(FormTest, RowsShowTheIconOfTheirTypeFoundFromTheNameAlone) {
    // Picture bytes under a document's name: only the name may decide the icon.
    const QString disguised = folder.file(QStringLiteral("picture.doc"));
    ASSERT_TRUE(
        test::WriteFile(disguised, QByteArray::fromHex("89504e470d0a1a0a0000000d49484452")));
    CSysImageList images;
    // none.doc does not exist, so its icon can come only from the name; the file with picture
    // bytes named .doc must get the same index, and a .png name a different one. Passing true
    // means the small list, whose icons are kSmallIconSize square.
    const int documentIcon = images.GetIconIndex(folder.file(QStringLiteral("none.doc")), true);
    EXPECT_EQ(images.GetIconIndex(disguised, true), documentIcon);
    EXPECT_NE(images.GetIconIndex(folder.file(QStringLiteral("none.png")), true), documentIcon);
    EXPECT_EQ(images.GetSystemImageList(true).value(documentIcon).availableSizes().value(0),
              QSize(CSysImageList::kSmallIconSize, CSysImageList::kSmallIconSize));

    add({disguised});
    EXPECT_FALSE(form.m_fileList->item(0, 0)->icon().isNull());
}

TEST_F(FormTest, DroppedFilesGoOnTopAndFoldersArePassedOver) {
    add({file(QStringLiteral("older.doc"))});
    const QString subfolder = folder.file(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(subfolder));
    const QString missing = folder.file(QStringLiteral("not-there.doc")); // no existence test
    // A dropped folder is skipped without a message, while a dropped path to a missing file is
    // listed, unlike a chosen one, which draws an invalid path message.
    drop({file(QStringLiteral("one.doc")), subfolder, missing});
    EXPECT_EQ(rows(), QStringList({missing, folder.file(QStringLiteral("one.doc")),
                                   folder.file(QStringLiteral("older.doc"))}));
    EXPECT_TRUE(messages.shown().empty());
}

TEST_F(FormTest, DroppedListedPathGetsTheMessageWithoutAPeriod) {
    const QString listed = file(QStringLiteral("a.doc"));
    add({listed});
    // Only the listed path is refused; b.doc from the same drop still goes on top.
    drop({listed, file(QStringLiteral("b.doc"))});
    EXPECT_EQ(messages.texts(),
              QStringList({listed + QStringLiteral(" allready exist in the list")}));
    EXPECT_EQ(rows(), QStringList({folder.file(QStringLiteral("b.doc")), listed}));
}

TEST_F(FormTest, DroppedLongPathIsListedWhole) {
    // 300 characters, through a folder of its own, since a name holds 255 bytes at most.
    constexpr int kLength = 300;
    // The 100-character folder name keeps every single name under 255 bytes while the whole path
    // reaches 300; the file name fills the rest and ends in .docx, and the row must hold all 300
    // characters.
    QString longPath =
        folder.path() + QLatin1Char('/') + QString(100, QLatin1Char('d')) + QLatin1Char('/');
    const QString extension = QStringLiteral(".docx");
    longPath += QString(kLength - longPath.size() - extension.size(), QLatin1Char('n')) + extension;
    ASSERT_EQ(longPath.size(), kLength);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(longPath).path()));
    ASSERT_TRUE(test::WriteFile(longPath, "x"));
    drop({longPath});
    EXPECT_EQ(rows(), QStringList({longPath}));
    EXPECT_TRUE(messages.shown().empty());
}

TEST_F(FormTest, RemoveSelectedDeletesEverySelectedRowAndNothingWithoutSelection) {
    for (const char* name : {"a.doc", "b.doc", "c.doc", "d.doc"})
        add({file(QString::fromLatin1(name))});
    // Rows are d, c, b, a.
    select({0, 2});
    form.OnRemoveSelected();
    EXPECT_EQ(rows(), QStringList({folder.file(QStringLiteral("c.doc")),
                                   folder.file(QStringLiteral("a.doc"))}));
    form.m_fileList->clearSelection();
    form.OnRemoveSelected();
    EXPECT_EQ(rows().size(), 2);
    EXPECT_TRUE(messages.shown().empty());
}

TEST_F(FormTest, RemoveAllOnAnEmptyListSaysSoOnce) {
    form.OnRemoveAll();
    // An empty list draws one message, whose text begins with a space; emptying a filled list
    // afterwards draws none, so the count stays at one.
    EXPECT_EQ(messages.texts(),
              QStringList({QStringLiteral(" No file(s) in the list to remove.")}));
    EXPECT_EQ(form.m_fileList->rowCount(), 0);

    add({file(QStringLiteral("a.doc")), file(QStringLiteral("b.doc"))});
    form.OnRemoveAll();
    EXPECT_EQ(form.m_fileList->rowCount(), 0);
    EXPECT_EQ(messages.shown().size(), 1u);
}

// In a dialog, Enter would press the button and Escape would close the dialog, were the keys not
// filtered.
TEST_F(FormTest, EnterAndEscapeOnTheRepairButtonDoNothing) {
    // The host dialog is what would react: Return and Enter would press the focused button and
    // Escape would close the dialog; isVisible rules out a close and result 0 rules out an accept.
    QDialog host;
    form.setParent(&host);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    form.m_repairButton->setFocus();
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
        QTest::keyClick(form.m_repairButton, key);
    EXPECT_TRUE(host.isVisible());
    EXPECT_EQ(host.result(), 0);
    EXPECT_TRUE(messages.shown().empty()); // a press would have said the list is empty
    // The host, a local of the test body, is destroyed before the fixture's form and would delete
    // it as a child, so the form is detached first.
    form.setParent(nullptr);
}

TEST_F(FormTest, DeleteRemovesTheSelectedRowsOncePerPress) {
    for (const char* name : {"a.doc", "b.doc", "c.doc", "d.doc"})
        add({file(QString::fromLatin1(name))});
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.m_fileList->setFocus();
    select({0, 1});
    // Delete works with the focus on the list and also when the key goes to the repair button;
    // each press removes only the rows selected at that moment, first d and c, then b.
    QTest::keyClick(form.m_fileList, Qt::Key_Delete);
    EXPECT_EQ(rows(), QStringList({folder.file(QStringLiteral("b.doc")),
                                   folder.file(QStringLiteral("a.doc"))}));
    select({0});
    QTest::keyClick(form.m_repairButton, Qt::Key_Delete);
    EXPECT_EQ(rows(), QStringList({folder.file(QStringLiteral("a.doc"))}));
}

TEST_F(FormTest, ClickOnTheListHandsTheFocusToTheMainWindow) {
    QWidget window;
    // StrongFocus lets the plain widget take the focus that the list gives away.
    window.setFocusPolicy(Qt::StrongFocus);
    form.setParent(&window);
    window.resize(1000, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    add({file(QStringLiteral("a.doc"))});
    // The point (20, 5) of the viewport lies in the first row, so the click also selects that row.
    QTest::mouseClick(form.m_fileList->viewport(), Qt::LeftButton, {}, QPoint(20, 5));
    EXPECT_EQ(QApplication::focusWidget(), &window);
    EXPECT_EQ(form.m_fileList->selectionModel()->selectedRows().size(), 1);
    // The window dies before the fixture's form, so the form must leave it first.
    form.setParent(nullptr);
}

// Nothing of the form lies over the list: wherever the list shows, at its left edge beside the
// step texts too, a click selects the row there and a drop lands in the list.
TEST_F(FormTest, TheWholeListTakesClicksAndDrops) {
    constexpr int kRows = 24;
    // 24 rows make the list tall enough to have rows beside both step texts.
    for (int i = 0; i < kRows; ++i)
        add({file(QStringLiteral("in%1.doc").arg(i))});
    form.resize(1000, 700);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    CFileListCtrl* list = form.m_fileList;
    const QRect area = list->geometry();
    int covered = 0;
    // childAt must find the list or one of its children at every pixel of the list's rectangle.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QWidget* under = form.childAt(x, y);
            covered += under != list && !list->isAncestorOf(under);
        }
    EXPECT_EQ(covered, 0);

    QWindow* window = form.windowHandle();
    for (const char* step : {"Step 1: Add File(s)", "Step 2: Repair File(s)"}) {
        SCOPED_TRACE(step);
        const QLabel* label = nullptr;
        for (const QLabel* candidate : form.findChildren<QLabel*>())
            if (candidate->text() == QLatin1String(step))
                label = candidate;
        ASSERT_NE(label, nullptr);
        // The list's first pixel column, on the text's line.
        const QPoint edge(area.left(), label->geometry().center().y());
        // The row under the edge point is found first, so the check after the click knows which
        // row should be selected.
        const QModelIndex row = list->indexAt(list->viewport()->mapFrom(&form, edge));
        ASSERT_TRUE(row.isValid());
        list->clearSelection();
        // The click goes to the window rather than to the list, so whichever widget lies on top at
        // that point receives it.
        QTest::mouseClick(window, Qt::LeftButton, {}, edge);
        EXPECT_EQ(list->selectionModel()->selectedRows(), QModelIndexList{row});
    }
}

// One file under two names is listed once: a name with "." or ".." steps or doubled separators
// names the file of its plain path, whether it is typed into the chooser or dropped.
TEST_F(FormTest, OneFileUnderTwoNamesIsListedOnce) {
    for (const char* subfolder : {"in", "other"})
        ASSERT_TRUE(QDir().mkpath(folder.file(QString::fromLatin1(subfolder))));
    const QString plain = file(QStringLiteral("in/a.doc"));
    const QString typed = folder.file(QStringLiteral("other/../in/a.doc"));
    const QString dropped = folder.path() + QStringLiteral("/./other//../in/a.doc");
    // plain is listed; typed, with an other/.. detour, is refused with a message naming the plain
    // path, while dropped is refused with a message naming the path as it was dropped.
    add({plain});
    add({typed});
    drop({dropped});
    EXPECT_EQ(rows(), QStringList{plain});
    EXPECT_EQ(messages.texts(),
              (QStringList{plain + QStringLiteral(" allready exist in the list."),
                           dropped + QStringLiteral(" allready exist in the list")}));

    // Named the long way first, the file is listed under its plain path, and the plain path
    // then finds it listed.
    form.m_fileList->setRowCount(0);
    // Added the long way first, the row holds the plain path, and adding plain then draws a third
    // message.
    add({typed});
    add({plain});
    EXPECT_EQ(rows(), QStringList{plain});
    EXPECT_EQ(messages.texts().size(), 3);
}

} // namespace
} // namespace mendora
