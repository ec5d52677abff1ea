#pragma once

// The signature-independent part of every behaviour connector: its own, call-ID,
// indexed and default bindings, the cached active list and the call numbering. The
// typed connectors derive from it virtually, so the typed invoker and the directed or
// peer layer beside it share one binding store.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "Framework/Components/ConnectorBase/ConnectorCallID.h"
#include "Framework/Components/Core/FABPort.h"
#include "Framework/Connectors/FastDelegate.h"

namespace fab {

// Binds one member function for every element of a port array: the member takes the
// element's index before the behaviour's arguments. Its bindable memento calls the
// typed entry that the subclass supplies, with this object as the object.
class IndexedDelegateMemento
{
public:
    virtual ~IndexedDelegateMemento() {}

    bool IsEqual(const IndexedDelegateMemento& other) const
    {
        return index == other.index && member == other.member;
    }
    bool IsLess(const IndexedDelegateMemento& other) const;
    const fastdelegate::DelegateMemento& GetBindableDelegateMemento() const { return bindable; }
    uint32_t getIndex() const { return index; }

protected:
    // `member` holds the object and the member function taking the index first.
    IndexedDelegateMemento(uint32_t index, const fastdelegate::DelegateMemento& member)
        : index(index), member(member)
    {
    }
    void setBindable(const fastdelegate::DelegateMemento& entry) { bindable = entry; }
    const fastdelegate::DelegateMemento& getMember() const { return member; }

private:
    uint32_t index;
    fastdelegate::DelegateMemento member;
    fastdelegate::DelegateMemento bindable;
};

// A list of trivially copyable entries kept behind a single pointer: a platform builds
// tens of thousands of connectors, each with several binding and edge lists, and most
// lists stay empty, so an empty list costs no more than the pointer. The block holds
// the size, the capacity and then the entries.
template <class T>
class PackedList
{
public:
    static_assert(std::is_trivially_copyable<T>::value, "entries are copied as bytes");
    static_assert(alignof(T) <= 8, "entries follow the 8-byte header of the block");

    PackedList() = default;
    PackedList(const PackedList&) = delete;
    PackedList& operator=(const PackedList&) = delete;
    ~PackedList() { ::operator delete(block); }

    bool empty() const { return size() == 0; }
    size_t size() const { return block ? block->size : 0; }
    const T* begin() const { return block ? block->entries() : nullptr; }
    const T* end() const { return begin() + size(); }
    const T& front() const { return *begin(); }
    const T& back() const { return end()[-1]; }
    const T& operator[](size_t index) const { return begin()[index]; }

    void push_back(const T& entry)
    {
        reserve(size() + 1);
        block->entries()[block->size++] = entry;
    }
    void append(const PackedList& other)
    {
        if (other.empty())
            return;
        reserve(size() + other.size());
        std::memcpy(static_cast<void*>(block->entries() + block->size), other.begin(), other.size() * sizeof(T));
        block->size += other.block->size;
    }
    // Removes the first entry equal to `entry`, when there is one.
    void removeFirst(const T& entry)
    {
        const T* found = std::find(begin(), end(), entry);
        if (found != end())
            removeAt(size_t(found - begin()));
    }
    // Keeps the order of the others.
    void removeAll(const T& entry)
    {
        for (size_t at = size(); at-- > 0;)
            if (begin()[at] == entry)
                removeAt(at);
    }
    // Keeps the block for refilling.
    void clear()
    {
        if (block)
            block->size = 0;
    }

private:
    struct Block
    {
        uint32_t size;
        uint32_t capacity;
        T* entries() { return reinterpret_cast<T*>(this + 1); }
        const T* entries() const { return reinterpret_cast<const T*>(this + 1); }
    };

    void reserve(size_t count)
    {
        if (count <= (block ? block->capacity : 0))
            return;
        const size_t capacity = std::max<size_t>(count, block ? 2 * size_t(block->capacity) : 1);
        auto* grown = static_cast<Block*>(::operator new(sizeof(Block) + capacity * sizeof(T)));
        grown->size = uint32_t(size());
        grown->capacity = uint32_t(capacity);
        if (block)
            std::memcpy(static_cast<void*>(grown->entries()), block->entries(), block->size * sizeof(T));
        ::operator delete(block);
        block = grown;
    }
    void removeAt(size_t at)
    {
        T* entries = block->entries();
        std::memmove(static_cast<void*>(entries + at), entries + at + 1, (block->size - at - 1) * sizeof(T));
        --block->size;
    }

    Block* block = nullptr;
};

using MementoList = PackedList<fastdelegate::DelegateMemento>;

class ConnectorBase : public Connectable
{
public:
    using Memento = fastdelegate::DelegateMemento;

    class BindingList
    {
    public:
        MementoList bindings;        // called with the behaviour's arguments
        MementoList callIDBindings;  // called with the call's ID first

        void clear();
        void push_back(const BindingList& other);
        void removeBinding(const Memento& memento);
        void removeCallIDBinding(const Memento& memento);
        bool isEmpty() const { return bindings.empty() && callIDBindings.empty(); }
    };

