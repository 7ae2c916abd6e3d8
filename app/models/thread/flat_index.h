#pragma once

#include <QtGlobal>
#include <cstddef>
#include <vector>

namespace wrenlow::app {

// Scrambles a 64-bit hash so that its low bits can pick a slot (the finaliser of MurmurHash3).
// Polynomial hashes of short texts differ mostly in their low bits' neighbours, so they need it.
inline quint64 mixHash(quint64 h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb53fe1a85ec3ULL;
    h ^= h >> 33;
    return h;
}

// An open-addressing table from precomputed 64-bit hashes to small numbers (values >= 0).
// It never compares keys itself: the caller's `same(value)` decides whether the entry with an
// equal hash stands for the same key, so unequal keys with equal hashes stay apart.
// Sized once for the expected number of keys; grows when that was too few.
class FlatIndex {
    struct Slot {
        quint64 hash = 0;
        int value = -1;
    };

public:
    // Memory for a table that outlives it, so that the next table made in it needs neither
    // an allocation nor fresh pages from the system.
    using Storage = std::vector<Slot>;

    explicit FlatIndex(std::size_t expected) : FlatIndex(expected, owned_) {}
    FlatIndex(std::size_t expected, Storage& storage) : slots_(storage) {
        std::size_t capacity = 16;
        while (capacity < expected * 2) {
            capacity *= 2;
        }
        slots_.assign(capacity, Slot{});
    }
    FlatIndex(const FlatIndex&) = delete;
    FlatIndex& operator=(const FlatIndex&) = delete;

    // Asks the processor to load the slot where a lookup for `hash` starts. A build looks up
    // hundreds of thousands of unrelated keys in tables far larger than the caches; fetching
    // a few lookups ahead overlaps their cache misses instead of waiting for each in turn.
    void prefetch(quint64 hash) const {
        __builtin_prefetch(&slots_[std::size_t(mixHash(hash)) & (slots_.size() - 1)]);
    }

    // The value stored for the key, or -1 after storing `fresh` for it.
    template <typename Same> int findOrInsert(quint64 hash, int fresh, Same&& same) {
        if ((count_ + 1) * 2 > slots_.size()) {
            grow();
        }
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = std::size_t(mixHash(hash)) & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.value < 0) {
                slot.hash = hash;
                slot.value = fresh;
                ++count_;
                return -1;
            }
            if (slot.hash == hash && same(slot.value)) {
                return slot.value;
            }
        }
    }

private:
    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.value < 0) {
                continue;
            }
            std::size_t i = std::size_t(mixHash(slot.hash)) & mask;
            while (slots_[i].value >= 0) {
                i = (i + 1) & mask;
            }
            slots_[i] = slot;
        }
    }

    Storage owned_;
    Storage& slots_;
    std::size_t count_ = 0;
};

} // namespace wrenlow::app
