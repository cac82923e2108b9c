#include "globals/console.h"

#include <QDebug>

void consoleLog(const QString &line)
{
    qInfo().noquote() << line;
}
