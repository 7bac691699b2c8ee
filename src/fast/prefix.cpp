// Prefix evaluation of the profit test's built-in calls (see prefix.h).
//
// A call is served when its built-in is prefix-stable for its arguments and
// the day's length N: its array arguments are quote arrays the script has
// not written, the active length is the whole day (quote_range not
// lowered), and N reaches the length from which the built-in's result no
// longer depends on N (rsi fills zeros below n, stoch -1 below k + s, the
// directional family zeros below its span ...).  The stored result of a
// call site is computed over all the security's quotes with the same
// handler, so the served elements are the very values the day's own call
// would compute; the look-back is raised as that call would raise it.
#include "fast/prefix.h"

#include <algorithm>
#include <iterator>
#include <cstring>
#include <vector>

#include "fast/group.h"
#include "machine/errors.h"
#include "machine/machine.h"
#include "pmachine/builtins.h"
#include "pmachine/pcode.h"
#include "pmachine/predefined.h"
#include "pmachine/stacks.h"
#include "pmachine/tokens.h"

PrefixEvaluation prefix;

namespace {

// From which day length N a built-in's result is a prefix of its result
// over all quotes: its row's prefix_stable.
using Rule = PrefixStable;

constexpr int SITES = MAX_INSTRUCTIONS;
constexpr int ENTRIES_PER_SITE = 4;
constexpr int MAX_ENTRIES = 24;          // element-buffer handles are few; the table covers the first 64
constexpr int MAX_RECOMPUTES = 4;        // per site and security, then it runs as written

// What identifies a call: the built-in and its converted arguments.
struct Key {
    int16_t row = -1;
    int16_t ints[3] = {};
    const float* arrays[2] = {};
    uint32_t reals[2] = {};
    bool operator==(const Key&) const = default;
};

struct Entry {
    Key key;
    bool valid = false;
    std::vector<float> p, p1;   // the full results
    uint32_t p_handle = 0;      // p's element-buffer handle
    int16_t span = INT16_MIN;   // the look-back the call raises (INT16_MIN: none)
    bool writes_p1 = false;
    uint32_t version = 0;       // changes with every computation into it
};

// A buffer known to hold src[0 .. length - 1] of an entry's result, as
// written by the last copy into it and by nothing since: the next copy of
// a longer prefix of the same result writes only the new elements.
struct Copy {
    const float* dst = nullptr;
    const float* src = nullptr;
    uint32_t version = 0;
    int32_t length = 0;
};
constexpr int COPIES = 16;
// The copy records, and for each group of destinations (by address) the
// record where one of them was last found: a day copies into the same few
// arrays.
struct CopyRecords {
    Copy records[COPIES];
    int8_t last_found[32] = {};
};
CopyRecords copies;
uint32_t versions = 0;

// The copy record of dst: first where dst's last one was found, then anywhere.
Copy* copy_of(const float* dst)
{
    Copy* const records = copies.records;
    int8_t& hint = copies.last_found[(reinterpret_cast<uintptr_t>(dst) >> 6) & 31];
    if (records[hint].dst == dst) return &records[hint];
    for (int i = 0; i < COPIES; ++i)
        if (records[i].dst == dst) {
            hint = static_cast<int8_t>(i);
            return &records[i];
        }
    return nullptr;
}

void forget_copy(const float* dst)
{
    if (Copy* c = copy_of(dst)) *c = Copy{};
}

// dst[0 .. n - 1] := src[0 .. n - 1] of an entry of `version`.
void copy_prefix(float* dst, const float* src, uint32_t version, int32_t n)
{
    Copy* c = copy_of(dst);
    if (c && c->length == n - 1 && c->src == src && c->version == version) {
        dst[n - 1] = src[n - 1];   // the day's copy: the new element
        c->length = n;
        return;
    }
    int32_t from = 0;
    if (c && c->src == src && c->version == version && c->length <= n) from = c->length;
    if (n - from > 16) {
        std::memmove(dst + from, src + from, static_cast<size_t>(n - from) * sizeof(float));
    } else {
        for (int32_t i = from; i < n; ++i) dst[i] = src[i];   // a day's copy: one new element
    }
    if (!c) {
        for (Copy& free : copies.records)
            if (!free.dst) {
                c = &free;
                break;
            }
    }
    if (c) *c = Copy{dst, src, version, n};
}

struct Site {
    int8_t entries[ENTRIES_PER_SITE] = {-1, -1, -1, -1};
    int8_t next = 0;            // the slot a new key replaces
    int8_t recomputes = 0;
    bool literal = false;       // computes no new entry this security
    bool listed = false;        // in the cache's list of sites used this security
    // The last serve, when its arguments say what the site's next calls
    // are served from (prefix_served).
    bool ready = false;
    uint32_t descriptor = 0;
    int8_t entry = -1;
    uint32_t version = 0;
    int32_t stable_from = 0;
};

struct Cache {
    uint32_t generation = 0;    // the symbol table the handles belong to
    Entry entries[MAX_ENTRIES];
    int used = 0;               // entries handed out this security
    int8_t by_handle[64];       // the entry whose result has this element handle, or -1
    Site sites[SITES];
    std::vector<int16_t> used_sites;   // the sites written this security (prefix_serve first)
    Cache() { std::fill(std::begin(by_handle), std::end(by_handle), int8_t{-1}); }
};
Cache* cache = nullptr;

Cache& the_cache()
{
    if (!cache) cache = new Cache;
    if (cache->generation != symtab.generation) {
        // A new compile: new rows, new element handles.
        for (Entry& e : cache->entries) e = Entry{};
        std::fill(std::begin(cache->by_handle), std::end(cache->by_handle), int8_t{-1});
        cache->generation = symtab.generation;
        cache->used = 0;
    }
    return *cache;
}

Rule rule_of(int16_t row)
{
    const Builtin* b = installed_row(row);
    return b ? b->prefix_stable : Rule::NEVER;
}

// The call's key, or false when an argument is not one the stored result
// can stand for (a wrong kind is left to the call as written, which reports it).
bool make_key(const Builtin& b, int16_t row, Symbol* const* a, Key& key)
{
    key.row = row;
    int arrays = 0, ints = 0, reals = 0;
    auto array = [&](int i) {
        if (operand_kind(a[i]) != OperandKind::ARRAY) return false;
        const float* e = operand_elements(a[i]);
        if (!is_quote_array(e)) return false;
        key.arrays[arrays++] = e;
        return true;
    };
    auto integer = [&](int i) {
        key.ints[ints++] = operand_int(a[i]);
        return true;
    };
    auto letter = [&](int i) {
        if (operand_kind(a[i]) != OperandKind::STRING) return false;
        key.ints[ints++] = static_cast<signed char>(operand_text(a[i])[0]);
        return true;
    };
    auto real = [&](int i) {
        float r = operand_real(a[i]);
        std::memcpy(&key.reals[reals++], &r, 4);
        return true;
    };
    switch (b.signature) {
    case SIG_NONE: return true;
    case SIG_INT: return integer(0);
    case SIG_INT_INT: return integer(0) && integer(1);
    case SIG_ELEMS: return array(0);
    case SIG_ELEMS_ELEMS: return array(0) && array(1);
    case SIG_ELEMS_INT: return array(0) && integer(1);
    case SIG_ELEMS_REALREF: return array(0) && real(1);
    case SIG_REALREF_REALREF: return real(0) && real(1);
    case SIG_ELEMS_INT_CHAR: return array(0) && integer(1) && letter(2);
    default: return false;
    }
}

// The length from which a result is stable, by the rule and the call's
// integer arguments.
int32_t stable_from(Rule rule, int32_t a0, int32_t a1)
{
    switch (rule) {
    case Rule::ALWAYS: return INT32_MIN;
    case Rule::N_GE_A: return a0;
    case Rule::N_GT_A: return a0 + 1;
    case Rule::N_GE_2A: return 2 * a0;
    case Rule::N_GE_3A: return 3 * a0;
    case Rule::N_GE_A_B: return a0 + a1;
    default: return INT32_MAX;
    }
}

// Cases the rows' stability does not cover: a letter the row does not take
// (the key's second integer) is a run error, raised as written.
bool acceptable(const Builtin& b, const Key& key)
{
    if (b.letters) {
        int16_t t = key.ints[1];
        if (t >= 'a' && t <= 'z') t = static_cast<int16_t>(t - 'a' + 'A');
        return t > 0 && std::strchr(b.letters, t);
    }
    return true;
}

// Computes the call over all the security's quotes into `e`, with the
// traps held: false when it raised a flag that traps.  The days before
// the one it happened on must not meet it, and the day itself must report
// it on its line: such a call is made as written from then on.
bool compute(Entry& e, Symbol* f, int16_t row, Symbol* const* a)
{
    prefix_settle();   // what is owed may be this entry's old result
    const size_t n = static_cast<size_t>(prefix.full_length);
    if (e.p.size() < n) e.p.assign(n, 0.0f);
    if (e.p1.size() < n) e.p1.assign(n, 0.0f);
    std::fill(e.p.begin(), e.p.begin() + n, 0.0f);
    std::fill(e.p1.begin(), e.p1.begin() + n, 0.0f);
    // The handler believes it runs over all quotes with its own p and p1;
    // the look-back it raises is caught and raised again on every serve.
    float* p = run.p;
    float* p1 = run.p1;
    const int16_t active = run.active_length;
    const int16_t look_back = run.look_back;
    run.p = e.p.data();
    run.p1 = e.p1.data();
    run.active_length = static_cast<int16_t>(n);
    run.look_back = INT16_MIN;
    struct Restore {
        float *p, *p1;
        int16_t active, look_back;
        ~Restore()
        {
            run.p = p;
            run.p1 = p1;
            run.active_length = active;
            run.look_back = look_back;
        }
    } restore{p, p1, active, look_back};
    {
        TrapsHeld held;
        // The plot pass's call may be the group's, computed in lanes.
        float value = 0;
        const float* from = nullptr;
        bool last_only = false;
        if (!(prefix.keeping && group_call(f, row, a, value, from, last_only))) invoke_builtin(f, row, a);
        if (held.raised()) return false;
    }
    e.version = ++versions;
    e.span = run.look_back;
    e.writes_p1 = installed_row(row)->writes_p1;
    ++prefix.computed;
    return true;
}

// The entry of `key` at this site, computing it when new; nullptr when the
// site has given up or no entry is free.
Entry* entry_for(Cache& k, Site& site, const Key& key, Symbol* f, int16_t row, Symbol* const* a)
{
    for (int8_t i : site.entries)
        if (i >= 0 && k.entries[i].valid && k.entries[i].key == key) return &k.entries[i];
    // A site that gave up still serves the keys it holds.
    if (site.literal || site.recomputes >= MAX_RECOMPUTES) {
        site.literal = true;   // arguments that change from day to day
        return nullptr;
    }
    int8_t& slot = site.entries[site.next];
    if (slot < 0) {
        if (k.used >= MAX_ENTRIES) return nullptr;
        Entry& fresh = k.entries[k.used];
        if (fresh.p_handle == 0) {
            if (element_buffers.count >= 64) return nullptr;
            fresh.p.assign(static_cast<size_t>(run.capacity > 0 ? run.capacity : 1), 0.0f);
            fresh.p_handle = element_handle(fresh.p.data());
            if (fresh.p_handle < 64) k.by_handle[fresh.p_handle] = static_cast<int8_t>(k.used);
        }
        slot = static_cast<int8_t>(k.used++);
    }
    site.next = static_cast<int8_t>((site.next + 1) % ENTRIES_PER_SITE);
    if (k.entries[slot].valid) ++site.recomputes;
    Entry& e = k.entries[slot];
    e.valid = false;
    // The handle was taken for a buffer of the run's capacity; the stored
    // result never grows past it.
    if (!compute(e, f, row, a)) {
        site.literal = true;
        return nullptr;
    }
    e.key = key;
    e.valid = true;
    return &e;
}

}  // namespace

