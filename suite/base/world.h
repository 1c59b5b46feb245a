#pragma once
// The stand-in's one process-wide state object. Every outside singleton reads
// a slot of it; world_reset() drops all slots (newest first) and runs the
// reset hooks of the statics the system touches by name.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

namespace suite {

struct WORLD_SLOT_BASE {
    virtual ~WORLD_SLOT_BASE() = default;
};

template <class T>
struct WORLD_SLOT final : WORLD_SLOT_BASE {
    T value;
};

class WORLD {
public:
    static WORLD& get();

    // Process-wide instance of T, made on first use.
    template <class T>
    T& slot() {
        std::lock_guard<std::recursive_mutex> lock(m_slot_mutex);
        if (WORLD_SLOT_BASE* s = find_slot(typeid(T).name()))
            return static_cast<WORLD_SLOT<T>*>(s)->value;
        auto made = std::make_unique<WORLD_SLOT<T>>();
        T& ref = made->value;
        add_slot(typeid(T).name(), std::move(made));
        return ref;
    }
    template <class T>
    T* find() {
        std::lock_guard<std::recursive_mutex> lock(m_slot_mutex);
        WORLD_SLOT_BASE* s = find_slot(typeid(T).name());
        return s ? &static_cast<WORLD_SLOT<T>*>(s)->value : nullptr;
    }

    void reset();
    // Incremented by every reset; caches keyed on it know when to drop.
    std::uint64_t generation() const { return m_generation; }

    // Messages, debug capture and the journal share one lock.
    std::recursive_mutex& mutex() { return m_mutex; }

    // Internal errors throw suite::INTERNAL_ERROR instead of aborting.
    bool internal_errors_throw = false;
    // Set by hosts built on Qt (none here); read through gen_get_is_qt().
    bool is_qt_host = false;

private:
    WORLD() = default;
    WORLD_SLOT_BASE* find_slot(const char* key);
    void add_slot(const char* key, std::unique_ptr<WORLD_SLOT_BASE> slot);

    std::recursive_mutex m_slot_mutex;
    std::recursive_mutex m_mutex;
    std::vector<std::pair<std::string, std::unique_ptr<WORLD_SLOT_BASE>>> m_slots;
    std::uint64_t m_generation = 1;
};

inline WORLD& world() { return WORLD::get(); }

template <class T>
T& world_slot() { return WORLD::get().slot<T>(); }

void world_reset();

// Registers a function that world_reset() runs after dropping the slots
// (resets of real statics such as id counters). Call from static initialisers.
void on_world_reset(std::function<void()> hook);

// ---- Ledger of live outside objects -------------------------------------
struct LEDGER_ENTRY {
    std::string type;
    const void* object = nullptr;
    std::uint64_t serial = 0;
};

// Remembered by installation points: which object they got, and when.
struct LEDGER_REF {
    std::string type;
    const void* object = nullptr;
    std::uint64_t serial = 0;
    explicit operator bool() const { return object != nullptr; }
};

std::uint64_t ledger_add(const std::string& type, const void* object);
// Releasing an object that is not live is the internal error
// "release of unknown <TYPE>" of module SUITE.
void ledger_remove(const std::string& type, const void* object);
bool ledger_is_live(const void* object);
LEDGER_REF ledger_ref(const void* object);
// Using an installed pointer whose object was released: "stale <TYPE>".
void ledger_check(const LEDGER_REF& ref);
std::vector<LEDGER_ENTRY> ledger_live();
// One line per live object, "<prefix><TYPE> at <address>", in creation order;
// returns how many.
std::size_t ledger_print_live(std::FILE* out, const char* prefix);

// First base of an outside object kept in the ledger: construction adds it
// (journal "<TYPE>::<TYPE>(<args>)"), destruction removes it (journal
// "<TYPE>::~<TYPE>()"). Polymorphic, so the object's address is the entry's.
class LEDGER_OBJECT {
public:
    LEDGER_OBJECT(const LEDGER_OBJECT&) = delete;
    LEDGER_OBJECT& operator=(const LEDGER_OBJECT&) = delete;

protected:
    LEDGER_OBJECT(const char* type, const std::string& args = "");
    virtual ~LEDGER_OBJECT();

private:
    const char* m_type;
};

}  // namespace suite
