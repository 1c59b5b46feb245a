#pragma once
// Memory library: the memory tag of a library and the memory manager's
// guard check. The stand-in only journals the tag's construction and
// destruction, so that tests see the start-up and shut-down order of a
// library.
#include <string>

class MEM_INITIALIZER {
public:
    explicit MEM_INITIALIZER(const char* module);
    ~MEM_INITIALIZER();
    MEM_INITIALIZER(const MEM_INITIALIZER&) = delete;
    MEM_INITIALIZER& operator=(const MEM_INITIALIZER&) = delete;
    const std::string& module() const { return m_module; }

private:
    std::string m_module;
};

// Memory manager of the memory library.
class MEM_MANAGER {
public:
    // Whether every guarded block is intact. Recording: journal and script
    // "MEM_MANAGER::check_memory_guards", default true.
    static bool check_memory_guards();
};