void prefix_begin_security(int32_t quote_count)
{
    prefix_settle();
    prefix.active = false;
    prefix.keeping = !engine_options.literal_profit_test && !run.trace_level;
    prefix.quotes_written = false;
    prefix.full_length = quote_count;
    if (!cache) return;
    Cache& k = the_cache();
    for (Entry& e : k.entries) e.valid = false;
    for (int16_t pc : k.used_sites) k.sites[pc] = Site{};
    k.used_sites.clear();
    k.used = 0;
    for (Copy& c : copies.records) c = Copy{};
}

void prefix_begin_test_pass()
{
    prefix.keeping = false;
    prefix.active = !engine_options.literal_profit_test && !run.trace_level && !prefix.quotes_written;
}

void prefix_end()
{
    prefix_settle();
    prefix.active = false;
    prefix.keeping = false;
}

void prefix_flush()
{
    if (prefix.pending_p && run.p)
        copy_prefix(run.p, prefix.pending_p, prefix.pending_p_version, prefix.pending_p_length);
    if (prefix.pending_p1 && run.p1)
        copy_prefix(run.p1, prefix.pending_p1, prefix.pending_p1_version, prefix.pending_p1_length);
    prefix.pending_p = prefix.pending_p1 = nullptr;
    prefix.pending_p_length = prefix.pending_p1_length = 0;
}

