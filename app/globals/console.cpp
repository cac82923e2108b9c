/*
 * Sends redacted text to Qt's info log, without added quotes.
 */
#include "globals/console.h"

#include "globals/redact.h"

#include <QDebug>

void consoleLog(const QString &line)
{
    qInfo().noquote() << redact::line(line);
}
