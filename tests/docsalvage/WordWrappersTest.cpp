/*
 * Checks the Word wrapper classes against a scripted Word server that logs every call it receives.
 * The first test drives each wrapper operation and compares the last logged call's object,
 * dispatch id, call kind and argument encodings with a table. The second test shows how the
 * wrappers handle a member that returns no object and one that fails. The parameterised test
 * inserts each damaged text through the selection and compares the text the fake records with the
 * expected result.
 */
#include "docsalvage/WordWrappers.h"
#include "tests/support/DamagedTexts.h"
#include "tests/support/FakeWordServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>

namespace mendora {
namespace {

using platform::InvokeKind;
using test::Describe;
using test::FakeWordServer;

// Word's members as its type library fixes them: the ids, kinds and argument encodings are the
// whole contract with the office component.
TEST(WordWrappers, EachOperationInvokesItsMemberWithItsEncoding) {
    test::TempDir dir;
    const QString file = dir.file("in.doc");
    ASSERT_TRUE(test::WriteFile(file, "x"));
    FakeWordServer fake;
    CWordApplication app;
    ASSERT_TRUE(app.CreateDispatch(kWordProgId));
    CWordDocuments documents = app.GetDocuments();
    CWordDocument document = documents.Add(Variant::Missing(), Variant::Missing(),
                                           Variant::Missing(), Variant::Missing());
    CWordSelection selection = app.GetSelection();
    CWordRange range = selection.GetRange();
    CWordInlineShapes shapes = document.GetInlineShapes();
    ASSERT_FALSE(documents.isNull() || document.isNull() || selection.isNull() || range.isNull() ||
                 shapes.isNull());
    // The calls made while fetching the wrapper objects above are dropped, so the table below
    // starts from an empty log.
    fake.clearLog();

    const Variant m = Variant::Missing();
    // Each row gives the object that should receive the call, the member's dispatch id, the invoke
    // kind, the call to make, and the arguments as Describe renders them. The same id, 1105,
    // appears on both Document and Application, so the object name is what tells those two rows
    // apart.
    const struct {
        const char* object;
        int dispatchId;
        InvokeKind kind;
        std::function<void()> call;
        QStringList args;
    } cases[] = {
        {"Application", 23, InvokeKind::PropertyPut, [&] { app.SetVisible(false); }, {"Bool:0"}},
        {"Application",
         24,
         InvokeKind::PropertyGet,
         [&] { EXPECT_EQ(app.GetVersion(), "16.0"); },
         {}},
        {"Selection",
         0,
         InvokeKind::PropertyPut,
         [&] { selection.SetText("abc"); },
         {"String:abc"}},
        {"Selection", 3, InvokeKind::PropertyPut, [&] { selection.SetStart(1); }, {"Int32:1"}},
        {"Selection",
         123,
         InvokeKind::Method,
         [&] { selection.InsertFile(file, m, m, m, m); },
         {"String:" + file, "Missing", "Missing", "Missing", "Missing"}},
        {"Range", 5, InvokeKind::PropertyGet, [&] { EXPECT_FALSE(range.GetFont().isNull()); }, {}},
        {"Font",
         142,
         InvokeKind::PropertyPut,
         [&] { range.GetFont().SetName("Times New Roman"); },
         {"String:Times New Roman"}},
        {"InlineShapes",
         100,
         InvokeKind::Method,
         [&] { EXPECT_NE(shapes.AddPicture(file, m, m, m), nullptr); },
         {"String:" + file, "Missing", "Missing", "Missing"}},
        {"Document",
         1105,
         InvokeKind::Method,
         [&] { document.Close(Variant::Int16(0), m, m); },
         {"Int16:0", "Missing", "Missing"}},
        {"Application",
         1105,
         InvokeKind::Method,
         [&] { app.Quit(m, m, m); },
         {"Missing", "Missing", "Missing"}},
    };
    // Only the last logged call is compared, because one step can log several calls. For example,
    // range.GetFont().SetName(...) first logs Range 5 (a property get) and then Font 142 (a
    // property put); the put is the last entry.
    for (const auto& c : cases) {
        // Failures in a row are labelled with the object and id, such as "Selection.123".
        SCOPED_TRACE(QStringLiteral("%1.%2").arg(c.object).arg(c.dispatchId).toStdString());
        fake.clearLog();
        c.call();
        const auto log = fake.log();
        // An empty log is fatal and ends the whole test, not just this row, since ASSERT returns
        // from the test body.
        ASSERT_FALSE(log.empty());
        const auto& last = log.back();
        EXPECT_EQ(last.object, QString::fromLatin1(c.object));
        EXPECT_EQ(last.dispatchId, c.dispatchId);
        EXPECT_EQ(last.kind, c.kind);
        EXPECT_EQ(Describe(last.args), c.args);
    }
}

TEST(WordWrappers, AMemberThatGivesNoObjectGivesAnEmptyWrapperAndAFailureRaises) {
    FakeWordServer fake;
    // Application member 6 is scripted to give no object, and member 5 to fail with a description
    // that the exception must carry.
    fake.nullAt("Application", 6);
    fake.failAt("Application", 5, 0, "Selection refused");
    CWordApplication app;
    ASSERT_TRUE(app.CreateDispatch(kWordProgId));
    EXPECT_TRUE(app.GetDocuments().isNull());
    // ADD_FAILURE records a failure only when GetSelection returns instead of throwing.
    try {
        app.GetSelection();
        ADD_FAILURE() << "no failure raised";
    } catch (const platform::AutomationFailure& failure) {
        EXPECT_EQ(failure.description(), "Selection refused");
    }
    // A document that Word did not give takes calls without effect.
    CWordDocument none;
    const Variant m = Variant::Missing();
    EXPECT_NO_THROW(none.Close(Variant::Int16(0), m, m));
}

// The scripted Word reads an inserted text file as the office component does, so that the
// routes' tests see the text that the office would put in the document.
class InsertFileOfADamagedText : public ::testing::TestWithParam<test::DamagedText> {};

TEST_P(InsertFileOfADamagedText, KeepsEveryIntactCharacter) {
    test::TempDir dir;
    const QString path = dir.file("text.txt");
    ASSERT_TRUE(test::WriteFile(path, GetParam().bytes));
    FakeWordServer fake;
    CWordApplication app;
    ASSERT_TRUE(app.CreateDispatch(kWordProgId));
    const Variant m = Variant::Missing();
    app.GetSelection().InsertFile(path, m, m, m, m);
    // Exactly one insertion must be recorded for each damaged text; its replacement characters are
    // collapsed before it is compared.
    ASSERT_EQ(fake.insertedTexts().size(), 1);
    EXPECT_EQ(test::CollapseReplacements(fake.insertedTexts().front()).toStdString(),
              GetParam().expected.toStdString());
}

// Each instance is named after its damaged text's name field, so a failure points to the text
// involved.
INSTANTIATE_TEST_SUITE_P(Texts, InsertFileOfADamagedText, ::testing::ValuesIn(test::DamagedTexts()),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace mendora