void prefix_touch(const Symbol* x)
{
    if (x && (x == predefined.p || x == predefined.p1)) prefix_settle();
}

void prefix_forget(const float* elements)
{
    forget_copy(elements);
}

bool prefix_assign(Symbol* x, const Symbol* v)
{
    if ((!prefix.active && !prefix.keeping) || !cache || operand_kind(x) != OperandKind::ARRAY ||
        operand_kind(v) != OperandKind::ARRAY || v->value.ref >= 64)
        return false;
    // A served result: the intermediate array refers to an entry's buffer.
    const int8_t ix = cache->by_handle[v->value.ref];
    if (ix < 0) return false;
    const Entry& e = cache->entries[ix];
    float* to = operand_elements(x);
    const float* from = operand_elements(v);
    if (!e.valid || from != e.p.data() || !to || to == from || is_quote_array(to) || to == run.p || to == run.p1)
        return false;
    int16_t n = x->length < v->length ? x->length : v->length;
    copy_prefix(to, from, e.version, n);
    return true;
}

void prefix_note_write(const Symbol* target)
{
    if (!target || operand_kind(target) != OperandKind::ARRAY) return;
    const float* elements = operand_elements(target);
    forget_copy(elements);
    if (is_quote_array(elements)) {
        prefix.quotes_written = true;
        if (prefix.active) {
            prefix_settle();
            prefix.active = false;
        }
    }
}

