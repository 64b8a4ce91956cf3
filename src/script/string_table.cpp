// The one place that knows the internal layout of the interpreter.
#include "script/string_table.h"

#include <cstdio>
#include <cstring>

#include "platform/os/os.h"

namespace keel {

namespace {

// Mirrors of Lua 5.1.5's structures, as far as they are read here.
struct GcHeader {  // CommonHeader
    GcHeader* next;
    unsigned char tt;
    unsigned char marked;
};

struct StringTable {  // stringtable
    GcHeader** hash;
    uint32_t nuse;
    int size;
};

struct GlobalHead {  // the first fields of global_State
    StringTable strt;
    lua_Alloc frealloc;
    void* ud;
};

struct StateHead {  // the fields of lua_State up to l_G
    GcHeader* next;
    unsigned char tt;
    unsigned char marked;
    unsigned char status;
    void* top;
    void* base;
    GlobalHead* l_G;
};

union MaxAlign {  // L_Umaxalign
    double u;
    void* s;
    long l;
};

union StringHead {  // TString; the text follows the header
    MaxAlign dummy;
    struct {
        GcHeader* next;
        unsigned char tt;
        unsigned char marked;
        unsigned char reserved;
        unsigned int hash;
        size_t len;
    } tsv;
};

const unsigned char kThreadTag = LUA_TTHREAD;
const unsigned char kStringTag = LUA_TSTRING;

StringTable* TableOf(lua_State* L) { return &reinterpret_cast<StateHead*>(L)->l_G->strt; }

const char* TextOf(const StringHead* s) { return reinterpret_cast<const char*>(s + 1); }

// Lua 5.1's string hash (lstring.c).
unsigned int HashOf(const char* str, size_t l) {
    unsigned int h = static_cast<unsigned int>(l);
    size_t step = (l >> 5) + 1;
    for (size_t l1 = l; l1 >= step; l1 -= step)
        h = h ^ ((h << 5) + (h >> 2) + static_cast<unsigned char>(str[l1 - 1]));
    return h;
}

bool SaneTable(const StringTable* t) {
    return t->hash != nullptr && t->size >= 32 && (t->size & (t->size - 1)) == 0 &&
           t->nuse < 0x40000000u;
}

// Looks for text in the bucket its hash selects, walking at most limit links.
bool FoundInBucket(const StringTable* t, const char* text, size_t length) {
    unsigned int h = HashOf(text, length);
    GcHeader* o = t->hash[h & static_cast<unsigned int>(t->size - 1)];
    for (uint32_t steps = 0; o != nullptr && steps <= t->nuse; ++steps, o = o->next) {
        const StringHead* s = reinterpret_cast<const StringHead*>(o);
        if (o->tt != kStringTag) return false;
        if (s->tsv.hash == h && s->tsv.len == length && memcmp(TextOf(s), text, length) == 0) return true;
    }
    return false;
}

// The main state and its global state are one allocation, the global state
// right behind the thread; its allocator fields must match the public API's.
bool GlobalStateFound(lua_State* L) {
    const StateHead* head = reinterpret_cast<const StateHead*>(L);
    if (head->tt != kThreadTag) return false;
    uintptr_t self = reinterpret_cast<uintptr_t>(L);
    uintptr_t global = reinterpret_cast<uintptr_t>(head->l_G);
    if (global <= self || global - self > 512) return false;
    void* ud = nullptr;
    lua_Alloc allocator = lua_getallocf(L, &ud);
    return head->l_G->frealloc == allocator && head->l_G->ud == ud;
}

}  // namespace

bool ProbeStringTable(lua_State* L) {
    if (L == nullptr || !GlobalStateFound(L)) return false;
    const StringTable* t = TableOf(L);
    if (!SaneTable(t)) return false;
    // A text no script holds and no earlier probe interned.
    static volatile int32_t probes = 0;
    char text[80];
    int length = snprintf(text, sizeof text, "keel string table probe %p %d", static_cast<void*>(L),
                          static_cast<int>(os::AtomicIncrement(&probes)));
    if (length <= 0) return false;
    lua_gc(L, LUA_GCSTOP, 0);  // no sweep may change the count meanwhile
    uint32_t before = t->nuse;
    lua_pushlstring(L, text, static_cast<size_t>(length));
    bool ok = SaneTable(t) && t->nuse == before + 1 && FoundInBucket(t, text, static_cast<size_t>(length));
    lua_pop(L, 1);
    lua_gc(L, LUA_GCRESTART, 0);
    return ok;
}

void ReadStringTableSize(lua_State* L, uint32_t* count, int32_t* size) {
    const StringTable* t = TableOf(L);
    *count = t->nuse;
    *size = t->size;
}

void ForEachInternedString(lua_State* L, void (*visit)(void* context, const char* text, size_t length),
                           void* context) {
    const StringTable* t = TableOf(L);
    uint32_t left = t->nuse;
    for (int i = 0; i < t->size && left > 0; ++i) {
        for (GcHeader* o = t->hash[i]; o != nullptr && left > 0; o = o->next, --left) {
            const StringHead* s = reinterpret_cast<const StringHead*>(o);
            visit(context, TextOf(s), s->tsv.len);
        }
    }
}

}  // namespace keel
