#pragma once
// Console diagnostics (the numbered lines such as "813: Exception ..."). Every line passes through the one
// redaction helper (redact::line) before it is printed, so a body, a frame or a secret in it shows as "***",
// and then through oneLogLine(), so what a server sent can never start a line of its own.

#include <QString>

void consoleLog(const QString &line);

// The text as one line of a log: CR and LF shown as "\r" and "\n", every other C0 control, DEL and the C1
// controls as "\xNN" (ESC too, so no terminal sequence gets through), the Unicode line and paragraph
// separators as "\u2028" and "\u2029". Everything else, backslashes included, is left as it is. Text that
// needs no escape comes back unchanged (and uncopied).
QString oneLogLine(const QString &text);
