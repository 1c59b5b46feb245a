#include "suite/dev/u2b2.h"

#include <algorithm>

#include "h/u2b2_port_map_sys.h"

// ---- container -------------------------------------------------------------------

U2B2_PORT_MAP_CONTAINER::U2B2_PORT_MAP_CONTAINER(const U2B2_PORT_MAP_CONTAINER& other) { set_stores(other.stores()); }

U2B2_PORT_MAP_CONTAINER::U2B2_PORT_MAP_CONTAINER(U2B2_PORT_MAP_CONTAINER&& other) noexcept
    : U2B2_PORT_MAP_CONTAINER_FIELDS(other), m_block(std::move(other.m_block)), m_heap(std::move(other.m_heap)) {
    other.m_list = nullptr;
    other.m_is_single = false;
}

U2B2_PORT_MAP_CONTAINER& U2B2_PORT_MAP_CONTAINER::operator=(const U2B2_PORT_MAP_CONTAINER& other) {
    if (&other != this) set_stores(other.stores());
    return *this;
}

U2B2_PORT_MAP_CONTAINER& U2B2_PORT_MAP_CONTAINER::operator=(U2B2_PORT_MAP_CONTAINER&& other) noexcept {
    if (&other != this) {
        static_cast<U2B2_PORT_MAP_CONTAINER_FIELDS&>(*this) = other;
        m_block = std::move(other.m_block);
        m_heap = std::move(other.m_heap);
        other.m_list = nullptr;
        other.m_is_single = false;
    }
    return *this;
}

std::vector<U2B2_PORT_MAP_STORE> U2B2_PORT_MAP_CONTAINER::stores() const {
    if (m_is_single) return {m_single};
    return std::vector<U2B2_PORT_MAP_STORE>(list_begin(), list_end());
}

void U2B2_PORT_MAP_CONTAINER::set_stores(const std::vector<U2B2_PORT_MAP_STORE>& stores) {
    m_list = nullptr;
    m_is_single = false;
    m_single = {U2B2_PORT_MAP_TYPE_NONE, 0};
    m_block.reset();
    m_heap.reset();
    if (stores.empty()) return;
    if (stores.size() == 1) {
        m_is_single = true;
        m_single = stores[0];
        return;
    }
    if (stores.size() <= TAGGED_LIST_MAX) {
        // Tag word, then the stores (two stores per word).
        std::size_t words =
            1 + (stores.size() * sizeof(U2B2_PORT_MAP_STORE) + sizeof(std::uintptr_t) - 1) / sizeof(std::uintptr_t);
        m_block.reset(new std::uintptr_t[words]());
        m_block[0] = (static_cast<std::uintptr_t>(stores.size()) << 1) | 1u;
        std::copy(stores.begin(), stores.end(), reinterpret_cast<U2B2_PORT_MAP_STORE*>(m_block.get() + 1));
    } else {
        m_heap.reset(new U2B2_PORT_MAP_STORE[stores.size()]);
        std::copy(stores.begin(), stores.end(), m_heap.get());
        m_block.reset(new std::uintptr_t[2]);
        m_block[0] = reinterpret_cast<std::uintptr_t>(m_heap.get());
        m_block[1] = reinterpret_cast<std::uintptr_t>(m_heap.get() + stores.size());
    }
    m_list = m_block.get();
}

void U2B2_PORT_MAP_CONTAINER::add(U2B2_PORT_MAP_TYPE_ENUM type, std::uint32_t value) {
    std::vector<U2B2_PORT_MAP_STORE> all = stores();
    all.push_back({type, value});
    set_stores(all);
}

bool U2B2_PORT_MAP_CONTAINER::remove(U2B2_PORT_MAP_TYPE_ENUM type, std::uint32_t value) {
    std::vector<U2B2_PORT_MAP_STORE> all = stores();
    auto it = std::find_if(all.begin(), all.end(),
                           [&](const U2B2_PORT_MAP_STORE& s) { return s.type == type && s.value == value; });
    if (it == all.end()) return false;
    all.erase(it);
    set_stores(all);
    return true;
}

