/*
 * Keeps the registered session in one atomic global that any thread may read or replace.
 */
#include "component/hv_session.h"

#include <atomic>

namespace {

std::atomic<IHVSession*> GSession{nullptr};

} // namespace

IHVSession* HVSession()
{
    return GSession.load();
}

void SetHVSession(IHVSession* ASession)
{
    GSession.store(ASession);
}
