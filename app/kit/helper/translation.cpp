/*
 * Keeps one process-wide table that lookups read and setTranslations replaces whole.
 */
#include "kit/helper/translation.h"

namespace kit {
namespace {
QHash<QString, QString> &table()
{
    static QHash<QString, QString> t;
    return t;
}
} // namespace

QString tr(const QString &english)
{
    const auto it = table().constFind(english);
    return it == table().constEnd() ? english : it.value();
}

void setTranslations(QHash<QString, QString> t) { table() = std::move(t); }

// The exchange installs the new table and keeps the old one in one step. Nested scopes must end in
// reverse order, since each puts back the table it found.
ScopedTranslations::ScopedTranslations(QHash<QString, QString> t)
    : m_previous(std::exchange(table(), std::move(t)))
{
}

ScopedTranslations::~ScopedTranslations() { table() = std::move(m_previous); }

} // namespace kit
