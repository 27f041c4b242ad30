/*
 * Declares one wrapper class per Word automation object that the salvage code reaches, each a
 * COleDispatchDriver that inherits the driver's constructors and adds only the members called
 * elsewhere. Navigation runs from the application to its documents collection or its selection,
 * from a document to its inline shapes, and from the selection to a range and then its font. Each
 * getter returns a new wrapper around whatever object Word hands back.
 */
#pragma once

#include "platform/Automation.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace mendora {

// Thin wrappers over Word's automation objects: each operation invokes one member by its fixed
// dispatch id. A failed member raises platform::AutomationFailure; a member that gives no object
// yields a wrapper that isNull(). Optional arguments take platform::Variant::Missing().

using platform::Variant;

// The same string serves CreateDispatch in WordProbes and AutomationRegistry::processControl in
// TerminateWord, so a change here moves probing and termination together.
inline const QString kWordProgId = QStringLiteral("Word.Application");

// The forward declarations let the getters below return these classes by value before their
// definitions, all of which follow in this header.
class CWordDocuments;
class CWordDocument;
class CWordSelection;
class CWordRange;
class CWordFont;
class CWordInlineShapes;

// WordProbes creates it with CreateDispatch(kWordProgId), then calls Quit and ReleaseDispatch once
// it is done; the other wrappers are reached from it through its getters.
class CWordApplication : public platform::COleDispatchDriver {
public:
    using COleDispatchDriver::COleDispatchDriver;

    CWordDocuments GetDocuments();
    CWordSelection GetSelection();
    void SetVisible(bool visible);
    QString GetVersion();
    void Quit(const Variant& SaveChanges, const Variant& OriginalFormat,
              const Variant& RouteDocument);
};

class CWordDocuments : public platform::COleDispatchDriver {
public:
    using COleDispatchDriver::COleDispatchDriver;

    CWordDocument Add(const Variant& Template, const Variant& NewTemplate,
                      const Variant& DocumentType, const Variant& Visible);
    // Every optional parameter is a Variant, so that a caller can pass Variant::Missing() in any
    // slot it leaves to Word.
    CWordDocument Open(const Variant& FileName, const Variant& ConfirmConversions,
                       const Variant& ReadOnly, const Variant& AddToRecentFiles,
                       const Variant& PasswordDocument, const Variant& PasswordTemplate,
                       const Variant& Revert, const Variant& WritePasswordDocument,
                       const Variant& WritePasswordTemplate, const Variant& Format,
                       const Variant& Encoding, const Variant& Visible,
                       const Variant& OpenAndRepair, const Variant& DocumentDirection,
                       const Variant& NoEncodingDialog, const Variant& XMLTransform);
};

class CWordDocument : public platform::COleDispatchDriver {
public:
    using COleDispatchDriver::COleDispatchDriver;

    CWordInlineShapes GetInlineShapes();
    void Close(const Variant& SaveChanges, const Variant& OriginalFormat,
               const Variant& RouteDocument);
    void SaveAs(const Variant& FileName, const Variant& FileFormat, const Variant& LockComments,
                const Variant& Password, const Variant& AddToRecentFiles,
                const Variant& WritePassword, const Variant& ReadOnlyRecommended,
                const Variant& EmbedTrueTypeFonts, const Variant& SaveNativePictureFormat,
                const Variant& SaveFormsData, const Variant& SaveAsAOCELetter,
                const Variant& Encoding, const Variant& InsertLineBreaks,
                const Variant& AllowSubstitutions, const Variant& LineEnding,
                const Variant& AddBiDiMarks);
};

class CWordSelection : public platform::COleDispatchDriver {
public:
    using COleDispatchDriver::COleDispatchDriver;

    void SetText(const QString& text);
    void SetStart(std::int32_t start);
    CWordRange GetRange();
    void InsertFile(const QString& FileName, const Variant& Range,
                    const Variant& ConfirmConversions, const Variant& Link,
                    const Variant& Attachment);
};

class CWordRange : public platform::COleDispatchDriver {
public:
    using COleDispatchDriver::COleDispatchDriver;

    CWordFont GetFont();
};

class CWordFont : public platform::COleDispatchDriver {
public:
    using COleDispatchDriver::COleDispatchDriver;

    void SetName(const QString& name);
};

// AddPicture returns the bare automation object rather than a wrapper, because no wrapper class is
// declared for an inline shape.
class CWordInlineShapes : public platform::COleDispatchDriver {
public:
    using COleDispatchDriver::COleDispatchDriver;

    // The new inline shape; nobody uses it.
    std::shared_ptr<platform::AutomationObject> AddPicture(const QString& FileName,
                                                           const Variant& LinkToFile,
                                                           const Variant& SaveWithDocument,
                                                           const Variant& Range);
};

} // namespace mendora
