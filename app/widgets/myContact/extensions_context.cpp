/*
 * Picks the host the extension pages work on, falling back to defaultHost when the selected one is
 * empty.
 */
#include "widgets/myContact/extensions_context.h"

#include "models/sip/sip_join_model.h"

QString ExtensionsContext::selectedHost() const
{
    const std::shared_ptr<SipJoinModel> selected = joinNow();
    const QString host = selected ? selected->hostname : QString();
    return host.isEmpty() && defaultHost ? defaultHost().value_or(QString()) : host;
}
