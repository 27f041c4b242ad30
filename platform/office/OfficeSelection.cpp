#include "platform/office/OfficeSelection.h"

#include "platform/TextFileDecoding.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextCursor.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/text/XTextRangeCompare.hpp>

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace mendora::platform::office {

namespace {

// A text file larger than this is refused rather than held in memory twice over.
constexpr qint64 kMaxInsertedFile = 256LL * 1024 * 1024;

// Cursors are ranges; the SDK's references do not convert on their own.
template <typename T>
css::uno::Reference<css::text::XTextRange> asRange(const css::uno::Reference<T>& cursor) {
    return css::uno::Reference<css::text::XTextRange>(cursor.get());
}

} // namespace

css::uno::Reference<css::text::XTextCursor>
SelectionCursorOf(OfficeInstance& instance, const css::uno::Reference<css::frame::XModel>& model) {
    if (!model.is())
        ThrowFailure(QStringLiteral("The object has been deleted."));
    if (auto kept = instance.selectionOf(model); kept.is())
        return kept;
    css::uno::Reference<css::text::XTextDocument> document(model, css::uno::UNO_QUERY);
    const auto text = document.is() ? document->getText() : nullptr;
    if (!text.is())
        ThrowFailure(QStringLiteral("The document has no text."));
    // A new selection stands at the start of the document, as in a document just opened.
    auto cursor = text->createTextCursor();
    if (!cursor.is())
        ThrowFailure(QStringLiteral("The document has no text."));
    cursor->gotoStart(false);
    instance.keepSelection(model, cursor);
    return cursor;
}

QString TextForInsertion(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            result += QLatin1Char('\r');
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('\n')) {
            result += QLatin1Char('\r');
        } else if (c == QLatin1Char('\t') || c.unicode() >= 0x20) {
            result += c;
        }
    }
    return result;
}

Variant OfficeSelection::dispatch(int dispatchId, InvokeKind kind,
                                  const std::vector<Variant>& args) {
    switch (dispatchId) {
    case 0:
        if (kind == InvokeKind::PropertyPut) {
            const std::optional<QString> text = StringArgument(args, 0);
            setText(text.value_or(QString()));
            return {};
        }
        break;
    case 3:
        if (kind == InvokeKind::PropertyPut) {
            const std::optional<std::int32_t> position = NumberArgument(args, 0);
            if (!position)
                ThrowFailure(QStringLiteral("Argument not optional."));
            setStart(*position);
            return {};
        }
        break;
    case 123:
        if (kind == InvokeKind::Method) {
            insertFile(args);
            return {};
        }
        break;
    case 400:
        if (kind == InvokeKind::PropertyGet) {
            const auto cursor = SelectionCursorOf(instance(), m_model);
            const auto range = cursor->getText()->createTextCursorByRange(asRange(cursor));
            return Variant::Object(std::make_shared<OfficeRange>(sharedInstance(), asRange(range)));
        }
        break;
    default:
        break;
    }
    ThrowUnknownMember(dispatchId, kind);
}

void OfficeSelection::setText(const QString& text) {
    const auto cursor = SelectionCursorOf(instance(), m_model);
    const auto body = cursor->getText();
    const auto target = body->createTextCursorByRange(asRange(cursor));
    const auto start = body->createTextCursorByRange(cursor->getStart());
    body->insertString(asRange(target), ToOUString(TextForInsertion(text)), true);
    // As in Word, the selection then covers the new text.
    cursor->gotoRange(asRange(start), false);
    cursor->gotoRange(target->getEnd(), true);
}

void OfficeSelection::setStart(std::int32_t position) {
    const auto cursor = SelectionCursorOf(instance(), m_model);
    const auto body = cursor->getText();
    const auto end = body->createTextCursorByRange(cursor->getEnd());
    const auto start = body->createTextCursor();
    start->gotoStart(false);
    // Positions count characters from the start of the text, each paragraph break as one.
    std::int32_t remaining = std::max<std::int32_t>(0, position);
    while (remaining > 0) {
        const auto step = static_cast<sal_Int16>(std::min<std::int32_t>(remaining, SAL_MAX_INT16));
        if (!start->goRight(step, false))
            break;
        remaining -= step;
    }
    // A start beyond the end collapses the selection there, as Word does.
    css::uno::Reference<css::text::XTextRangeCompare> compare(body, css::uno::UNO_QUERY);
    const bool beyondEnd =
        compare.is() && compare->compareRegionStarts(asRange(start), asRange(end)) < 0;
    cursor->gotoRange(asRange(start), false);
    if (!beyondEnd)
        cursor->gotoRange(asRange(end), true);
}

void OfficeSelection::insertFile(const std::vector<Variant>& args) {
    const std::optional<QString> fileName = StringArgument(args, 0);
    if (!fileName)
        ThrowFailure(QStringLiteral("Argument not optional."));
    const QString path = CleanPath(*fileName);
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        ThrowFailure(QStringLiteral("This file could not be found. (%1)").arg(path));
    if (file.size() > kMaxInsertedFile)
        ThrowFailure(QStringLiteral("The file is too large to insert. (%1)").arg(path));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        ThrowFailure(QStringLiteral("The file cannot be read. (%1)").arg(path));

    const auto cursor = SelectionCursorOf(instance(), m_model);
    const auto body = cursor->getText();
    const auto target = body->createTextCursorByRange(asRange(cursor));
    // What the selection covers gives way to the file. The text then goes in before the collapsed
    // range, which stays after it: an insertion that absorbed the range would walk a cursor back
    // over every new character to select them, and each step through a run of blanks, figures
    // or punctuation looks along the whole run for its script, so a long line of salvaged text
    // cost seconds.
    if (!target->isCollapsed())
        target->setString(rtl::OUString());
    body->insertString(asRange(target), ToOUString(TextForInsertion(DecodeTextFile(bytes))), false);
    // The insertion point follows the inserted text.
    cursor->gotoRange(target->getEnd(), false);
}

Variant OfficeRange::dispatch(int dispatchId, InvokeKind kind, const std::vector<Variant>&) {
    if (dispatchId == 5 && kind == InvokeKind::PropertyGet)
        return Variant::Object(std::make_shared<OfficeFont>(sharedInstance(), m_range));
    ThrowUnknownMember(dispatchId, kind);
}

Variant OfficeFont::dispatch(int dispatchId, InvokeKind kind, const std::vector<Variant>& args) {
    if (dispatchId == 142 && kind == InvokeKind::PropertyPut) {
        const std::optional<QString> name = StringArgument(args, 0);
        if (!name)
            ThrowFailure(QStringLiteral("Argument not optional."));
        css::uno::Reference<css::beans::XPropertySet> props(m_range, css::uno::UNO_QUERY_THROW);
        props->setPropertyValue("CharFontName", css::uno::Any(ToOUString(*name)));
        return {};
    }
    ThrowUnknownMember(dispatchId, kind);
}

} // namespace mendora::platform::office
