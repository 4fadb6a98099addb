// Portable core of the window framework: object tree and close protocol,
// registered-message handler list, periodic countdown, clock arithmetic.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/appli_msg.h"
#include "framework/clock.h"
#include "framework/objet.h"
#include "framework/periode.h"
#include "slots.h"

namespace {

// Shared log of destructor and CanClose calls in the order they happen; the fixture clears it
// before each test.
std::vector<std::string> events;

// An object that records its destruction and answers CanClose as told.
class Probe : public OBJET {
  public:
    Probe(OBJET* parent, const char* tag, int consent = 1) : OBJET(parent, 0), tag_(tag), consent_(consent) {}
    // A derived destructor runs before OBJET's own, so the tag is logged before the OBJET part
    // deletes the children. Hence a parent's tag appears before its children's.
    ~Probe() override { events.push_back(std::string("~") + tag_); }
    // Logs the question and answers with consent_: nonzero agrees to close, 0 refuses.
    int CanClose() override {
        events.push_back(std::string("ask ") + tag_);
        return consent_;
    }
    std::string tag_;
    int consent_;
};

class ObjetTest : public ::testing::Test {
  protected:
    void SetUp() override { events.clear(); }
};

TEST_F(ObjetTest, RootChangesNoOtherObject) {
    Probe other(nullptr, "other");
    // A snapshot, because objects made elsewhere may already be counted; only the change is
    // checked.
    int32_t live = OBJET::liveCount;
    {
        Probe root(nullptr, "root");
        EXPECT_EQ(OBJET::liveCount, live + 1);
        EXPECT_EQ(root.parent, nullptr);
        EXPECT_EQ(root.number, 0u);
        EXPECT_EQ(root.isStatic, 0);
        EXPECT_EQ(root.reference, nullptr);
    }
    EXPECT_EQ(OBJET::liveCount, live);
    EXPECT_EQ(other.firstChild, nullptr);
    EXPECT_EQ(other.childrenMade, 0u);
    EXPECT_EQ(other.childrenGone, 0u);
}

// Each new child goes to the front of the list. C, made after B, becomes firstChild, and the
// oldest child is lastChild.
TEST_F(ObjetTest, ChildrenLinkNewestFirst) {
    Probe a(nullptr, "A");
    Probe* b = new Probe(&a, "B");
    Probe* c = new Probe(&a, "C");
    EXPECT_EQ(a.firstChild, c);
    EXPECT_EQ(a.lastChild, b);
    EXPECT_EQ(a.childrenMade, 2u);
    EXPECT_EQ(c->nextSibling, b);
    EXPECT_EQ(b->prevSibling, c);
    EXPECT_EQ(c->prevSibling, nullptr);
    EXPECT_EQ(b->nextSibling, nullptr);
    // Deleting a child unlinks it, fixes its sibling's links and counts it in childrenGone, while
    // childrenMade stays at 2.
    delete c;
    EXPECT_EQ(a.firstChild, b);
    EXPECT_EQ(a.lastChild, b);
    EXPECT_EQ(a.childrenGone, 1u);
    EXPECT_EQ(b->prevSibling, nullptr);
}

TEST_F(ObjetTest, DetachFromEveryPlaceOfTheList) {
    struct Case {
        const char* name;
        int removed;           // index in order of attachment
        std::vector<int> left; // newest first
    };
    const Case cases[] = {
        {"newest", 2, {1, 0}},
        {"middle", 1, {2, 0}},
        {"oldest", 0, {2, 1}},
    };
    // Each case builds a fresh parent with three children, so kids[2] is the head. The children
    // left over are deleted by the parent at the end of the iteration.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Probe parent(nullptr, "P");
        Probe* kids[3];
        for (int i = 0; i < 3; ++i)
            kids[i] = new Probe(&parent, "k");
        delete kids[test.removed];
        std::vector<int> forward;
        for (OBJET* o = parent.firstChild; o; o = o->nextSibling)
            for (int i = 0; i < 3; ++i)
                if (o == kids[i])
                    forward.push_back(i);
        EXPECT_EQ(forward, test.left);
        std::vector<int> backward;
        // The backward walk inserts at the front so that it yields head-to-tail order. It is
        // compared with the same list as the forward walk, so a broken prevSibling link shows.
        for (OBJET* o = parent.lastChild; o; o = o->prevSibling)
            for (int i = 0; i < 3; ++i)
                if (o == kids[i])
                    backward.insert(backward.begin(), i);
        EXPECT_EQ(backward, test.left);
    }
}

