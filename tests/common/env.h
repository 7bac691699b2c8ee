// An environment variable set (or unset, for nullptr) for a scope, and
// given back its value at the end: the suite also runs with kel's
// switches set for the whole process, and a test that compares both ways
// must leave them as it found them.
#pragma once
#include <cstdlib>
#include <optional>
#include <string>

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* was = std::getenv(name)) was_ = was;
        set(value);
    }
    ~ScopedEnv() { set(was_ ? was_->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const char* value)
    {
        if (value) setenv(name_.c_str(), value, 1);
        else unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> was_;
};
