// Root of the window framework: objects form ownership trees (a parent owns
// and deletes its attached objects) and carry the close protocol.
#pragma once
#include <cstdint>

struct O_TYPE {
    uint32_t number = 0; // default name of an object; nothing changes it
};

class OBJET;

// Shared reference record: lets holders outlive an object and learn that it
// is gone (object null). The object's own share is released by its destructor.
struct OBJ_REF {
    OBJET* object;
    uint32_t count; // holders, the object included
};

class OBJET : public O_TYPE {
  public:
    // parent may be null (a root). isStatic 1: Close never deletes the object.
    OBJET(OBJET* parent, int32_t isStatic);
    OBJET(const OBJET&) = delete;
    OBJET& operator=(const OBJET&) = delete;

    // ---- Overridden by derived classes: the virtual operations, in slot order.
    virtual int32_t ReservedA();
    virtual int CanClose();
    virtual ~OBJET();
    virtual int Close();
    virtual int CloseAll(int flag); // 0: ask the subtree only; 1: close it
    virtual int32_t ReservedB();
    virtual int HasId(uint32_t id);
    virtual int32_t ReservedC();
    virtual int32_t ReservedD(int32_t a, int32_t b);
    virtual void Relay(int32_t a, int32_t b, int32_t c);
    virtual void Receive(int32_t a, int32_t b);
    virtual void ReservedE(int32_t a, int32_t b);
    virtual void ReservedF(int32_t a, int32_t b);
    virtual int32_t ReservedG(int32_t a, int32_t b);
    virtual void ReservedH(int32_t a, int32_t b);
    // Writes the name; the OBJET form ignores size and needs 11 bytes.
    virtual void GetName(int32_t reserved, char* buffer, int size);
    virtual int IsAbove(OBJET* other);
    virtual int32_t ReservedI(int32_t a, int32_t b, int32_t c);
    virtual int32_t ReservedJ(int32_t a, int32_t b, int32_t c);

    // ---- Used by callers.
    void Attach();
    void Detach();
    void DeleteChildren();

    // Takes a share of this object's reference record (made on first use);
    // the caller gives it back with ReleaseRef once done.
    OBJ_REF* HoldRef();
    static void ReleaseRef(OBJ_REF* ref);

    // ---- The framework's own state: the ownership tree and its counts.
    int32_t isStatic;
    OBJET* parent;
    OBJET* firstChild;  // newest
    OBJET* lastChild;   // oldest still alive
    OBJET* nextSibling; // toward lastChild
    OBJET* prevSibling; // toward firstChild
    OBJ_REF* reference;
    uint32_t childrenMade;
    uint32_t childrenGone;

    static int32_t liveCount;
};

class AUTO_OBJET : public OBJET {
  public:
    AUTO_OBJET(OBJET* parent, const char* name);

    // ---- Overridden: the name is the one given at construction.
    void GetName(int32_t reserved, char* buffer, int size) override;

    // ---- The framework's own state.
    char name[80];
};