void U2B2_PORT_MAP_CONTAINER::clear() { set_stores({}); }

// ---- database ------------------------------------------------------------------

U2B2_PORT_MAP_RANGE U2B2_PORT_MAP_DB::get(const CDB_ATOM_LOGICAL_PORT& port, U2B2_PORT_MAP_TYPE_ENUM type) const {
    const U2B2_PORT_MAP_CONTAINER* c = find(port);
    if (c == nullptr) return U2B2_PORT_MAP_RANGE{};
    return U2B2_PORT_MAP_RANGE{c->begin(type), c->end(type)};
}

U2B2_PORT_MAP_RANGE U2B2_PORT_MAP_DB::get(const CDB_ATOM_LOGICAL_PORT& port, bool physical) const {
    return get(port, physical ? U2B2_PORT_MAP_TYPE_PHYSICAL : U2B2_PORT_MAP_TYPE_NONE);
}

const U2B2_PORT_MAP_CONTAINER* U2B2_PORT_MAP_DB::find(const CDB_ATOM_LOGICAL_PORT& port) const {
    auto it = m_index.find(port);
    return it == m_index.end() ? nullptr : &m_entries[it->second].container;
}

void U2B2_PORT_MAP_DB::add(const CDB_ATOM_LOGICAL_PORT& port, U2B2_PORT_MAP_TYPE_ENUM type, std::uint32_t value) {
    auto [it, inserted] = m_index.emplace(port, m_entries.size());
    if (inserted) m_entries.push_back(ENTRY{port, U2B2_PORT_MAP_CONTAINER()});
    m_entries[it->second].container.add(type, value);
}

bool U2B2_PORT_MAP_DB::remove(const CDB_ATOM_LOGICAL_PORT& port, U2B2_PORT_MAP_TYPE_ENUM type, std::uint32_t value) {
    auto it = m_index.find(port);
    if (it == m_index.end()) return false;
    std::size_t index = it->second;
    if (!m_entries[index].container.remove(type, value)) return false;
    if (m_entries[index].container.empty()) drop_entry(index);
    return true;
}

bool U2B2_PORT_MAP_DB::remove_port(const CDB_ATOM_LOGICAL_PORT& port) {
    auto it = m_index.find(port);
    if (it == m_index.end()) return false;
    drop_entry(it->second);
    return true;
}

// Keeps the first-mapped order of the remaining ports.
void U2B2_PORT_MAP_DB::drop_entry(std::size_t index) {
    m_index.erase(m_entries[index].port);
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
    for (std::size_t i = index; i < m_entries.size(); ++i) m_index[m_entries[i].port] = i;
}

void U2B2_PORT_MAP_DB::reset() {
    m_entries.clear();
    m_index.clear();
}

void U2B2_PORT_MAP_DB::merge(const U2B2_PORT_MAP_DB* other) {
    if (other == nullptr || other == this) return;
    for (const ENTRY& e : other->m_entries) {
        const U2B2_PORT_MAP_CONTAINER* mine = find(e.port);
        std::vector<U2B2_PORT_MAP_STORE> have = mine ? mine->stores() : std::vector<U2B2_PORT_MAP_STORE>();
        for (const U2B2_PORT_MAP_STORE& s : e.container.stores()) {
            bool present = std::any_of(have.begin(), have.end(), [&](const U2B2_PORT_MAP_STORE& h) {
                return h.type == s.type && h.value == s.value;
            });
            if (!present) {
                add(e.port, static_cast<U2B2_PORT_MAP_TYPE_ENUM>(s.type), s.value);
                have.push_back(s);
            }
        }
    }
}

CDB_ATOM_LOGICAL_PORT U2B2_LOGICAL_PORT_FACTORY::create(const CDB_ATOM_ITERM* iterm) {
    return CDB_ATOM_LOGICAL_PORT(iterm);
}

CDB_ATOM_LOGICAL_PORT U2B2_LOGICAL_PORT_FACTORY::create(const CDB_ATOM_OTERM* oterm) {
    return CDB_ATOM_LOGICAL_PORT(oterm);
}
