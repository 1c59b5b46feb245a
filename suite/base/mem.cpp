/*
 * Journals a library's memory tag as it is made and destroyed, a null module name counting as
 * empty, and journals guard checks.
 */
#include "suite/base/mem.h"

#include "suite/base/journal.h"

MEM_INITIALIZER::MEM_INITIALIZER(const char* module) : m_module(module ? module : "") {
    suite::record("MEM_INITIALIZER::MEM_INITIALIZER", m_module);
}

MEM_INITIALIZER::~MEM_INITIALIZER() { suite::record("MEM_INITIALIZER::~MEM_INITIALIZER", m_module); }

bool MEM_MANAGER::check_memory_guards() { return suite::record_bool("MEM_MANAGER::check_memory_guards", true); }