namespace {

// The effects of a call that a stored result stands for: what p and p1
// are owed, the look-back, and PUSHANS's intermediate array showing the
// stored result itself.  The arguments are popped; the result slot is on
// top of the stack.
void hand_over(const Entry& e, int32_t N)
{
    // The day's call writes p[0 .. N - 1] (and macd p1) over what an earlier
    // call of the day, of the same length, wrote: the newest is owed.
    if (prefix.pending_p_length > N || prefix.pending_p1_length > N) prefix_flush();
    prefix.pending_p = e.p.data();
    prefix.pending_p_length = N;
    prefix.pending_p_version = e.version;
    if (e.writes_p1) {
        prefix.pending_p1 = e.p1.data();
        prefix.pending_p1_length = N;
        prefix.pending_p1_version = e.version;
    }
    if (e.span > run.look_back) run.look_back = e.span;
    // The result slot: an intermediate operand of the compiler's, never p.
    if (stacks.depth <= 0) script_error("operand stack underflow");
    --stacks.depth;
    Symbol* t = get_temp_array();
    t->value.ref = e.p_handle;
    push_operand(t);
}

void serve_entry(const Entry& e, int32_t N)
{
    hand_over(e, N);
    ++prefix.served;
}

// Whether argument i of a signature is taken as elements, so that the
// array's identity stands for it.  Any other argument is converted from
// an array's last element, which moves as the day's length grows.
bool takes_elements(Signature signature, int16_t i)
{
    switch (signature) {
    case SIG_ELEMS:
    case SIG_ELEMS_INT:
    case SIG_ELEMS_REALREF:
    case SIG_ELEMS_INT_CHAR: return i == 0;
    case SIG_ELEMS_ELEMS: return i <= 1;
    default: return false;
    }
}

// What a serve saw of its call, so that the days taken by the rules can
// read the stored result that the site's next calls would be served from.
void remember(Site& site, const Symbol* f, Symbol* const* a, int16_t n, const Entry& e, Rule rule)
{
    site.ready = n <= 3;
    const Signature signature = installed_row(e.key.row)->signature;
    for (int16_t i = 0; site.ready && i < n; ++i)
        if (a[i]->length >= 2 && !takes_elements(signature, i)) site.ready = false;   // rsi(c)
    if (!site.ready) return;
    site.descriptor = f->value.ref;
    site.entry = static_cast<int8_t>(&e - cache->entries);
    site.version = e.version;
    site.stable_from = stable_from(rule, e.key.ints[0], e.key.ints[1]);
}

}  // namespace

