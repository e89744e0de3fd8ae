#include "plan/model/slim_text.h"

#include <atomic>
#include <mutex>
#include <new>

// The store is a table of chunks of slots, each chunk made when the slots
// before it are all taken and kept to the end of the process. A slot is a
// QString while taken, a link of the free list while free. Everything here
// is constant-initialised and has no destructor, so that records freed while
// the process ends still find the store.
namespace {

constexpr unsigned kChunkBits = 12;
constexpr std::uint32_t kChunkSlots = 1u << kChunkBits;
constexpr std::uint32_t kMaxChunks = 1u << 16;

union TSlot
{
    TSlot() : NextFree(0) {}
    ~TSlot() {}
    QString Text;
    std::uint32_t NextFree;
};

std::atomic<TSlot*> Chunks[kMaxChunks];
std::mutex Lock;
// The first free slot (0: none) and the first slot never taken; slot 0 is
// never used, so that the handle 0 means empty.
std::uint32_t FirstFree = 0;
std::uint32_t NextUnused = 1;
std::uint64_t Taken = 0;

TSlot& SlotOf(std::uint32_t Id)
{
    return Chunks[Id >> kChunkBits].load(std::memory_order_acquire)[Id & (kChunkSlots - 1)];
}

} // namespace

namespace TSlimTextStore {

std::uint32_t Take(QString&& Text)
{
    std::uint32_t id;
    {
        const std::lock_guard<std::mutex> guard(Lock);
        if (FirstFree) {
            id = FirstFree;
            FirstFree = SlotOf(id).NextFree;
        } else {
            const std::uint32_t chunk = NextUnused >> kChunkBits;
            if (chunk >= kMaxChunks)
                throw std::bad_alloc();
            if (!Chunks[chunk].load(std::memory_order_relaxed))
                Chunks[chunk].store(new TSlot[kChunkSlots], std::memory_order_release);
            id = NextUnused++;
        }
        ++Taken;
    }
    // The slot is this caller's alone from here on.
    new (&SlotOf(id).Text) QString(std::move(Text));
    return id;
}

void Give(std::uint32_t Id)
{
    TSlot& slot = SlotOf(Id);
    slot.Text.~QString();
    const std::lock_guard<std::mutex> guard(Lock);
    slot.NextFree = FirstFree;
    FirstFree = Id;
    --Taken;
}

QString& At(std::uint32_t Id)
{
    return SlotOf(Id).Text;
}

std::uint64_t InUse()
{
    const std::lock_guard<std::mutex> guard(Lock);
    return Taken;
}

} // namespace TSlimTextStore
