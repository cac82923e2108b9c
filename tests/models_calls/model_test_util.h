#pragma once
// Small helpers for the model tests: JSON literals, merge-patched variants of a base object, and dumps.

#include "core/json_util.h"

#include <QByteArray>
#include <QStringList>

namespace modeltest {

inline Json parse(const QByteArray &text) { return Json::parse(text.toStdString()); }

inline QByteArray dump(const Json &value) { return QByteArray::fromStdString(value.dump()); }

// base with an RFC 7386 merge patch applied (a null member in the patch removes the key; a patch that is not
// an object replaces the whole value), then the members at nullPointers (JSON pointers) set to null.
inline Json variant(const Json &base, const QByteArray &patch, const QStringList &nullPointers = {})
{
    Json out = base;
    if (!patch.isEmpty())
        out.merge_patch(parse(patch));
    for (const QString &pointer : nullPointers)
        out[Json::json_pointer(pointer.toStdString())] = nullptr;
    return out;
}

} // namespace modeltest