const float* prefix_served(int16_t call, int32_t day)
{
    if (!prefix.active || !cache || call < 0 || call >= SITES || day >= prefix.full_length) return nullptr;
    const Site& site = cache->sites[call];
    const Symbol* f = pcode.code[call].first;
    if (!site.ready || site.entry < 0 || !f || f->type != FUNCTION || f->value.ref != site.descriptor ||
        day + 1 < site.stable_from)
        return nullptr;
    const Entry& e = cache->entries[site.entry];
    return e.valid && e.version == site.version ? e.p.data() : nullptr;
}

namespace {

// The stored result for the call at pcode.pc of the built-in installed as
// `row` with arguments a over the day's N quotes, computed when new; its
// site and rule too.  nullptr where the call must be computed as written.
Entry* stored_for(Symbol* f, int16_t row, Symbol* const* a, Site*& site, Rule& rule)
{
    const int32_t N = run.active_length;
    if (N != run.quote_count || N > prefix.full_length) return nullptr;
    Cache& k = the_cache();
    rule = rule_of(row);
    if (rule == Rule::NEVER) return nullptr;
    const Builtin& b = *installed_row(row);
    if (b.result != RESULT_ARRAY) return nullptr;
    Key key;
    if (!make_key(b, row, a, key) || !acceptable(b, key) || N < stable_from(rule, key.ints[0], key.ints[1]))
        return nullptr;
    const int pc = pcode.pc;
    if (pc < 0 || pc >= SITES) return nullptr;
    site = &k.sites[pc];
    // Every other path writes a site only once this one has.
    if (!site->listed) {
        site->listed = true;
        k.used_sites.push_back(static_cast<int16_t>(pc));
    }
    return entry_for(k, *site, key, f, row, a);
}

}  // namespace

bool prefix_keep(Symbol* f, int16_t row, Symbol* const* a, int16_t)
{
    Site* site = nullptr;
    Rule rule = Rule::NEVER;
    const int32_t N = run.active_length;
    if (N != prefix.full_length || !run.p || !run.p1) return false;
    Entry* e = stored_for(f, row, a, site, rule);
    if (!e) return false;
    hand_over(*e, N);
    return true;
}

bool prefix_serve(Symbol* f, int16_t row, Symbol* const* a, int16_t n)
{
    Site* site = nullptr;
    Rule rule = Rule::NEVER;
    Entry* e = stored_for(f, row, a, site, rule);
    if (!e) return false;
    serve_entry(*e, run.active_length);
    remember(*site, f, a, n, *e, rule);
    return true;
}

int32_t prefix_stable_from(int16_t row, int32_t a0, int32_t a1)
{
    return stable_from(rule_of(row), a0, a1);
}
