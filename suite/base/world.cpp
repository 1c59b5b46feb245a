#include "suite/base/world.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "h/korvane_check_sys.h"
#include "suite/base/journal.h"
#include "suite/msg/msg.h"

namespace suite {

namespace {
std::vector<std::function<void()>>& reset_hooks() {
    static std::vector<std::function<void()>> hooks;
    return hooks;
}

struct LEDGER {
    std::unordered_map<const void*, LEDGER_ENTRY> live;
    std::vector<const void*> order;  // creation order, for deterministic leak lists
    std::uint64_t next_serial = 1;
};
}  // namespace

WORLD& WORLD::get() {
    static WORLD* w = new WORLD();  // never destroyed: statics of other libraries may outlive us
    return *w;
}

namespace {
// The slots by type name, and by the address of the name a caller passed
// (one type's name may sit at another address in each library, so the
// address only finds what its name found before, and a hit is checked
// against the name: a library unloaded and another loaded in its place may
// put another name there). Every stage asks for its slots on each call: a
// walk over every slot comparing names was a tenth of placing a design's
// port translation. Guarded by the world's slot lock.
struct SLOT_INDEX {
    std::unordered_map<std::string, WORLD_SLOT_BASE*> by_name;
    std::unordered_map<const char*, std::pair<const std::string*, WORLD_SLOT_BASE*>> by_address;
};
SLOT_INDEX& slot_index() {
    static SLOT_INDEX* index = new SLOT_INDEX();  // as the world, never destroyed
    return *index;
}
}  // namespace

WORLD_SLOT_BASE* WORLD::find_slot(const char* key) {
    SLOT_INDEX& index = slot_index();
    if (auto it = index.by_address.find(key); it != index.by_address.end() && *it->second.first == key)
        return it->second.second;
    auto it = index.by_name.find(key);
    if (it == index.by_name.end()) return nullptr;
    index.by_address[key] = {&it->first, it->second};
    return it->second;
}

void WORLD::add_slot(const char* key, std::unique_ptr<WORLD_SLOT_BASE> slot) {
    SLOT_INDEX& index = slot_index();
    auto named = index.by_name.emplace(key, slot.get()).first;
    index.by_address[key] = {&named->first, slot.get()};
    m_slots.emplace_back(key, std::move(slot));
}

void WORLD::reset() {
    std::lock_guard<std::recursive_mutex> lock(m_slot_mutex);
    if (find<LEDGER>() != nullptr) ledger_print_live(stderr, "suite: leaked ");
    // Newest first: later slots may refer to earlier ones. A slot leaves
    // the index before it is destroyed, so its destructor finds only the
    // slots still there.
    SLOT_INDEX& index = slot_index();
    while (!m_slots.empty()) {
        auto last = std::move(m_slots.back());
        m_slots.pop_back();
        std::erase_if(index.by_address, [&](const auto& entry) { return entry.second.second == last.second.get(); });
        index.by_name.erase(last.first);
        last.second.reset();
    }
    for (auto& hook : reset_hooks()) hook();
    internal_errors_throw = false;
    is_qt_host = false;
    ++m_generation;
}

void world_reset() { WORLD::get().reset(); }

void on_world_reset(std::function<void()> hook) { reset_hooks().push_back(std::move(hook)); }

std::uint64_t ledger_add(const std::string& type, const void* object) {
    auto& l = world_slot<LEDGER>();
    std::uint64_t serial = l.next_serial++;
    if (l.live.count(object) == 0) l.order.push_back(object);
    l.live[object] = LEDGER_ENTRY{type, object, serial};
    return serial;
}

void ledger_remove(const std::string& type, const void* object) {
    auto& l = world_slot<LEDGER>();
    auto it = l.live.find(object);
    if (it == l.live.end() || it->second.type != type) {
        std::string cond = "release of unknown " + type;
        KORVANE_FAIL_IN("SUITE", cond);
    }
    l.live.erase(it);
    l.order.erase(std::find(l.order.begin(), l.order.end(), object));
}

bool ledger_is_live(const void* object) { return world_slot<LEDGER>().live.count(object) != 0; }

LEDGER_REF ledger_ref(const void* object) {
    auto& l = world_slot<LEDGER>();
    auto it = l.live.find(object);
    if (it == l.live.end()) return {};
    return LEDGER_REF{it->second.type, object, it->second.serial};
}

void ledger_check(const LEDGER_REF& ref) {
    if (!ref) return;
    auto& l = world_slot<LEDGER>();
    auto it = l.live.find(ref.object);
    if (it == l.live.end() || it->second.serial != ref.serial) {
        std::string cond = "stale " + ref.type;
        KORVANE_FAIL_IN("SUITE", cond);
    }
}

std::vector<LEDGER_ENTRY> ledger_live() {
    auto& l = world_slot<LEDGER>();
    std::vector<LEDGER_ENTRY> out;
    for (const void* o : l.order) out.push_back(l.live.at(o));
    return out;
}

std::size_t ledger_print_live(std::FILE* out, const char* prefix) {
    const std::vector<LEDGER_ENTRY> live = ledger_live();
    for (const LEDGER_ENTRY& e : live) std::fprintf(out, "%s%s at %p\n", prefix, e.type.c_str(), e.object);
    return live.size();
}

LEDGER_OBJECT::LEDGER_OBJECT(const char* type, const std::string& args) : m_type(type) {
    ledger_add(type, this);
    journal_add(std::string(type) + "::" + type + "(" + args + ")");
}

LEDGER_OBJECT::~LEDGER_OBJECT() {
    ledger_remove(m_type, this);
    journal_add(std::string(m_type) + "::~" + m_type + "()");
}

}  // namespace suite
