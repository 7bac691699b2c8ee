// The engine's switches set for a scope and given back at its end: the
// suite also runs with them on for the whole process (the "plain" twins
// of every test), and a test that compares both ways must leave them as it
// found them.
#pragma once
#include "pmachine/fast_paths.h"

class ScopedOptions {
public:
    ScopedOptions() = default;
    ~ScopedOptions() { engine_options = saved_; }
    ScopedOptions(const ScopedOptions&) = delete;
    ScopedOptions& operator=(const ScopedOptions&) = delete;

private:
    EngineOptions saved_ = engine_options;
};
