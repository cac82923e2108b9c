#pragma once
// Console diagnostics (the numbered lines such as "813: Exception ..."). Callers pass texts through
// redact::text() first whenever they may carry a body, a frame or a secret.

#include <QString>

void consoleLog(const QString &line);
