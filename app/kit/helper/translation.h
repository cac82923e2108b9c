#pragma once
// The translation lookup of kit and booking labels, keyed by the English text. No table is registered in
// the program, so every lookup gives the text as written; a test installs a table with ScopedTranslations.
// UI thread only.

#include <QHash>
#include <QString>

namespace kit {

// The translation of english, or english itself when the current table has none.
QString tr(const QString &english);

// Replaces the table (an empty one restores the identity).
void setTranslations(QHash<QString, QString> table);

// Installs a table for its lifetime and puts the previous one back after.
class ScopedTranslations {
public:
    explicit ScopedTranslations(QHash<QString, QString> table);
    ~ScopedTranslations();
    ScopedTranslations(const ScopedTranslations &) = delete;
    ScopedTranslations &operator=(const ScopedTranslations &) = delete;

private:
    QHash<QString, QString> m_previous;
};

} // namespace kit
