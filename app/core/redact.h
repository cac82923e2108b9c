#pragma once
// One place that hides secrets before anything is printed: session ids, tokens, passwords and keys.

#include <QByteArray>
#include <QString>

namespace redact {

// The names (JSON members, form keys, headers) whose values are never printed.
bool isSecretName(QStringView name);

// Replaces the values of secret members in JSON text (any depth) and of secret keys in
// "a=b&c=d" texts with "***". Text that is neither is returned unchanged.
QString text(const QString &input);

// A log line: text(), and a JSON text that ends the line after a prefix ("<- {...}") redacted as JSON.
QString line(const QString &input);

} // namespace redact
