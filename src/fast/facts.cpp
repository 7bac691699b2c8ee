// The facts of the compiled program, found once per compile.
#include "fast/facts.h"

#include <algorithm>
#include <cstring>

#include "pmachine/fast_paths.h"
#include "pmachine/predefined.h"
#include "pmachine/stacks.h"
#include "pmachine/tokens.h"

namespace {

Facts facts;

// The symbols some instruction writes (see unchanging), sorted.
void find_written(Facts& f)
{
    f.written.clear();
    for (int16_t i = 0; i < pcode.count; ++i) {
        const Instruction& in = pcode.code[i];
        switch (in.op) {
        case PUSH:
        case CALL:
        case JIF:
        case JUMP:
        case POP:
        case STORE:
        case ENTERBLOCK:
        case LEAVEBLOCK: break;
        default:
            if (in.first) f.written.push_back(in.first);
        }
    }
    std::sort(f.written.begin(), f.written.end());
}

}  // namespace

// Whether nothing the program does can change what x holds: a number or
// string constant, or a quote array, that no instruction writes (the first
// operand of anything but PUSH, CALL, JIF, JUMP, POP, STORE and the block
// instructions: STORE writes elements, and the compiler's result slots and
// negated operands are intermediate operands).  A quote array's binding is
// the same handle every day; its length is the day's.
bool unchanging(const Facts& f, const Symbol* x)
{
    if (!x || x->level > 1 || !operands_known()) return false;
    const char* name = x->name();
    if (x->token != NUM && std::strncmp(name, "_str", 4) != 0 && quote_column(name) < 0) return false;
    for (const Symbol* t : found_operands.operands)
        if (x == t) return false;
    return !std::binary_search(f.written.begin(), f.written.end(), x);
}

bool constant_subscript(const Facts& f, const Symbol* x, int32_t& k)
{
    const OperandKind kind = operand_kind(x);
    const float v = operand_real(x);
    if (x->token != NUM || (kind != OperandKind::INTEGER && kind != OperandKind::REAL) || !unchanging(f, x) ||
        !(v > -16777216.0f && v < 16777216.0f) || v != static_cast<float>(static_cast<int32_t>(v)))
        return false;
    k = static_cast<int32_t>(v);
    return true;
}

const Facts& program_facts()
{
    const ProgramStamp now{symtab.generation, symtab.top, pcode.count, predefined.p, predefined.p1};
    if (facts.stamp == now) return facts;
    facts = Facts{};
    facts.stamp = now;
    for (int16_t i = 0; i < pcode.count; ++i)
        for (const Symbol* x : {pcode.code[i].first, pcode.code[i].second})
            if (x && (x == predefined.p || x == predefined.p1)) facts.names_result[i] = true;
    find_written(facts);
    return facts;
}

bool fast_execution()
{
    return !tracing() && !engine_options.literal_profit_test;
}