TEST_F(ObjetTest, DeletingParentDeletesSubtreeNewestFirstDepthFirst) {
    int32_t live = OBJET::liveCount;
    Probe* root = new Probe(nullptr, "root");
    Probe* b = new Probe(root, "B");
    new Probe(b, "B1");
    new Probe(b, "B2");
    new Probe(root, "C");
    EXPECT_EQ(OBJET::liveCount, live + 5);
    // Creation logged nothing, but the log is cleared so only the order of destruction remains.
    events.clear();
    delete root;
    EXPECT_EQ(OBJET::liveCount, live);
    // The derived part of each object goes before its children (its OBJET part
    // deletes them), children newest first.
    EXPECT_EQ(events, (std::vector<std::string>{"~root", "~C", "~B", "~B2", "~B1"}));
}

// CloseAll(0) asks children newest first and stops at the first refusal. The parent is asked only
// after all its children agree. Nothing is deleted in any case.
TEST_F(ObjetTest, CloseAllAskOnlyDeletesNothing) {
    struct Case {
        const char* name;
        int consentB, consentC, consentRoot;
        int expected;
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        {"all agree", 1, 1, 1, 1, {"ask C", "ask B", "ask root"}},
        {"newest refuses", 1, 0, 1, 0, {"ask C"}},
        {"oldest refuses", 0, 1, 1, 0, {"ask C", "ask B"}},
        {"root refuses", 1, 1, 0, 0, {"ask C", "ask B", "ask root"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Probe root(nullptr, "root", test.consentRoot);
        new Probe(&root, "B", test.consentB);
        new Probe(&root, "C", test.consentC);
        events.clear();
        int32_t live = OBJET::liveCount;
        // The result is 1 only when everyone asked agreed. In the root-refuses case all three are
        // asked and the result is still 0.
        EXPECT_EQ(root.CloseAll(0), test.expected);
        EXPECT_EQ(events, test.asked);
        EXPECT_EQ(OBJET::liveCount, live);
        events.clear();
    }
}

// With 1, each agreeing object is deleted straight after its answer, and the heap root deletes
// itself last, so the test must not delete root again.
TEST_F(ObjetTest, CloseAllClosesChildrenBeforeParent) {
    Probe* root = new Probe(nullptr, "root");
    new Probe(root, "B");
    new Probe(root, "C");
    events.clear();
    EXPECT_EQ(root->CloseAll(1), 1);
    EXPECT_EQ(events, (std::vector<std::string>{"ask C", "~C", "ask B", "~B", "ask root", "~root"}));
}

TEST_F(ObjetTest, RefusalLeavesTreePartlyClosed) {
    Probe root(nullptr, "root");
    Probe* b = new Probe(&root, "B");
    new Probe(&root, "C", 0);
    Probe* d = new Probe(&root, "D");
    (void)d;
    events.clear();
    // The newest child D closes, and C's refusal stops the walk before B or root is asked. B and C
    // are then deleted by root's destructor at the end of the test.
    EXPECT_EQ(root.CloseAll(1), 0);
    // D (newest) closed, C refused, B and root untouched.
    EXPECT_EQ(events, (std::vector<std::string>{"ask D", "~D", "ask C"}));
    EXPECT_EQ(root.lastChild, b);
    EXPECT_EQ(root.childrenGone, 1u);
}

// The static object answers yes to Close and CloseAll, but liveCount does not change, so the
// object is not deleted.
TEST_F(ObjetTest, StaticObjectAnswersCloseAndStays) {
    AUTO_OBJET group(nullptr, "Groupe des BMPs");
    EXPECT_EQ(group.isStatic, 1);
    int32_t live = OBJET::liveCount;
    EXPECT_EQ(group.Close(), 1);
    EXPECT_EQ(group.CloseAll(1), 1);
    EXPECT_EQ(OBJET::liveCount, live);
    char name[80];
    group.GetName(0, name, sizeof name);
    EXPECT_STREQ(name, "Groupe des BMPs");
}

// Destroying the static object deletes its attached children newest first: y before x.
TEST_F(ObjetTest, StaticObjectDeletesWhatIsAttachedWhenDestroyed) {
    int32_t live = OBJET::liveCount;
    {
        AUTO_OBJET group(nullptr, "g");
        new Probe(&group, "x");
        new Probe(&group, "y");
        EXPECT_EQ(OBJET::liveCount, live + 3);
    }
    EXPECT_EQ(OBJET::liveCount, live);
    EXPECT_EQ(events, (std::vector<std::string>{"~y", "~x"}));
}

TEST_F(ObjetTest, GetNameForms) {
    Probe plain(nullptr, "p");
    char buffer[16] = "zzzzzzzzzzzzzzz";
    // The plain form writes "0" even with a size of 1, so the buffer must have room for it.
    plain.GetName(0, buffer, 1); // size is not consulted by the plain form
    EXPECT_STREQ(buffer, "0");
    plain.GetName(0, nullptr, 0); // no buffer: nothing happens

    std::string longName(100, 'n');
    AUTO_OBJET named(nullptr, longName.c_str());
    // The stored name keeps at most 79 characters of the 100 given.
    EXPECT_EQ(std::string(named.name), std::string(79, 'n'));
    char small[5];
    // With a 5-byte buffer the copy keeps 4 characters and the terminator.
    named.GetName(0, small, sizeof small);
    EXPECT_STREQ(small, "nnnn");
    named.GetName(0, nullptr, 10);
}

TEST_F(ObjetTest, DefaultOperations) {
    Probe a(nullptr, "a");
    Probe b(nullptr, "b");
    EXPECT_EQ(a.HasId(0), 0);
    EXPECT_EQ(a.HasId(400), 0);
    EXPECT_EQ(a.ReservedA(), 0);
    EXPECT_EQ(a.ReservedG(1, 2), 0);
    // Of two distinct objects, exactly one is above the other, and an object is never above
    // itself.
    EXPECT_EQ(a.IsAbove(&b) + b.IsAbove(&a), 1);
    EXPECT_EQ(a.IsAbove(&a), 0);
}

TEST_F(ObjetTest, ReferenceRecordOutlivesObject) {
    Probe* object = new Probe(nullptr, "o");
    // The first hold creates the record with a count of 2, one for the object and one for the
    // caller. A later hold returns the same record and adds 1.
    OBJ_REF* ref = object->HoldRef();
    EXPECT_EQ(ref->object, object);
    EXPECT_EQ(ref->count, 2u);
    EXPECT_EQ(object->HoldRef(), ref);
    EXPECT_EQ(ref->count, 3u);
    OBJET::ReleaseRef(ref);
    // Deleting the object clears the record's pointer and drops the object's share, taking the
    // count from 2 to 1.
    delete object;
    EXPECT_EQ(ref->object, nullptr);
    EXPECT_EQ(ref->count, 1u);
    OBJET::ReleaseRef(ref); // last holder frees the record (checked by the sanitizer)
}

// ---- registered-message handlers ----

std::vector<std::string> handled;

// Adds 1 to the message's result each time it is called, so the result counts the handlers
// reached.
class Handler final : public APPLI_MSG {
  public:
    Handler(const char* name, const char* tag) : APPLI_MSG(name), tag_(tag) {}
    ~Handler() = default;
    void Handle(FEN_MESSAGE& msg) override {
        handled.push_back(tag_);
        msg.result += 1;
    }
    std::string tag_;
};

// The list is walked by next from Head, and below by prev from Tail. Both must give the same
// head-to-tail order, so a broken link in either direction shows.
std::vector<APPLI_MSG*> ListFromHead() {
    std::vector<APPLI_MSG*> list;
    for (APPLI_MSG* h = APPLI_MSG::Head; h; h = h->next)
        list.push_back(h);
    return list;
}

std::vector<APPLI_MSG*> ListFromTail() {
    std::vector<APPLI_MSG*> list;
    for (APPLI_MSG* h = APPLI_MSG::Tail; h; h = h->prev)
        list.insert(list.begin(), h);
    return list;
}

// Handlers with the same name share one nonzero number. Dispatch calls every handler with that
// number, newest first, and returns 1; the result of 2 shows both were reached.
TEST(AppliMsgTest, SameNameHandlersAllCalledNewestFirst) {
    handled.clear();
    Handler older("VelTestShared", "older");
    Handler other("VelTestOther", "other");
    Handler newer("VelTestShared", "newer");
    EXPECT_NE(older.number, 0u);
    EXPECT_EQ(older.number, newer.number);
    EXPECT_NE(older.number, other.number);
    FEN_MESSAGE msg;
    msg.message = older.number;
    EXPECT_EQ(APPLI_MSG::Dispatch(msg), 1);
    EXPECT_EQ(handled, (std::vector<std::string>{"newer", "older"}));
    EXPECT_EQ(msg.result, 2);
}

TEST(AppliMsgTest, UnknownNumberCallsNothing) {
    handled.clear();
    Handler h("VelTestLonely", "h");
    FEN_MESSAGE msg;
    msg.message = h.number + 1;
    // Dispatch returns 0 when no handler carries the message's number.
    EXPECT_EQ(APPLI_MSG::Dispatch(msg), 0);
    EXPECT_TRUE(handled.empty());
}

TEST(AppliMsgTest, UnlinkingKeepsTheOthersInOrder) {
    // Handlers made outside this test may already be linked, so only the order around them is
    // checked. A new handler goes to Head, ahead of them.
    std::vector<APPLI_MSG*> before = ListFromHead();
    {
        Handler only("VelTestA", "only");
        EXPECT_EQ(APPLI_MSG::Head, &only);
    }
    EXPECT_EQ(ListFromHead(), before);
    EXPECT_EQ(ListFromTail(), before);

    for (int removed = 0; removed < 3; ++removed) {
        SCOPED_TRACE(removed);
        Handler* h[3];
        h[0] = new Handler("VelTestA", "0");
        h[1] = new Handler("VelTestB", "1");
        h[2] = new Handler("VelTestC", "2");
        // Removing the newest, middle or oldest of the three must leave the other two and the
        // older entries in order, in both directions.
        delete h[removed];
        std::vector<APPLI_MSG*> expected;
        for (int i = 2; i >= 0; --i)
            if (i != removed)
                expected.push_back(h[i]);
        expected.insert(expected.end(), before.begin(), before.end());
        EXPECT_EQ(ListFromHead(), expected);
        EXPECT_EQ(ListFromTail(), expected);
        for (int i = 0; i < 3; ++i)
            if (i != removed)
                delete h[i];
        EXPECT_EQ(ListFromHead(), before);
    }
}

TEST(AppliMsgTest, EmptyOrMissingNameLeavesTheList) {
    std::vector<APPLI_MSG*> before = ListFromHead();
    {
        Handler empty("", "e");
        Handler missing(nullptr, "m");
        EXPECT_EQ(ListFromHead(), before);
        EXPECT_EQ(ListFromTail(), before);
        // An empty or null name gives number 0, and the handler is not linked, so Dispatch never
        // reaches it.
        EXPECT_EQ(empty.number, 0u);
        EXPECT_STREQ(empty.name, "");
        EXPECT_EQ(missing.number, 0u);
        Handler kept("VelTestKept", "k");
        EXPECT_EQ(APPLI_MSG::Head, &kept);
    }
    EXPECT_EQ(ListFromHead(), before);
}

TEST(AppliMsgTest, NameCopyIsBoundedButRegistrationUsesFullName) {
    std::string a = std::string(127, 'x') + "A";
    std::string b = std::string(127, 'x') + "B";
    Handler ha(a.c_str(), "a");
    Handler hb(b.c_str(), "b");
    EXPECT_EQ(std::string(ha.name), std::string(127, 'x'));
    // The stored copy keeps 127 characters, yet the two numbers differ, so registration used the
    // 128th character that tells A from B.
    EXPECT_NE(ha.number, hb.number);
}

// ---- periodic objects ----

std::vector<std::string> ticks;

class Periodic : public PERIODE {
  public:
    Periodic(uint32_t period, const char* tag) : PERIODE(period), tag_(tag) {}
    void OnPeriod(FEN_MESSAGE& msg) override {
        ticks.push_back(tag_ + "@" + std::to_string(msg.wParam));
        if (stopOnCall)
            Stop();
    }
    std::string tag_;
    bool stopOnCall = false;
};

// wParam carries the tick's index, from 1 up to count, so the log shows which tick reached each
// object.
void RunTicks(int count) {
    for (int i = 1; i <= count; ++i) {
        FEN_MESSAGE msg;
        msg.message = 0x113;
        msg.wParam = static_cast<uint32_t>(i);
        PERIODE::Tick(msg);
    }
}

TEST(PeriodeTest, CalledEveryNthTickInListOrder) {
    ticks.clear();
    Periodic three(3, "three");
    Periodic one(1, "one");
    // Started last, zero is called first on each tick, so Start links at the front and Tick walks
    // from there.
    Periodic zero(0, "zero"); // a period of 0 counts as 1
    three.Start();
    one.Start();
    zero.Start();
    zero.Start(); // already linked: nothing
    RunTicks(9);
    std::vector<std::string> expected;
    for (int t = 1; t <= 9; ++t) {
        expected.push_back("zero@" + std::to_string(t));
        expected.push_back("one@" + std::to_string(t));
        if (t % 3 == 0)
            expected.push_back("three@" + std::to_string(t));
    }
    EXPECT_EQ(ticks, expected);
    // After firing on tick 9, three's countdown is reloaded to its period of 3.
    EXPECT_EQ(three.countdown, 3u);
}

TEST(PeriodeTest, ObjectMayLeaveTheListFromItsCall) {
    ticks.clear();
    Periodic a(2, "a");
    Periodic b(1, "b");
    a.Start();
    b.Start();
    // b unlinks itself from inside its own call on tick 1, and the walk must still reach a, on
    // ticks 2 and 4.
    b.stopOnCall = true;
    RunTicks(4);
    EXPECT_EQ(ticks, (std::vector<std::string>{"b@1", "a@2", "a@4"}));
    EXPECT_FALSE(b.IsLinked());
    EXPECT_TRUE(a.IsLinked());
}

TEST(PeriodeTest, DestructionLeavesTheList) {
    ticks.clear();
    Periodic kept(1, "kept");
    kept.Start();
    {
        // Its destructor unlinks it, so the tick never reaches freed memory.
        Periodic gone(1, "gone");
        gone.Start();
    }
    RunTicks(1);
    EXPECT_EQ(ticks, (std::vector<std::string>{"kept@1"}));
}

// The timer procedure's arguments become the record: the time (milliseconds
// since the system started) is handed on as a signed 32-bit lParam.
TEST(PeriodeTest, TimerArgumentsBecomeTheRecord) {
    struct Seen : PERIODE {
        Seen() : PERIODE(1) {}
        void OnPeriod(FEN_MESSAGE& msg) override { record = msg; }
        FEN_MESSAGE record;
    } seen;
    seen.Start();
    HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234));
    // 0xFFFFFFFE read as a signed 32-bit value is -2. result and callDefault start at 0.
    PERIODE::TickFromTimer(window, 0x113, 77, 0xFFFFFFFEu);
    EXPECT_EQ(seen.record.hwnd, window);
    EXPECT_EQ(seen.record.message, 0x113u);
    EXPECT_EQ(seen.record.wParam, 77u);
    EXPECT_EQ(seen.record.lParam, -2);
    EXPECT_EQ(seen.record.result, 0);
    EXPECT_EQ(seen.record.callDefault, 0);
}

