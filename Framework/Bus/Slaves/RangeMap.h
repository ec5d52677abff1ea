#pragma once

// A value for every key of an unsigned key type, held as the ordered start keys of runs
// of equal values: an entry covers its key up to the next entry's key minus one, the
// last entry up to the top of the key type. There is always an entry at key 0, and no
// two neighbouring entries hold equal values.

#include <iterator>
#include <limits>
#include <map>

namespace pl {

template <typename K, typename V>
class RangeMap
{
public:
    using Entries = std::map<K, V>;
    using const_iterator = typename Entries::const_iterator;

    static constexpr K TOP = std::numeric_limits<K>::max();

    explicit RangeMap(const V& initial) { entries_.emplace(K(0), initial); }

    // Assigns value to [lo, hi], both inclusive; nothing when hi is below lo.
    void set(K lo, K hi, const V& value)
    {
        if (hi < lo)
            return;
        auto covering = std::prev(entries_.upper_bound(lo));
        if (hi == TOP) {
            entries_.erase(std::next(covering), entries_.end());
        } else {
            const V after = at(hi + 1);
            entries_.erase(std::next(covering), entries_.upper_bound(hi + 1));
            if (!(after == value))
                entries_.emplace(hi + 1, after);
        }
        if (covering->first == lo) {
            if (lo != 0 && std::prev(covering)->second == value)
                entries_.erase(covering);
            else
                covering->second = value;
        } else if (!(covering->second == value)) {
            entries_.emplace(lo, value);
        }
    }

    // The entry whose run holds key.
    const_iterator find(K key) const { return std::prev(entries_.upper_bound(key)); }
    const V& at(K key) const { return find(key)->second; }

    // The last key of the run of `entry`.
    K runEnd(const_iterator entry) const
    {
        const_iterator next = std::next(entry);
        return next == entries_.end() ? TOP : K(next->first - 1);
    }

    // True when a run starts in (lo, hi].
    bool hasBoundaryIn(K lo, K hi) const
    {
        const_iterator next = entries_.upper_bound(lo);
        return next != entries_.end() && next->first <= hi;
    }

    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    size_t size() const { return entries_.size(); }

private:
    Entries entries_;
};

}  // namespace pl
