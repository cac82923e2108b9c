/*
 * Logs where an error escaped and its message; a null error means the exception was no
 * std::exception.
 */
#include "globals/async.h"

#include "globals/console.h"

namespace async::detail {

void logEscaped(const QString &where, const std::exception *error)
{
    consoleLog(QStringLiteral("%1: an error nobody awaited: %2")
                   .arg(where, error ? QString::fromUtf8(error->what()) : QStringLiteral("(not a std::exception)")));
}

} // namespace async::detail
