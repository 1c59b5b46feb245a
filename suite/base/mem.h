#pragma once
// Memory library: the memory tag of a library. The stand-in only journals
// the tag's construction and destruction, so that tests see the start-up and
// shut-down order of a library.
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