    // An active list that a call may still be walking when its owner changes: a walk
    // pins it, and the owner then leaves it in place, marked stale, and works on a new
    // list; the last walk frees a list its owner has let go.
    class ActiveBindingList : public BindingList
    {
    public:
        bool isStale() const { return stale; }
        void markStale() { stale = true; }
        bool contains(const Memento& memento, bool callID) const;

        void pin() { ++pins; }
        void unpin();
        // Frees the list, or lets the walks that pin it free it.
        static void release(ActiveBindingList* list);
        // `slot`'s list emptied for refilling, or a new list when walks still pin it.
        static ActiveBindingList* refill(ActiveBindingList*& slot);

    private:
        unsigned pins = 0;
        bool stale = false;
        bool released = false;
    };

    // One call's walk over a list, registered with its connector. It keeps the walked
    // list alive, tells whether an entry may still be called after a change made by an
    // earlier entry, and notices when the connector itself is destroyed.
    class ListWalk
    {
    public:
        ListWalk(ConnectorBase& connector, ActiveBindingList* list);
        ~ListWalk();
        ListWalk(const ListWalk&) = delete;
        ListWalk& operator=(const ListWalk&) = delete;

        bool connectorAlive() const { return connector != nullptr; }
        // Entries of a list that went stale are called only while the connector still
        // reaches them; none once the connector is gone.
        bool mayCall(const Memento& entry, bool callID) const;

    private:
        friend class ConnectorBase;
        ConnectorBase* connector;
        ActiveBindingList* list;
        ListWalk* outer;
    };

    ConnectorBase();
    ~ConnectorBase() override;
    ConnectorBase(const ConnectorBase&) = delete;
    ConnectorBase& operator=(const ConnectorBase&) = delete;

    // A port names its connectors; one not yet registered answers "(unused connector)"
    // without keeping a heap copy of that text in each of the platform's many connectors.
    std::string getName() const override;

    void addBinding(const Memento& memento);
    void removeBinding(const Memento& memento);
    void addCallIDBinding(const Memento& memento);
    void removeCallIDBinding(const Memento& memento);
    // Takes ownership of `indexed`.
    void addIndexedBinding(IndexedDelegateMemento* indexed);
    void deleteIndexedBinding(const IndexedDelegateMemento& indexed);
    // Default bindings answer only while the active list is empty.
    void addDefaultBinding(const Memento& memento);
    void removeDefaultBinding(const Memento& memento);

    // No active and no default binding: a call would report undefined behaviour.
    bool empty();
    bool activeBehaviourEmpty();
    void copyBindingsToEndOf(BindingList& list) const;
    // Both connectors are objects of the same most-derived type.
    bool isConnectable(const ConnectorBase* other) const;

    virtual void propagateNewBinding(const Memento& memento) = 0;
    virtual void propagateRemovedBinding(const Memento& memento) = 0;
    virtual void propagateNewCallIDBinding(const Memento& memento) = 0;
    virtual void propagateRemovedCallIDBinding(const Memento& memento) = 0;
    // Marks the typed invoker stale; nothing is rebuilt until the next call.
    virtual void updateInvocableBehaviour() = 0;
    // The bindings a call through this connector reaches; never null.
    virtual ActiveBindingList* getActiveBehaviourList() = 0;

    const BindingList& getLocalBindings() const { return localBindings; }
    const MementoList& getDefaultBindings() const { return defaultBindings; }
    const ActiveBindingList* getCachedActiveBehaviourList() const { return activeBehaviourList; }
    ConnectorCallID getCurrentCallID() const
    {
        const CallIDs* ids = numberedCallIDs();
        return ids ? ids->current : ConnectorCallID{this, 1};
    }
    ConnectorCallID getNextCallID() const
    {
        const CallIDs* ids = numberedCallIDs();
        return ids ? ids->next : ConnectorCallID{this, 2};
    }

protected:
    ActiveBindingList* activeBehaviourList = nullptr;
    BindingList localBindings;
    MementoList defaultBindings;  // called with the behaviour's arguments
    // The call numbering, begun by the first call that hands out or presets an ID; until
    // then the current ID is (this, 1) and the next (this, 2).
    struct CallIDs
    {
        ConnectorCallID current;
        ConnectorCallID next;
    };
    CallIDs& callIDsInUse();
    // Null until the numbering has begun.
    CallIDs* numberedCallIDs() const { return rare && rare->numbered ? &rare->callIDs : nullptr; }

private:
    // What few connectors need, made at the first need of either: the call numbering
    // and the indexed bindings.
    struct Rare
    {
        bool numbered = false;
        CallIDs callIDs;
        std::vector<std::unique_ptr<IndexedDelegateMemento>> indexedBindings;
    };
    Rare& rareInUse();
    std::unique_ptr<Rare> rare;

    ActiveBindingList* fetchActiveBehaviourList();

    ListWalk* walks = nullptr;  // the innermost call walking a list of this connector
};

}  // namespace fab
