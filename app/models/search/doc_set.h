/*
 * Stores each number n as bit n % 64 of 64-bit word n / 64, in a vector that only grows. Reading
 * past the end answers "absent", so sets of different lengths can be combined: unite widens to the
 * longer one, and intersect clears the words the other set lacks.
 */
#pragma once

#include <QtGlobal>
#include <algorithm>
#include <bit>
#include <cstddef>
#include <vector>

namespace wrenlow::app {

// A set of small non-negative numbers (documents, positions) as a bit array that grows as
// numbers are added.
class DocSet {
public:
    DocSet() = default;
    // The numbers 0 … size-1 when `full`, else none, with room for `size`.
    explicit DocSet(std::size_t size, bool full = false)
        : words_((size + 63) / 64, full ? ~quint64(0) : 0) {
        // Only the low size % 64 bits of the last word may be set, so count stays exact; e.g. size
        // 70 gives two words, the second being (1 << 6) - 1 = 63, which holds the numbers 64 to
        // 69.
        if (full && size % 64 != 0) {
            words_.back() = (quint64(1) << (size % 64)) - 1;
        }
    }

    bool test(std::size_t n) const {
        const std::size_t word = n / 64;
        // A number beyond the stored words is simply absent.
        return word < words_.size() && (words_[word] >> (n % 64) & 1) != 0;
    }
    void set(std::size_t n) {
        const std::size_t word = n / 64;
        if (word >= words_.size()) {
            // New words start empty, so setting 200 in an empty set adds four words with only bit
            // 8 of the last one set.
            words_.resize(word + 1, 0);
        }
        words_[word] |= quint64(1) << (n % 64);
    }
    void unite(const DocSet& other) {
        if (other.words_.size() > words_.size()) {
            words_.resize(other.words_.size(), 0);
        }
        for (std::size_t w = 0; w < other.words_.size(); ++w) {
            words_[w] |= other.words_[w];
        }
    }
    void intersect(const DocSet& other) {
        const std::size_t shared = std::min(words_.size(), other.words_.size());
        for (std::size_t w = 0; w < shared; ++w) {
            words_[w] &= other.words_[w];
        }
        // Words the other set does not have count as empty there, so they are zeroed here.
        std::fill(words_.begin() + std::ptrdiff_t(shared), words_.end(), 0);
    }
    std::size_t count() const {
        std::size_t total = 0;
        for (const quint64 word : words_) {
            total += std::size_t(std::popcount(word));
        }
        return total;
    }
    bool empty() const {
        return std::all_of(words_.begin(), words_.end(), [](quint64 w) { return w == 0; });
    }
    // Calls `visit(n)` for every number in the set, ascending.
    template <typename Visit> void forEach(Visit&& visit) const {
        for (std::size_t w = 0; w < words_.size(); ++w) {
            quint64 word = words_[w];
            while (word != 0) {
                visit(w * 64 + std::size_t(std::countr_zero(word)));
                // Clears the lowest set bit, so each number in the word is visited once and in
                // ascending order.
                word &= word - 1;
            }
        }
    }
    // Counts reserved capacity, not only the words in use.
    std::size_t memoryBytes() const { return words_.capacity() * sizeof(quint64); }

private:
    std::vector<quint64> words_;
};

} // namespace wrenlow::app
