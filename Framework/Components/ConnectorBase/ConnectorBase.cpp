/*
 * Keeps a connector's bindings and lets them change, or the connector itself go away, while a call
 * is still walking through them. Changes go into the local bindings first and are then propagated;
 * calls work from an active list, with the default bindings counting only while that list is
 * empty. A ListWalk pins the list it goes through, so a rebuild leaves the pinned list intact,
 * marks it stale and puts a fresh one in its place. Before each call, the walk can ask mayCall
 * whether an entry still holds.
 */
#include "Framework/Components/ConnectorBase/ConnectorBase.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

namespace fab {

namespace {

using Memento = ConnectorBase::Memento;

const char* withoutLeadingStar(const char* name)
{
    return name[0] == '*' ? name + 1 : name;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const ConnectorCallID& id)
{
    out << id.origin;
    if (id.isSpecial())
        return out << ":SPECIAL";
    return out << ":" << id.sequence;
}

// Orders by object, then by function, and by index only when both are equal: for the same object
// and function, index 2 comes before index 5. Member function pointers have no built-in order, so
// their bytes are compared; the result serves as a sorting order and has no further meaning.
bool IndexedDelegateMemento::IsLess(const IndexedDelegateMemento& other) const
{
    if (member.object() != other.member.object())
        return member.object() < other.member.object();
    if (member.function() == other.member.function())
        return index < other.index;
    fastdelegate::detail::GenericMemFn mine = member.function();
    fastdelegate::detail::GenericMemFn theirs = other.member.function();
    return std::memcmp(&mine, &theirs, sizeof(mine)) < 0;
}

void ConnectorBase::BindingList::clear()
{
    bindings.clear();
    callIDBindings.clear();
}

void ConnectorBase::BindingList::push_back(const BindingList& other)
{
    bindings.append(other.bindings);
    callIDBindings.append(other.callIDBindings);
}

void ConnectorBase::BindingList::removeBinding(const Memento& memento)
{
    bindings.removeFirst(memento);
}

void ConnectorBase::BindingList::removeCallIDBinding(const Memento& memento)
{
    callIDBindings.removeFirst(memento);
}

bool ConnectorBase::ActiveBindingList::contains(const Memento& memento, bool callID) const
{
    const MementoList& list = callID ? callIDBindings : bindings;
    return std::find(list.begin(), list.end(), memento) != list.end();
}

void ConnectorBase::ActiveBindingList::unpin()
{
    // This may delete the list, so the caller must not touch it afterwards.
    if (--pins == 0 && released)
        delete this;
}

// Gives up the owner's hold on a list. An unpinned list is deleted at once; a pinned one lives
// until its last unpin, and the stale mark tells its walks to check entries against the current
// list.
void ConnectorBase::ActiveBindingList::release(ActiveBindingList* list)
{
    list->stale = true;
    if (list->pins == 0)
        delete list;
    else
        list->released = true;
}

// Leaves an empty, current list in `slot`, which must not be null on entry. With one walk on the
// old list (pins 1), that list is released and a new one takes the slot; the walk's unpin then
// brings pins to 0 and deletes the old one. With no pins, the same object is cleared and used
// again.
ConnectorBase::ActiveBindingList* ConnectorBase::ActiveBindingList::refill(ActiveBindingList*& slot)
{
    if (slot->pins != 0) {
        release(slot);
        slot = new ActiveBindingList;
        return slot;
    }
    slot->clear();
    slot->stale = false;
    return slot;
}

ConnectorBase::ListWalk::ListWalk(ConnectorBase& connector, ActiveBindingList* list)
    : connector(&connector), list(list), outer(connector.walks)
{
    // Walks of one connector form a stack linked through `outer`, as a binding may call the
    // connector again. They must end in the reverse order of their start, since each one restores
    // the walk before it.
    connector.walks = this;
    if (list)
        list->pin();
}

ConnectorBase::ListWalk::~ListWalk()
{
    // Null when the connector was destroyed during the walk; the list is still unpinned, as the
    // pin belongs to the walk.
    if (connector)
        connector->walks = outer;
    if (list)
        list->unpin();
}

bool ConnectorBase::ListWalk::mayCall(const Memento& entry, bool callID) const
{
    if (!connector)
        return false;
    if (!list || !list->isStale())
        return true;
    // The list was replaced during the walk: an entry unbound by an earlier call is no longer in
    // the current list and is skipped.
    return connector->getActiveBehaviourList()->contains(entry, callID);
}

ConnectorBase::ConnectorBase() : Connectable(std::string()) {}

ConnectorBase::Rare& ConnectorBase::rareInUse()
{
    if (!rare)
        rare = std::make_unique<Rare>();
    return *rare;
}

ConnectorBase::CallIDs& ConnectorBase::callIDsInUse()
{
    if (CallIDs* ids = numberedCallIDs())
        return *ids;
    // Both ids are read before `numbered` is set, so the stored numbering starts from what the
    // connector reported until now.
    const CallIDs first{getCurrentCallID(), getNextCallID()};
    Rare& kept = rareInUse();
    kept.callIDs = first;
    kept.numbered = true;
    return kept.callIDs;
}

ConnectorBase::~ConnectorBase()
{
    // A binding may destroy the connector that is calling it; the walks still running learn here
    // that they must not use it again.
    for (ListWalk* walk = walks; walk; walk = walk->outer)
        walk->connector = nullptr;
}

void ConnectorBase::addBinding(const Memento& memento)
{
    localBindings.bindings.push_back(memento);
    propagateNewBinding(memento);
}

void ConnectorBase::removeBinding(const Memento& memento)
{
    localBindings.removeBinding(memento);
    propagateRemovedBinding(memento);
}

void ConnectorBase::addCallIDBinding(const Memento& memento)
{
    localBindings.callIDBindings.push_back(memento);
    propagateNewCallIDBinding(memento);
}

void ConnectorBase::removeCallIDBinding(const Memento& memento)
{
    localBindings.removeCallIDBinding(memento);
    propagateRemovedCallIDBinding(memento);
}

// Takes ownership of `indexed`, which stays stored until deleteIndexedBinding finds its equal.
void ConnectorBase::addIndexedBinding(IndexedDelegateMemento* indexed)
{
    rareInUse().indexedBindings.emplace_back(indexed);
    localBindings.bindings.push_back(indexed->GetBindableDelegateMemento());
    propagateNewBinding(indexed->GetBindableDelegateMemento());
}

// `indexed` needs only to be equal to the stored object, not the same one; without a match nothing
// changes.
void ConnectorBase::deleteIndexedBinding(const IndexedDelegateMemento& indexed)
{
    if (!rare)
        return;
    auto& indexedBindings = rare->indexedBindings;
    auto found = std::find_if(indexedBindings.begin(), indexedBindings.end(),
                              [&](const std::unique_ptr<IndexedDelegateMemento>& stored) {
                                  return stored->IsEqual(indexed);
                              });
    if (found == indexedBindings.end())
        return;
    Memento bindable = (*found)->GetBindableDelegateMemento();
    localBindings.removeBinding(bindable);
    propagateRemovedBinding(bindable);
    // Erased last, because this destroys the object that the removed memento was obtained from.
    indexedBindings.erase(found);
}

void ConnectorBase::addDefaultBinding(const Memento& memento)
{
    defaultBindings.push_back(memento);
    // Defaults matter only while no binding is active, so otherwise the invocable behaviour is
    // left as it is.
    if (fetchActiveBehaviourList()->isEmpty())
        updateInvocableBehaviour();
}

void ConnectorBase::removeDefaultBinding(const Memento& memento)
{
    defaultBindings.removeFirst(memento);
    if (fetchActiveBehaviourList()->isEmpty())
        updateInvocableBehaviour();
}

std::string ConnectorBase::getName() const
{
    std::string name = Connectable::getName();
    return name.empty() ? "(unused connector)" : name;
}

// With no active binding but one default, this is false while activeBehaviourEmpty() is true.
bool ConnectorBase::empty()
{
    return fetchActiveBehaviourList()->isEmpty() && defaultBindings.empty();
}

bool ConnectorBase::activeBehaviourEmpty()
{
    return fetchActiveBehaviourList()->isEmpty();
}

void ConnectorBase::copyBindingsToEndOf(BindingList& list) const
{
    list.push_back(localBindings);
}

bool ConnectorBase::isConnectable(const ConnectorBase* other) const
{
    // Only the exact same dynamic type matches, not a derived one. Names are compared as text
    // because one type can have separate type_info objects in different shared libraries.
    return other && std::strcmp(withoutLeadingStar(typeid(*this).name()),
                                withoutLeadingStar(typeid(*other).name())) == 0;
}

ConnectorBase::ActiveBindingList* ConnectorBase::fetchActiveBehaviourList()
{
    // Looked up anew on each call, since a refill may have replaced the list an earlier pointer
    // named.
    activeBehaviourList = getActiveBehaviourList();
    return activeBehaviourList;
}

}  // namespace fab
