// glib's headers use "signals" as a name, so they come before any Qt header.
#include <gsf/gsf.h>

#include "tests/support/CompoundReader.h"

#include <QFile>

namespace mendora::test {

// Opens the file with libgsf's reader and walks only the root's direct children; when the file or
// its compound structure cannot be opened, the content stays invalid with nothing listed.
CompoundContent ReadCompound(const QString& path) {
    CompoundContent content;
    GsfInput* source = gsf_input_stdio_new(QFile::encodeName(path).constData(), nullptr);
    if (!source)
        return content;
    GsfInfile* in = gsf_infile_msole_new(source, nullptr);
    g_object_unref(source);
    if (!in)
        return content;
    guint8 clsid[16];
    if (gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(in), clsid))
        content.rootClassId = QByteArray(reinterpret_cast<const char*>(clsid), 16);
    content.valid = true;
    for (int i = 0; i < gsf_infile_num_children(in); ++i) {
        GsfInput* child = gsf_infile_child_by_index(in, i);
        // A child that cannot be opened clears valid and is skipped, so later children are still
        // listed.
        if (!child) {
            content.valid = false;
            continue;
        }
        // A stream reports -1 children and a storage zero or more; a storage only adds to the
        // count and is not read.
        if (gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
            ++content.storages;
        } else {
            const gsf_off_t size = gsf_input_size(child);
            QByteArray data(static_cast<qsizetype>(size), '\0');
            // A failed read clears valid but still lists the stream with its zero-filled buffer.
            if (size > 0 && !gsf_input_read(child, static_cast<size_t>(size),
                                            reinterpret_cast<guint8*>(data.data())))
                content.valid = false;
            content.streams[QString::fromUtf8(gsf_input_name(child))] = data;
        }
        g_object_unref(child);
    }
    g_object_unref(in);
    return content;
}

} // namespace mendora::test
