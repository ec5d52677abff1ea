#pragma once

// The master side of the process-wide sparse storage: the callbacks through which the
// storage obtains a slab's host memory with a direct-access probe along a master's own
// bus path and revokes direct pointers a master holds, the intrusive page lists that
// link the masters watching a page, and the element every storage user embeds.

#include <cstddef>
#include <cstdint>

namespace ArrayOfMixinList {

template <class T>
class Element;

// Whatever holds lists of elements; an element asks it to unlink it.
template <class T>
class Container
{
public:
    virtual void remove(Element<T>* element) = 0;

protected:
    ~Container() = default;
};

// Mixed into T: the links of the one list (of one container) that holds the object.
template <class T>
class Element
{
public:
    Element() = default;
    virtual ~Element() { leaveList(); }
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    bool isLinked() const { return list != nullptr; }
    // Unlinks the element from its list; nothing when it is in none.
    void leaveList()
    {
        if (list)
            list->remove(this);
    }

    Container<T>* list = nullptr;
    T* next = nullptr;
    T* previous = nullptr;
    uint64_t listIndex = 0;
};

// N doubly linked lists, indexed; the container of every element linked into them.
template <class T, size_t N>
class ArrayOfLists : public Container<T>
{
public:
    ArrayOfLists() = default;
    virtual ~ArrayOfLists()
    {
        for (size_t index = 0; index < N; ++index)
            while (T* head = heads[index])
                unlink(head);
    }
    ArrayOfLists(const ArrayOfLists&) = delete;
    ArrayOfLists& operator=(const ArrayOfLists&) = delete;

protected:
    void pushFront(size_t index, T* element)
    {
        Element<T>* links = element;
        links->list = this;
        links->next = heads[index];
        links->previous = nullptr;
        links->listIndex = index;
        if (heads[index])
            static_cast<Element<T>*>(heads[index])->previous = element;
        heads[index] = element;
    }
    // The element must be in one of these lists.
    void unlink(Element<T>* links)
    {
        if (links->previous)
            static_cast<Element<T>*>(links->previous)->next = links->next;
        else
            heads[links->listIndex] = links->next;
        if (links->next)
            static_cast<Element<T>*>(links->next)->previous = links->previous;
        links->list = nullptr;
        links->next = nullptr;
        links->previous = nullptr;
    }

    T* heads[N] = {};
};

}  // namespace ArrayOfMixinList

namespace FastRAM {

namespace CallBack {

class DMIManagement
{
public:
    virtual ~DMIManagement() = default;
    // The host address of `address`, or null when the master's route grants none.
    virtual uint8_t* FastRAM_obtainDMI(uint64_t, uint64_t) { return nullptr; }
    // Called with the slab's lock held, possibly from another thread: the master must
    // not call back into the same slab.
    virtual void FastRAM_revokeReadDMI(uint64_t, uint64_t) {}
    virtual void FastRAM_revokeWriteDMI(uint64_t, uint64_t) {}
};

class EventNotification
{
public:
    virtual ~EventNotification() = default;
    virtual void FastRAM_notifyEvent() = 0;
};

}  // namespace CallBack

namespace DMI {

class Master : public ArrayOfMixinList::Element<Master>, public CallBack::DMIManagement
{
public:
    // Copied from the owning bus master's decision when the user is made; every fast
    // path checks it first.
    bool fastRAMEnabled = false;
    CallBack::EventNotification* notification = nullptr;
    // The notification is wanted when a store clears a monitor on a watched page.
    bool notifyPending = false;
};

}  // namespace DMI

}  // namespace FastRAM
