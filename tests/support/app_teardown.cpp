#include "app_teardown.h"

#include "testenv.h"

#include "globals/globals.h"
#include "models/sip/sip_accounts.h"

namespace testenv {

void closeAccounts()
{
    if (!await(sipAccounts::closeAll(), 10000))
        qWarning("testenv::closeAccounts: the accounts did not close");
}

} // namespace testenv
