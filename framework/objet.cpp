/*
 * Builds ownership trees: each constructor links the new object at the head of its parent's child
 * list and counts it, and each destructor deletes its own children, releases its reference record
 * and then unlinks itself. The close protocol runs bottom-up through CloseAll, which handles each
 * child subtree before the object itself. Reference records let outside holders see an object's
 * end as a null object pointer.
 */
#include "framework/objet.h"

#include "support/text.h"

int32_t OBJET::liveCount = 0;

OBJET::OBJET(OBJET* parent_, int32_t isStatic_) {
    number = 0;
    isStatic = isStatic_;
    parent = parent_;
    liveCount = liveCount + 1;
    childrenMade = 0;
    childrenGone = 0;
    firstChild = nullptr;
    lastChild = nullptr;
    nextSibling = nullptr;
    prevSibling = nullptr;
    if (parent)
        parent->childrenMade = parent->childrenMade + 1;
    reference = nullptr;
    Attach();
}

OBJET::~OBJET() {
    liveCount = liveCount - 1;
    if (parent)
        parent->childrenGone = parent->childrenGone + 1;
    // Children go before this object unlinks, and each child still finds its parent alive to
    // detach from.
    DeleteChildren();
    if (reference) {
        if (reference->object == this)
            reference->object = nullptr;
        ReleaseRef(reference);
        reference = nullptr;
    }
    Detach();
}

void OBJET::Attach() {
    if (!parent)
        return;
    nextSibling = parent->firstChild;
    parent->firstChild = this;
    prevSibling = nullptr;
    // A first child becomes both ends; otherwise the old head points back to it. Children made A
    // then B give firstChild B and lastChild A.
    if (!parent->lastChild)
        parent->lastChild = this;
    else
        nextSibling->prevSibling = this;
}

void OBJET::Detach() {
    if (!parent)
        return;
    if (!nextSibling)
        parent->lastChild = prevSibling;
    else
        nextSibling->prevSibling = prevSibling;
    if (!prevSibling)
        parent->firstChild = nextSibling;
    else
        prevSibling->nextSibling = nextSibling;
}

void OBJET::DeleteChildren() {
    // Each child's destruction detaches it, so the head moves on by itself.
    while (firstChild)
        delete firstChild;
}

OBJ_REF* OBJET::HoldRef() {
    // A new record starts at 1 for the object's own share, so the first call leaves 2; the
    // destructor's release and the holder's release bring it to 0 and delete it, in either order.
    if (!reference)
        reference = new OBJ_REF{this, 1};
    reference->count = reference->count + 1;
    return reference;
}

void OBJET::ReleaseRef(OBJ_REF* ref) {
    if (!ref)
        return;
    ref->count = ref->count - 1;
    if (ref->count == 0)
        delete ref;
}

int32_t OBJET::ReservedA() {
    return 0;
}
int OBJET::CanClose() {
    return 1;
}

int OBJET::Close() {
    if (!CanClose())
        return 0;
    // A non-static object is deleted here, so after a return of 1 the caller must not touch it.
    if (!isStatic)
        delete this;
    return 1;
}

int OBJET::CloseAll(int flag) {
    OBJET* child = firstChild;
    while (child) {
        OBJET* next = child->nextSibling; // the call may delete the child
        // A refusing child stops the walk at once with 0; later siblings and this object are not
        // asked.
        if (!child->CloseAll(flag))
            return 0;
        child = next;
    }
    return flag == 1 ? Close() : CanClose();
}

int32_t OBJET::ReservedB() {
    return 0;
}
int OBJET::HasId(uint32_t) {
    return 0;
}
int32_t OBJET::ReservedC() {
    return 0;
}
int32_t OBJET::ReservedD(int32_t, int32_t) {
    return 0;
}
void OBJET::Relay(int32_t a, int32_t b, int32_t) {
    Receive(a, b);
}
void OBJET::Receive(int32_t, int32_t) {}
void OBJET::ReservedE(int32_t, int32_t) {}
void OBJET::ReservedF(int32_t, int32_t) {}
int32_t OBJET::ReservedG(int32_t, int32_t) {
    return 0;
}
void OBJET::ReservedH(int32_t, int32_t) {}

void OBJET::GetName(int32_t, char* buffer, int) {
    if (buffer)
        NumberToText(number, buffer, 10);
}

int OBJET::IsAbove(OBJET* other) {
    // The order comes from the addresses alone.
    return reinterpret_cast<uintptr_t>(this) > reinterpret_cast<uintptr_t>(other) ? 1 : 0;
}

int32_t OBJET::ReservedI(int32_t, int32_t, int32_t) {
    return 0;
}
int32_t OBJET::ReservedJ(int32_t, int32_t, int32_t) {
    return 0;
}

AUTO_OBJET::AUTO_OBJET(OBJET* parent_, const char* name_) : OBJET(parent_, 1) {
    name[0] = 0;
    TextCopy(name, name_, sizeof name);
}

void AUTO_OBJET::GetName(int32_t, char* buffer, int size) {
    TextCopy(buffer, name, size);
}
