#pragma once

// Short lists with their first few slots in place. FixedVector holds at most N elements;
// VectorSBO spills into a heap vector once its N slots are used; VectorOfPtrs is a
// VectorSBO of pointers that may change while it is walked: removals during a walk leave
// null holes, which the outermost walk squeezes out when it ends. The last element of a
// VectorOfPtrs is never a hole.

#include <array>
#include <cstddef>
#include <stdexcept>
#include <vector>

namespace fab {

template <typename T, size_t N>
class FixedVector
{
public:
    class OutOfSpace : public std::runtime_error
    {
    public:
        OutOfSpace() : std::runtime_error("FixedVector: no free slot") {}
    };

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    bool full() const { return count_ == N; }
    T& operator[](size_t i) { return slots_[i]; }
    const T& operator[](size_t i) const { return slots_[i]; }
    T& back() { return slots_[count_ - 1]; }

    void push_back(const T& value)
    {
        if (full())
            throw OutOfSpace();
        slots_[count_++] = value;
    }
    void pop_back() { --count_; }
    void clear() { count_ = 0; }

private:
    std::array<T, N> slots_{};
    size_t count_ = 0;
};

// Reserved is false everywhere and has no effect.
template <typename T, size_t N, bool Reserved = false>
class VectorSBO
{
public:
    size_t size() const { return inline_.size() + overflow_.size(); }
    bool empty() const { return inline_.empty(); }
    T& operator[](size_t i) { return i < N ? inline_[i] : overflow_[i - N]; }
    const T& operator[](size_t i) const { return i < N ? inline_[i] : overflow_[i - N]; }
    T& back() { return overflow_.empty() ? inline_.back() : overflow_.back(); }
    size_t overflowSize() const { return overflow_.size(); }

    void push_back(const T& value)
    {
        if (inline_.full())
            overflow_.push_back(value);
        else
            inline_.push_back(value);
    }
    void pop_back()
    {
        if (overflow_.empty())
            inline_.pop_back();
        else
            overflow_.pop_back();
    }
    void clear()
    {
        inline_.clear();
        overflow_.clear();
    }

private:
    FixedVector<T, N> inline_;
    std::vector<T> overflow_;
};

template <typename T, size_t N, bool Reserved = false>
class VectorOfPtrs
{
public:
    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    T* operator[](size_t i) const { return items_[i]; }
    T* back() { return items_.back(); }
    size_t overflowSize() const { return items_.overflowSize(); }
    bool walking() const { return iterations_ != 0; }

    void push_back(T* pointer) { items_.push_back(pointer); }

    // Without a walk the last element fills the slot (order is not kept); during a walk
    // the slot becomes a hole, unless it is the last one.
    void erase(size_t i)
    {
        if (!walking()) {
            items_[i] = items_.back();
            items_.pop_back();
        } else if (i + 1 == size()) {
            pop_back();
        } else {
            items_[i] = nullptr;
        }
    }

    // During a walk, holes that become last go with it.
    void pop_back()
    {
        items_.pop_back();
        if (walking())
            dropTrailingHoles();
    }

    // Uniqueness is the caller's promise; only the first occurrence goes.
    bool remove_if_found_assert_unique(T* pointer)
    {
        for (size_t i = 0; i < size(); ++i) {
            if (items_[i] == pointer) {
                erase(i);
                return true;
            }
        }
        return false;
    }

    // Removes every occurrence.
    void remove(T* pointer)
    {
        if (!pointer)
            return;
        for (size_t i = 0; i < size();) {
            if (items_[i] == pointer)
                erase(i);  // slot i now holds another element or a hole: look at it again
            else
                ++i;
        }
    }

    bool contains(const T* pointer) const
    {
        for (size_t i = 0; i < size(); ++i) {
            if (items_[i] == pointer)
                return true;
        }
        return false;
    }

    // Fills every hole with the last element.
    void compact()
    {
        for (size_t i = 0; i < size(); ++i) {
            if (items_[i] != nullptr)
                continue;
            items_[i] = items_.back();
            items_.pop_back();
            dropTrailingHoles();
        }
    }

    size_t skip_null(size_t i) const
    {
        while (i < size() && items_[i] == nullptr)
            ++i;
        return i;
    }

    // Calls each(element) for every element present at the start and not removed since,
    // and for elements added during the walk; the size is read again after every call.
    template <typename Each>
    void walk(Each each)
    {
        ++iterations_;
        for (size_t i = skip_null(0); i < size(); i = skip_null(i + 1))
            each(items_[i]);
        if (--iterations_ == 0)
            compact();
    }

    void clear() { items_.clear(); }

private:
    void dropTrailingHoles()
    {
        while (!items_.empty() && items_.back() == nullptr)
            items_.pop_back();
    }

    VectorSBO<T*, N> items_;
    unsigned iterations_ = 0;
};

}  // namespace fab