// ---- clock ----

struct Reading {
    uint32_t h, m, s, ms;
};

TEST(ClockTest, Readings) {
    struct Case {
        const char* name;
        std::vector<Reading> readings;
        std::vector<uint32_t> expected;
    };
    // The worked values use seconds. For example, 23:59:59.900 is 86399 s × 1000 + 900 = 86399900
    // ms.
    const uint32_t day = 86400u;
    // When a reading's seconds of the day are lower than the previous one's, a day is added.
    // Across midnight, 0:00:00.100 becomes 86400000 + 100. When a clock is set back from 12:00 to
    // 11:00, it becomes (86400 + 39600) × 1000. The milliseconds alone never add a day.
    const Case cases[] = {
        {"same day", {{10, 0, 0, 0}, {10, 0, 1, 500}}, {36000000u, 36001500u}},
        {"across midnight", {{23, 59, 59, 900}, {0, 0, 0, 100}}, {86399900u, day * 1000u + 100u}},
        {"clock set back an hour", {{12, 0, 0, 0}, {11, 0, 0, 0}}, {43200000u, (day + 39600u) * 1000u}},
        {"same second, fewer milliseconds: no day added", {{5, 0, 0, 900}, {5, 0, 0, 100}}, {18000900u, 18000100u}},
        {"two midnights",
         {{23, 0, 0, 0}, {1, 0, 0, 0}, {23, 30, 0, 0}, {0, 30, 0, 0}},
         {82800000u, (day + 3600u) * 1000u, (day + 84600u) * 1000u, (2 * day + 1800u) * 1000u}},
        {"first reading at midnight", {{0, 0, 0, 0}}, {0u}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        uint32_t last = 0;
        std::vector<uint32_t> got;
        for (const Reading& r : test.readings)
            got.push_back(ClockMsStep(&last, r.h, r.m, r.s, r.ms));
        EXPECT_EQ(got, test.expected);
    }
}

TEST(ClockTest, AcrossMidnightTwoHundredMillisecondsApart) {
    uint32_t last = 0;
    uint32_t before = ClockMsStep(&last, 23, 59, 59, 900);
    // 86400100 minus 86399900 gives 200 ms across midnight.
    uint32_t after = ClockMsStep(&last, 0, 0, 0, 100);
    EXPECT_EQ(after - before, 200u);
}

TEST(ClockTest, WrapsAsUnsigned32Bit) {
    // After 50 days of carried readings the millisecond value wraps; the
    // difference of two readings stays right in unsigned arithmetic.
    uint32_t last = 50u * 86400u;
    // last is preset to fifty days in seconds, and fifty days × 86400000 ms is above 2^32, so the
    // value wraps. Unsigned subtraction still gives 1000.
    uint32_t before = ClockMsStep(&last, 0, 0, 0, 0);
    uint32_t after = ClockMsStep(&last, 0, 0, 1, 0);
    EXPECT_EQ(after - before, 1000u);
}

// ---- order of the virtual operations ----

TEST(SlotTest, ObjetOperationsInTheirOrder) {
    // The virtual destructor takes two slots (complete and deleting forms).
    EXPECT_EQ(VirtualSlots(&OBJET::ReservedA, &OBJET::CanClose), Consecutive(0, 2));
    // After ReservedA and CanClose in slots 0 and 1 and the destructor's two slots, these 16
    // operations fill slots 4 to 19 in declaration order.
    EXPECT_EQ(VirtualSlots(&OBJET::Close, &OBJET::CloseAll, &OBJET::ReservedB, &OBJET::HasId, &OBJET::ReservedC,
                           &OBJET::ReservedD, &OBJET::Relay, &OBJET::Receive, &OBJET::ReservedE, &OBJET::ReservedF,
                           &OBJET::ReservedG, &OBJET::ReservedH, &OBJET::GetName, &OBJET::IsAbove, &OBJET::ReservedI,
                           &OBJET::ReservedJ),
              Consecutive(4, 16));
    // AUTO_OBJET's GetName overrides OBJET's in the same slot.
    EXPECT_EQ(VirtualSlot(&AUTO_OBJET::GetName), VirtualSlot(&OBJET::GetName));
}

TEST(SlotTest, HandlersAndPeriodicObjects) {
    // Each class's single overridable operation sits in the first slot.
    EXPECT_EQ(VirtualSlot(&APPLI_MSG::Handle), 0);
    EXPECT_EQ(VirtualSlot(&PERIODE::OnPeriod), 0);
}

} // namespace
