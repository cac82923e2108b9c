#pragma once
// Console diagnostics (the numbered lines such as "813: Exception ..."). Every line passes through the one
// redaction helper (redact::line) before it is printed, so a body, a frame or a secret in it shows as "***".

#include <QString>

void consoleLog(const QString &line);
