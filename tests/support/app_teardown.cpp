#include "app_teardown.h"

#include "testenv.h"

#include "globals/globals.h"

namespace testenv {

void closeAccounts()
{
    if (!await(Globals::closeAccounts(), 10000))
        qWarning("testenv::closeAccounts: the accounts did not close");
}

} // namespace testenv
