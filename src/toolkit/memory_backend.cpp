// The memory backend for tests: the screen stays in memory (screen_text and
// screen_attrs dump it) and keys come from a script.  A test whose screen
// asks for more keys than its script holds fails loudly instead of hanging.
#include <deque>

#include "toolkit/backend.h"

namespace {

struct MemoryBackend {
    std::deque<int> keys;
    int beeps = 0;
};
MemoryBackend memory;

void memory_present(const Cell (*)[SCREEN_COLS], int, int, bool) {}

int memory_read_key()
{
    if (memory.keys.empty())
        throw KeyScriptExhausted("the screen wants a key but the test's key script is used up");
    int key = memory.keys.front();
    memory.keys.pop_front();
    return key;
}

bool memory_key_waiting()
{
    return !memory.keys.empty();
}

void memory_beep()
{
    ++memory.beeps;
}

void memory_end() {}

constexpr Backend memory_routines = {memory_present, memory_read_key, memory_key_waiting, memory_beep, memory_end};

}  // namespace

const Backend* memory_backend(const char* key_script)
{
    memory = MemoryBackend{};
    memory_backend_add(key_script);
    return &memory_routines;
}

void memory_backend_add(const char* key_script)
{
    for (int key : parse_key_script(key_script)) memory.keys.push_back(key);
}
