/*
 * Implements each Word wrapper operation as one InvokeHelper call on the wrapped dispatch object:
 * a property read, a property write or a method call by a fixed dispatch id, with the caller's
 * Variant arguments passed in declaration order. Calls that yield another Word object pass the
 * result through objectOf and wrap it in the matching wrapper class. Nothing is cached, so every
 * getter asks Word again and returns a fresh wrapper.
 */
#include "docsalvage/WordWrappers.h"

namespace mendora {

using platform::InvokeKind;

namespace {

// Word's dispatch ids, as its type library numbers them.
constexpr int kDocuments = 6;
constexpr int kSelection = 5;
constexpr int kVisible = 23;
constexpr int kVersion = 24;
constexpr int kQuit = 1105;
constexpr int kDocumentsAdd = 14;
constexpr int kDocumentsOpen = 19;
constexpr int kInlineShapes = 68;
// Dispatch ids are resolved against the interface of the object they are invoked on, so Close on a
// document and Quit on the application can carry the same number.
constexpr int kClose = 1105;
constexpr int kSaveAs = 376;
constexpr int kText = 0;
constexpr int kStart = 3;
constexpr int kRange = 400;
constexpr int kInsertFile = 123;
constexpr int kFont = 5;
constexpr int kName = 142;
constexpr int kAddPicture = 100;

// A result that is not an object counts as no object.
std::shared_ptr<platform::AutomationObject> objectOf(const Variant& result) {
    return result.type == Variant::Type::Object ? result.object : nullptr;
}

} // namespace

CWordDocuments CWordApplication::GetDocuments() {
    return CWordDocuments(objectOf(InvokeHelper(kDocuments, InvokeKind::PropertyGet)));
}

CWordSelection CWordApplication::GetSelection() {
    return CWordSelection(objectOf(InvokeHelper(kSelection, InvokeKind::PropertyGet)));
}

void CWordApplication::SetVisible(bool visible) {
    InvokeHelper(kVisible, InvokeKind::PropertyPut, {Variant::Bool(visible)});
}

QString CWordApplication::GetVersion() {
    // Only the variant's text field is read, and IsWordBefore2007 compares it exactly against its
    // list, so the string is returned as Word gave it, with no trimming or parsing.
    return InvokeHelper(kVersion, InvokeKind::PropertyGet).text;
}

void CWordApplication::Quit(const Variant& SaveChanges, const Variant& OriginalFormat,
                            const Variant& RouteDocument) {
    // The three arguments are sent positionally in Word's order; WordProbes passes
    // Variant::Missing() for all three, which leaves each to Word's default.
    InvokeHelper(kQuit, InvokeKind::Method, {SaveChanges, OriginalFormat, RouteDocument});
}

CWordDocument CWordDocuments::Add(const Variant& Template, const Variant& NewTemplate,
                                  const Variant& DocumentType, const Variant& Visible) {
    // The four arguments follow Word's parameter order, and the new document comes back through
    // objectOf like every other object result.
    return CWordDocument(objectOf(InvokeHelper(kDocumentsAdd, InvokeKind::Method,
                                               {Template, NewTemplate, DocumentType, Visible})));
}

CWordDocument CWordDocuments::Open(const Variant& FileName, const Variant& ConfirmConversions,
                                   const Variant& ReadOnly, const Variant& AddToRecentFiles,
                                   const Variant& PasswordDocument, const Variant& PasswordTemplate,
                                   const Variant& Revert, const Variant& WritePasswordDocument,
                                   const Variant& WritePasswordTemplate, const Variant& Format,
                                   const Variant& Encoding, const Variant& Visible,
                                   const Variant& OpenAndRepair, const Variant& DocumentDirection,
                                   const Variant& NoEncodingDialog, const Variant& XMLTransform) {
    // All sixteen arguments are sent on every call, in Word's positional order, so an argument the
    // caller does not need must still be given as Variant::Missing() in its slot.
    return CWordDocument(objectOf(InvokeHelper(
        kDocumentsOpen, InvokeKind::Method,
        {FileName, ConfirmConversions, ReadOnly, AddToRecentFiles, PasswordDocument,
         PasswordTemplate, Revert, WritePasswordDocument, WritePasswordTemplate, Format, Encoding,
         Visible, OpenAndRepair, DocumentDirection, NoEncodingDialog, XMLTransform})));
}

CWordInlineShapes CWordDocument::GetInlineShapes() {
    return CWordInlineShapes(objectOf(InvokeHelper(kInlineShapes, InvokeKind::PropertyGet)));
}

void CWordDocument::Close(const Variant& SaveChanges, const Variant& OriginalFormat,
                          const Variant& RouteDocument) {
    // Same argument layout as Quit, but invoked on this document rather than on the application.
    InvokeHelper(kClose, InvokeKind::Method, {SaveChanges, OriginalFormat, RouteDocument});
}

void CWordDocument::SaveAs(const Variant& FileName, const Variant& FileFormat,
                           const Variant& LockComments, const Variant& Password,
                           const Variant& AddToRecentFiles, const Variant& WritePassword,
                           const Variant& ReadOnlyRecommended, const Variant& EmbedTrueTypeFonts,
                           const Variant& SaveNativePictureFormat, const Variant& SaveFormsData,
                           const Variant& SaveAsAOCELetter, const Variant& Encoding,
                           const Variant& InsertLineBreaks, const Variant& AllowSubstitutions,
                           const Variant& LineEnding, const Variant& AddBiDiMarks) {
    // FileName and FileFormat fill the first two slots; reordering this list would send values to
    // the wrong parameters without any error raised by this code.
    InvokeHelper(kSaveAs, InvokeKind::Method,
                 {FileName, FileFormat, LockComments, Password, AddToRecentFiles, WritePassword,
                  ReadOnlyRecommended, EmbedTrueTypeFonts, SaveNativePictureFormat, SaveFormsData,
                  SaveAsAOCELetter, Encoding, InsertLineBreaks, AllowSubstitutions, LineEnding,
                  AddBiDiMarks});
}

void CWordSelection::SetText(const QString& text) {
    InvokeHelper(kText, InvokeKind::PropertyPut, {Variant::String(text)});
}

void CWordSelection::SetStart(std::int32_t start) {
    InvokeHelper(kStart, InvokeKind::PropertyPut, {Variant::Int32(start)});
}

CWordRange CWordSelection::GetRange() {
    // GetRange, then GetFont on the range, then SetName on the font, is the path by which the
    // selection's font name is changed.
    return CWordRange(objectOf(InvokeHelper(kRange, InvokeKind::PropertyGet)));
}

void CWordSelection::InsertFile(const QString& FileName, const Variant& Range,
                                const Variant& ConfirmConversions, const Variant& Link,
                                const Variant& Attachment) {
    // FileName is always wrapped as a string, while the other four arguments pass through
    // unchanged, so Missing() leaves each to Word's default.
    InvokeHelper(kInsertFile, InvokeKind::Method,
                 {Variant::String(FileName), Range, ConfirmConversions, Link, Attachment});
}

CWordFont CWordRange::GetFont() {
    return CWordFont(objectOf(InvokeHelper(kFont, InvokeKind::PropertyGet)));
}

void CWordFont::SetName(const QString& name) {
    InvokeHelper(kName, InvokeKind::PropertyPut, {Variant::String(name)});
}

std::shared_ptr<platform::AutomationObject>
CWordInlineShapes::AddPicture(const QString& FileName, const Variant& LinkToFile,
                              const Variant& SaveWithDocument, const Variant& Range) {
    // The raw object is returned rather than a wrapper; objectOf makes it nullptr when Word hands
    // back no object.
    return objectOf(InvokeHelper(kAddPicture, InvokeKind::Method,
                                 {Variant::String(FileName), LinkToFile, SaveWithDocument, Range}));
}

} // namespace mendora
