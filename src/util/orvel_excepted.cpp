#include "util/orvel_excepted.h"

#include <atomic>
#include <memory>

std::atomic<bool> ErrorShownFlag{true};

namespace {

// The error display may run on whichever thread raised, while the main thread
// writes ini files: keep both the mirror and the object pointer atomic.
std::atomic<bool> gExceptedMirror{false};
std::atomic<TCvExceptedFlg*> gExceptedFlg{nullptr};

// Creates the flag object when the library is loaded and frees it (reference
// cleared first) when the process ends.
struct TExceptedFlgLifetime
{
    std::unique_ptr<TCvExceptedFlg> Flg = std::make_unique<TCvExceptedFlg>();
    TExceptedFlgLifetime() { gExceptedFlg.store(Flg.get()); }
    ~TExceptedFlgLifetime() { gExceptedFlg.store(nullptr); }
};

TExceptedFlgLifetime gLifetime;

} // namespace

bool TCvExceptedFlg::GetExcepted() const
{
    return FExcepted;
}

void TCvExceptedFlg::SetExcepted(bool value)
{
    FExcepted = value;
}

bool gloOrvelLib_GetExcepted()
{
    if (TCvExceptedFlg* flg = gExceptedFlg.load())
        return flg->GetExcepted();
    return gExceptedMirror.load();
}

void gloOrvelLib_SetExcepted(bool Value)
{
    gExceptedMirror.store(Value);
    if (TCvExceptedFlg* flg = gExceptedFlg.load())
        flg->SetExcepted(Value);
}
