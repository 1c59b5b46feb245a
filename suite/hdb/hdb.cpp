/*
 * Interns hierarchical instance names and keeps assignments in sections of a namespace, with
 * lookups that can climb from an instance to its ancestors and the global section. A path is split
 * at '|' into levels, and each pair of parent and leaf gets one record, so equal names can be
 * compared by pointer and serve as map keys. Sections own options, an option wraps one assignment
 * text, and typed getters parse that text on each read. Names, IP information, source components
 * and related names live in tables of the current world, each behind its own mutex; sections and
 * options take no lock here.
 */
#include "suite/hdb/hdb.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include "h/korvane_check_sys.h"
#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/msg/msg.h"

namespace {

// ---- Instance-name table -------------------------------------------------------------

struct NAME_KEY {
    const HDB_INSTANCE_NAME* parent;
    // Borrowed from the caller or from a record; a key lives only for one probe and is not stored.
    std::string_view leaf;
    bool operator==(const NAME_KEY& o) const { return parent == o.parent && leaf == o.leaf; }
};
struct NAME_KEY_HASH {
    std::size_t operator()(const NAME_KEY& k) const noexcept {
        return std::hash<std::string_view>()(k.leaf) ^ (std::hash<const void*>()(k.parent) * 31u);
    }
};

// The interned names by (parent, leaf): open addressing over the records
// themselves, eight bytes a slot (a hash node per name cost about 64).
class NAME_INDEX {
public:
    // Linear probing: a free slot ends the search, since place() would have used it. insert()
    // keeps some slots free, so the loop ends even for an absent key. An empty table has no valid
    // mask and is answered first.
    const HDB_INSTANCE_NAME* find(const NAME_KEY& key) const {
        if (m_slots.empty()) return nullptr;
        for (std::size_t i = NAME_KEY_HASH()(key) & mask();; i = (i + 1) & mask()) {
            const HDB_INSTANCE_NAME* n = m_slots[i];
            if (n == nullptr) return nullptr;
            if (n->get_parent() == key.parent && n->get_leaf_name() == key.leaf) return n;
        }
    }

    // The name must not be in the index yet.
    void insert(const HDB_INSTANCE_NAME* name) {
        // At most three quarters full, so that probes stay short.
        if (4 * (m_size + 1) > 3 * m_slots.size()) grow();
        place(m_slots, name);
        ++m_size;
    }

private:
    // Replaces a modulo, which works only because the slot count is a power of two; it must not be
    // used while the table is empty.
    std::size_t mask() const { return m_slots.size() - 1; }

    static void place(std::vector<const HDB_INSTANCE_NAME*>& slots, const HDB_INSTANCE_NAME* name) {
        const std::size_t m = slots.size() - 1;
        std::size_t i = NAME_KEY_HASH()(NAME_KEY{name->get_parent(), name->get_leaf_name()}) & m;
        while (slots[i] != nullptr) i = (i + 1) & m;
        slots[i] = name;
    }

    // The first growth gives 64 slots. The 49th name needs 4 * 49 = 196, more than 3 * 64 = 192,
    // and doubles them to 128. A name's slot depends on the mask, so each one is placed anew; the
    // records themselves do not move.
    void grow() {
        std::vector<const HDB_INSTANCE_NAME*> slots(m_slots.empty() ? 64 : 2 * m_slots.size(), nullptr);
        for (const HDB_INSTANCE_NAME* n : m_slots)
            if (n != nullptr) place(slots, n);
        m_slots.swap(slots);
    }

    std::vector<const HDB_INSTANCE_NAME*> m_slots;  // a power of two; null: free
    std::size_t m_size = 0;
};

struct NAME_TABLE;
// The current world's table, kept per thread until the world is reset or the
// table goes (also while a reset drops the slots).
thread_local NAME_TABLE* cached_table = nullptr;
thread_local std::uint64_t cached_generation = 0;

struct NAME_TABLE {
    static constexpr std::size_t CHUNK = 64 * 1024;
    NAME_TABLE() = default;
    NAME_TABLE(const NAME_TABLE&) = delete;
    NAME_TABLE& operator=(const NAME_TABLE&) = delete;
    ~NAME_TABLE() {
        // Clears the pointer of the destroying thread, so that its next name_table() call searches
        // again even if the generation number is unchanged.
        if (cached_table == this) cached_table = nullptr;
    }
    std::mutex mutex;
    // A deque, because appending leaves existing records where they are; the index, child names
    // and callers keep pointers to them.
    std::deque<HDB_INSTANCE_NAME> records;
    std::vector<std::unique_ptr<char[]>> chunks;
    char* cursor = nullptr;
    std::size_t left = 0;
    NAME_INDEX index;

    // Copies text into the current chunk. The copy has no terminating zero, so a record must carry
    // the length beside the pointer. Chunk sizes run 1 KiB, 2 KiB, 4 KiB and so on up to 64 KiB
    // from the seventh chunk; a longer text gets a chunk of its own length.
    const char* store(std::string_view text) {
        // An empty level ("a||b") before any text: no chunk to point into.
        if (text.empty()) return "";
        if (text.size() > left) {
            // Chunks grow to full size, so that a few names take little.
            const std::size_t size = std::max(std::min(CHUNK, std::size_t(1024) << std::min<std::size_t>(chunks.size(), 6)),
                                              text.size());
            // Whatever was left in the previous chunk stays unused. Earlier texts remain valid,
            // since growing this vector moves only the owning pointers and not the characters.
            chunks.emplace_back(new char[size]);
            cursor = chunks.back().get();
            left = size;
        }
        char* p = cursor;
        std::memcpy(p, text.data(), text.size());
        cursor += text.size();
        left -= text.size();
        return p;
    }
};

// Every atom name passes here: the world's slots are searched only once per
// world reset.
NAME_TABLE& name_table() {
    const std::uint64_t now = suite::world().generation();
    // Both tests are needed: the pointer is null on a thread's first call or after the table went,
    // and the generation tells a reset world from the one cached.
    if (cached_table == nullptr || cached_generation != now) {
        cached_table = &suite::world_slot<NAME_TABLE>();
        cached_generation = now;
    }
    return *cached_table;
}

// With the table's mutex held.
const HDB_INSTANCE_NAME* intern_in(NAME_TABLE& t, const HDB_INSTANCE_NAME* parent, std::string_view leaf) {
    // Searching first is what gives one record per (parent, leaf). It has to happen under the same
    // lock as the insertion, or two threads could both miss and both add.
    if (const HDB_INSTANCE_NAME* found = t.index.find(NAME_KEY{parent, leaf})) return found;
    // The caller's view may not outlast the call, so the record and the index refer to the stored
    // copy. Ids are the record count plus one: the first name gets 1, and 0 stays free for the
    // roots of namespaces.
    const char* text = t.store(leaf);
    t.records.emplace_back(text, static_cast<std::uint32_t>(leaf.size()), parent, static_cast<int>(t.records.size()) + 1);
    const HDB_INSTANCE_NAME* made = &t.records.back();
    t.index.insert(made);
    return made;
}

// ---- Lookups -------------------------------------------------------------------------

// The instance's section, then (inherit) its ancestors' sections, then the
// global section.
const HDB_OPTION* find_on_instance(const HDB_NAMESPACE& ns, const HDB_INSTANCE_NAME* instance, int variable,
                                   bool inherit) {
    for (const HDB_INSTANCE_NAME* n = instance; n != nullptr; n = n->get_parent()) {
        if (const HDB_SECTION* s = ns.find_instance_section(n))
            if (const HDB_OPTION* o = s->find_option(variable)) return o;
        // Without inherit the search ends after the instance's own section, and the global section
        // is not asked either.
        if (!inherit) return nullptr;
    }
    return ns.get_global_section()->find_option(variable);
}

// The line is passed in so that the failure names the getter that met the bad text, not this
// helper.
[[noreturn]] void bad_value(const HDB_OPTION& o, const char* kind, int line) {
    korvane_check_failed(
        acf_variable_name(o.get_variable()) + " holds '" + o.get_string_value() + "', not a " + kind + " value",
        "SUITE", __FILE__, line);
}

const char* type_name(int type) {
    switch (type) {
    case ACF_VALUE_BOOL: return "bool";
    case ACF_VALUE_STRING: return "string";
    case ACF_VALUE_TIME: return "time";
    case ACF_VALUE_INT: return "int";
    case ACF_VALUE_ENUM: return "enum";
    default: return "unknown";
    }
}

}  // namespace

// ---- HDB_INSTANCE_NAME ---------------------------------------------------------------------

std::string HDB_INSTANCE_NAME::get_hpath_to_root() const {
    std::vector<const HDB_INSTANCE_NAME*> levels;
    std::size_t length = 0;
    for (const HDB_INSTANCE_NAME* n = this; n != nullptr; n = n->m_parent) {
        levels.push_back(n);
        // One extra character per level for the bar. For "a|b" that reserves 4 and uses 3.
        length += n->m_length + 1;
    }
    std::string path;
    path.reserve(length);
    // The levels were gathered from leaf to top, so they are written in reverse.
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
        if (it != levels.rbegin()) path.push_back('|');  // also after an empty level
        path.append((*it)->m_leaf, (*it)->m_length);
    }
    return path;
}

// The leaf is taken whole and not split at bars, unlike the path given to intern().
const HDB_INSTANCE_NAME* HDB_INSTANCE_NAME::intern_child(const HDB_INSTANCE_NAME* parent, std::string_view leaf) {
    NAME_TABLE& t = name_table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return intern_in(t, parent, leaf);
}

// ---- namespace tree of the ECO design ----
const HDB_INSTANCE_NAME* HDB_INSTANCE_NAME::find_in_children(std::string_view leaf, bool) const {
    // Only looks up and adds no record; an empty leaf finds nothing.
    if (leaf.empty()) return nullptr;
    NAME_TABLE& t = name_table();
    std::lock_guard<std::mutex> lock(t.mutex);
    // A namespace's root (id 0) stands above the top-level names.
    const HDB_INSTANCE_NAME* parent = get_id() != 0 ? this : nullptr;
    return t.index.find(NAME_KEY{parent, leaf});
}

// The name table belongs to the world, not to this namespace, so a name interned through another
// namespace is found too.
const HDB_INSTANCE_NAME* HDB_NAMESPACE::get_instance_name(std::string_view path) const {
    return HDB_INSTANCE_NAME::find_in_descendants(get_root(), path, 0, true);
}

const HDB_INSTANCE_NAME* HDB_NAMESPACE::create_instance_name(std::string_view leaf, std::string_view entity,
                                                             std::string_view library, const HDB_INSTANCE_NAME* parent) {
    if (leaf.empty()) return nullptr;
    // A parent with id 0 becomes null, so a name made under the root is the same record that
    // intern() gives for a top-level name.
    const HDB_INSTANCE_NAME* name =
        HDB_INSTANCE_NAME::intern_child(parent != nullptr && parent->get_id() != 0 ? parent : nullptr, leaf);
    // An existing name keeps its component when neither part is given. The name table's mutex is
    // already released here, so the two mutexes are not nested.
    if (!entity.empty() || !library.empty()) HDB_INSTANCE_NAME::set_source_component(name, entity, library);
    return name;
}
// ---- end namespace tree of the ECO design ----

const HDB_INSTANCE_NAME* HDB_INSTANCE_NAME::intern(std::string_view path) {
    if (path.empty()) return nullptr;
    // Every bar starts a level, also a last empty one: "a|" stays "a|" and
    // is not taken for "a".
    NAME_TABLE& t = name_table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const HDB_INSTANCE_NAME* name = nullptr;
    // "a||b" goes through as "a", then an empty leaf under it, then "b". On the last level bar is
    // npos and substr() takes the rest. The one lock covers the whole path.
    for (;;) {
        const std::size_t bar = path.find('|');
        name = intern_in(t, name, path.substr(0, bar));
        if (bar == std::string_view::npos) return name;
        path.remove_prefix(bar + 1);
    }
}

const HDB_INSTANCE_NAME* HDB_INSTANCE_NAME::find_in_descendants(const HDB_INSTANCE_NAME* root, std::string_view path,
                                                                int, bool) {
    if (path.empty()) return nullptr;
    NAME_TABLE& t = name_table();
    // Resolves the path one level at a time and gives up at the first missing one, without adding
    // records. From the name "a", the path "b|c" looks up "b" under "a", then "c" under that.
    std::lock_guard<std::mutex> lock(t.mutex);
    // A namespace's root (id 0) stands above the top-level names.
    const HDB_INSTANCE_NAME* name = root != nullptr && root->get_id() != 0 ? root : nullptr;
    for (;;) {
        const std::size_t bar = path.find('|');
        name = t.index.find(NAME_KEY{name, path.substr(0, bar)});
        if (name == nullptr) return nullptr;
        if (bar == std::string_view::npos) return name;
        path.remove_prefix(bar + 1);
    }
}

// ---- HDB_ASSIGNMENT ------------------------------------------------------------------------

HDB_ASSIGNMENT::HDB_ASSIGNMENT(int variable, std::string value, const HDB_INSTANCE_NAME* to,
                               const HDB_INSTANCE_NAME* from, std::string file, int line)
    : m_variable(variable), m_value(std::move(value)), m_to(to), m_from(from), m_file(std::move(file)), m_line(line) {}

void HDB_ASSIGNMENT::set_value(const std::string& value, const HDB_NAMESPACE*) {
    // Checked against the variable's type before it is stored; the constructor stores its text
    // unchecked. The namespace argument is not used.
    std::string why;
    if (!acf_check_value(m_variable, value, &why))
        KORVANE_FAIL_IN("SUITE", "acf_check_value(" + std::to_string(m_variable) + ", '" + value + "')");
    m_value = value;
}

void HDB_ASSIGNMENT::set_flag(int flag, const HDB_NAMESPACE*) {
    // The flag is a bit number, not a mask: 3 sets the value 8. Beyond 31 the shift would leave
    // the 32 bits.
    KORVANE_CHECK_IN("SUITE", flag >= 0 && flag <= 31);
    m_flags |= 1u << flag;
}

// Unlike set_flag(), a number out of range is answered with false; the range test comes first so
// that the shift stays defined.
bool HDB_ASSIGNMENT::test_flag(int flag) const { return flag >= 0 && flag <= 31 && (m_flags >> flag) & 1u; }

// ---- HDB_OPTION ----------------------------------------------------------------------------

bool HDB_OPTION::get_bool_value() const {
    bool v = false;
    const int type = get_value_type();
    if ((type != ACF_VALUE_BOOL && type != ACF_VALUE_UNKNOWN) || !acf_parse_bool(get_string_value(), &v))
        bad_value(*this, "bool", __LINE__);
    return v;
}

int HDB_OPTION::get_int_value() const {
    int v = 0;
    const int type = get_value_type();
    if ((type != ACF_VALUE_INT && type != ACF_VALUE_UNKNOWN) || !acf_parse_int(get_string_value(), &v))
        bad_value(*this, "int", __LINE__);
    return v;
}

ACF_ENUM_VALUE_ENUM HDB_OPTION::get_enum_value() const {
    int v = 0;
    const int type = get_value_type();
    if ((type != ACF_VALUE_ENUM && type != ACF_VALUE_UNKNOWN) || !acf_parse_enum(get_string_value(), &v))
        bad_value(*this, "enum", __LINE__);
    // The text may have been a plain number, so the result can be a value without an enumerator;
    // callers should not expect only the named ones.
    return static_cast<ACF_ENUM_VALUE_ENUM>(v);
}

BIG_TIME HDB_OPTION::get_time_value() const {
    BIG_TIME v;
    const int type = get_value_type();
    if ((type != ACF_VALUE_TIME && type != ACF_VALUE_UNKNOWN) || !acf_parse_time(get_string_value(), &v))
        bad_value(*this, "time", __LINE__);
    return v;
}

const HDB_OPTION* HDB_OPTION::get_option(const HDB_INSTANCE_NAME* scope, int variable, unsigned flags) {
    const HDB_NAMESPACE* ns = HDB_NAMESPACE::get_current();
    if (ns == nullptr) return nullptr;
    const bool inherit = (flags & HDB_OPTION_INHERIT) != 0;
    // With no instance the global section is the only place left, and it is asked only when
    // inheritance is wanted.
    if (scope == nullptr) return inherit ? ns->get_global_section()->find_option(variable) : nullptr;
    return find_on_instance(*ns, scope, variable, inherit);
}

const HDB_OPTION* HDB_OPTION::get_option(const HDB_SECTION* scope, int variable, unsigned flags) {
    if (scope == nullptr) return nullptr;
    const bool inherit = (flags & HDB_OPTION_INHERIT) != 0;
    // An instance section climbs the chain of instance names, not of sections, since instance
    // sections all have the revision section as parent.
    if (scope->get_instance_name() != nullptr)
        return find_on_instance(*scope->get_namespace(), scope->get_instance_name(), variable, inherit);
    // A section, then (inherit) its global sub-section and its enclosing sections.
    for (const HDB_SECTION* s = scope; s != nullptr; s = inherit ? s->get_parent() : nullptr) {
        if (const HDB_OPTION* o = s->find_option(variable)) return o;
        if (!inherit) break;
        // At each level the section's own option wins over its default sub-section. For the
        // revision section that sub-section is the namespace's global section, so an inheriting
        // search from below ends there.
        if (const HDB_SECTION* g = s->find_section(HDB_SECTION_DEFAULT, ""))
            if (const HDB_OPTION* o = g->find_option(variable)) return o;
    }
    return nullptr;
}

const HDB_OPTION* HDB_OPTION::get_option(const HDB_NAMESPACE* scope, int variable, unsigned) {
    return scope == nullptr ? nullptr : scope->get_global_section()->find_option(variable);
}

std::optional<bool> HDB_OPTION::get_bool_value(const HDB_NAMESPACE* name_space, int variable) {
    // Checked before the lookup, so asking for a variable of another type fails even when it has
    // no assignment. An empty result means "not assigned"; text that is assigned but does not
    // parse ends in bad_value().
    hdb_check_option_kind(ACF_VALUE_BOOL, variable);
    const HDB_OPTION* o = get_option(name_space, variable, HDB_OPTION_INHERIT);
    if (o == nullptr) return std::nullopt;
    return o->get_bool_value();
}

const HDB_OPTION* HDB_LOCATION_OPTION::get_option(const HDB_INSTANCE_NAME* instance, bool inherit) {
    // A location belongs to its instance: the global section has none.
    const HDB_NAMESPACE* ns = HDB_NAMESPACE::get_current();
    if (ns == nullptr || instance == nullptr) return nullptr;
    // With inherit the nearest ancestor that has a location wins; without it the loop runs once.
    for (const HDB_INSTANCE_NAME* n = instance; n != nullptr; n = inherit ? n->get_parent() : nullptr)
        if (const HDB_SECTION* s = ns->find_instance_section(n))
            if (const HDB_OPTION* o = s->find_option(ACF_VARIABLE_LOCATION)) return o;
    return nullptr;
}

void hdb_check_option_kind(int kind, int variable) {
    const int type = acf_get_value_type(variable);
    // Unknown types pass, because such values are read as asked. Asking for a bool (1) on an
    // integer variable (4) fails.
    if (type != ACF_VALUE_UNKNOWN && type != kind)
        KORVANE_FAIL_IN("SUITE", "HDB_DERIVED_OPTION<" + std::to_string(kind) + ">: " + acf_variable_name(variable) +
                                     " is of type " + type_name(type));
}

// ---- HDB_SECTION ---------------------------------------------------------------------------

HDB_SECTION::HDB_SECTION(HDB_NAMESPACE* name_space, HDB_SECTION* parent, int type, std::string name,
                         const HDB_INSTANCE_NAME* instance)
    : m_namespace(name_space), m_parent(parent), m_type(type), m_name(std::move(name)), m_instance(instance) {}

HDB_SECTION::~HDB_SECTION() = default;

// Looks at direct sub-sections only, by both type and name.
HDB_SECTION* HDB_SECTION::find_section(int type, const std::string& name) const {
    for (const auto& s : m_sections)
        if (s->m_type == type && s->m_name == name) return s.get();
    return nullptr;
}

HDB_SECTION* HDB_SECTION::get_or_create_section(int type, const std::string& name) {
    if (HDB_SECTION* s = find_section(type, name)) return s;
    // Sections are held by pointer, so those handed out earlier stay valid when the vector grows.
    m_sections.push_back(std::make_unique<HDB_SECTION>(m_namespace, this, type, name, nullptr));
    return m_sections.back().get();
}

const HDB_OPTION* HDB_SECTION::find_option(int variable) const {
    // Skips assignments that have a source name; those are reached through options().
    for (const auto& o : m_options)
        if (o->get_variable() == variable && o->get_assignment()->get_from() == nullptr) return o.get();
    return nullptr;
}

// An option is identified by variable and source name together. Setting it again replaces the
// whole assignment, flags included, but keeps the option's address and its place in the order;
// only a new option takes the next order number. The change counter goes up in both cases.
HDB_OPTION* HDB_SECTION::set_option(HDB_ASSIGNMENT assignment) {
    ++m_namespace->m_changes;
    for (auto& o : m_options) {
        HDB_ASSIGNMENT* a = o->get_assignment();
        if (a->get_variable() == assignment.get_variable() && a->get_from() == assignment.get_from()) {
            *a = std::move(assignment);
            return o.get();
        }
    }
    m_options.push_back(std::make_unique<HDB_OPTION>(this, std::move(assignment), m_namespace->m_next_order++));
    return m_options.back().get();
}

std::vector<const HDB_OPTION*> HDB_SECTION::options() const {
    std::vector<const HDB_OPTION*> out;
    out.reserve(m_options.size());
    for (const auto& o : m_options) out.push_back(o.get());
    return out;
}

// ---- HDB_NAMESPACE -------------------------------------------------------------------------

HDB_NAMESPACE::HDB_NAMESPACE(const std::string& revision)
    : m_revision(std::make_unique<HDB_SECTION>(this, nullptr, HDB_SECTION_REVISION, revision, nullptr)),
      m_global(m_revision->get_or_create_section(HDB_SECTION_DEFAULT, "")) {
    // Placed under the global section, so HDB_NAMESPACE::find_section(), which sees only the
    // revision's direct sub-sections, does not find it.
    m_global->get_or_create_section(HDB_SECTION_COMPILER, "");
    // This entry is keyed by the address of m_root, so the destructor has to remove it.
    HDB_INSTANCE_NAME::set_source_component(&m_root, revision, "work");
}



HDB_SECTION* HDB_NAMESPACE::find_section(int type, const std::string& name) const {
    return m_revision->find_section(type, name);
}

// Exact match only: an ancestor's section is not considered. These sections are kept in
// m_instances and are not reached through find_section().
HDB_SECTION* HDB_NAMESPACE::find_instance_section(const HDB_INSTANCE_NAME* instance) const {
    auto it = m_instances.find(instance);
    return it == m_instances.end() ? nullptr : it->second.get();
}

HDB_SECTION* HDB_NAMESPACE::get_or_create_instance_section(const HDB_INSTANCE_NAME* instance) {
    KORVANE_CHECK_IN("SUITE", instance != nullptr);
    // Creates an empty slot for a new instance, which is filled just below. Nothing else enters
    // the map in between, so the reference stays valid.
    auto& slot = m_instances[instance];
    if (!slot) {
        slot = std::make_unique<HDB_SECTION>(this, m_revision.get(), HDB_SECTION_INSTANCE, instance->get_hpath_to_root(),
                                             instance);
        // Every key is listed here once, which lets instance_assignments() use at() without a
        // test.
        m_instance_order.push_back(instance);
    }
    return slot.get();
}

std::vector<const HDB_OPTION*> HDB_NAMESPACE::location_assignments() const {
    return instance_assignments(ACF_VARIABLE_LOCATION);
}

std::vector<const HDB_OPTION*> HDB_NAMESPACE::instance_assignments(int variable) const {
    std::vector<const HDB_OPTION*> out;
    for (const HDB_INSTANCE_NAME* n : m_instance_order)
        for (const HDB_OPTION* o : m_instances.at(n)->options())
            if (o->get_variable() == variable) out.push_back(o);
    // Options were gathered instance by instance, but the order numbers run across the namespace.
    // With A holding 0 and 2 and B holding 1, the list 0, 2, 1 becomes 0, 1, 2. The numbers do not
    // repeat, so the result has no ties.
    std::sort(out.begin(), out.end(), [](const HDB_OPTION* a, const HDB_OPTION* b) { return a->get_order() < b->get_order(); });
    return out;
}

void HDB_NAMESPACE::post_process_wildcard(bool flag) {
    suite::record("HDB_NAMESPACE::post_process_wildcard", flag);
}

// ---- IP instances ----
namespace {
struct IP_TABLE {
    std::mutex mutex;
    std::unordered_map<const HDB_INSTANCE_NAME*, HDB_BASIC_IP_INFO> by_name;
};
}  // namespace

// Returns a copy, so the caller needs no lock. A name without an entry gives a default value;
// has_basic_ip_info() tells the two apart.
HDB_BASIC_IP_INFO HDB_IP::get_basic_ip_info(const HDB_INSTANCE_NAME* name, bool) {
    IP_TABLE& t = suite::world_slot<IP_TABLE>();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto found = t.by_name.find(name);
    return found != t.by_name.end() ? found->second : HDB_BASIC_IP_INFO{};
}

void HDB_IP::set_basic_ip_info(const HDB_INSTANCE_NAME* name, const HDB_BASIC_IP_INFO& info) {
    if (name == nullptr) return;
    IP_TABLE& t = suite::world_slot<IP_TABLE>();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Replaces an earlier entry for the same name as a whole.
    t.by_name[name] = info;
}

bool HDB_IP::has_basic_ip_info(const HDB_INSTANCE_NAME* name) {
    IP_TABLE& t = suite::world_slot<IP_TABLE>();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.by_name.count(name) != 0;
}

void HDB_IP::clear_basic_ip_info(const HDB_INSTANCE_NAME* name) {
    IP_TABLE& t = suite::world_slot<IP_TABLE>();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.by_name.erase(name);
}
// ---- end IP instances ----

// ---- source components and related names ----
namespace {
struct NAME_RELATIONS {
    std::mutex mutex;
    // Held by pointer so that a component handed out stays in place when the map rehashes.
    std::unordered_map<const HDB_INSTANCE_NAME*, std::unique_ptr<HDB_SOURCE_COMPONENT>> components;
    std::unordered_map<const HDB_INSTANCE_NAME*, const HDB_INSTANCE_NAME*> related;
    const HDB_SOURCE_COMPONENT none{"", ""};
};
}  // namespace

// Never null: a name without an entry gets the shared empty component. The pointer is good until
// the component is set again or the table goes.
const HDB_SOURCE_COMPONENT* HDB_INSTANCE_NAME::get_source_component() const {
    NAME_RELATIONS& t = suite::world_slot<NAME_RELATIONS>();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto found = t.components.find(this);
    return found != t.components.end() ? found->second.get() : &t.none;
}

void HDB_INSTANCE_NAME::set_source_component(const HDB_INSTANCE_NAME* name, std::string_view entity,
                                             std::string_view library) {
    if (name == nullptr) return;
    NAME_RELATIONS& t = suite::world_slot<NAME_RELATIONS>();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Destroys the previous component, so pointers to it must not be kept across this call.
    t.components[name] = std::make_unique<HDB_SOURCE_COMPONENT>(std::string(entity), std::string(library));
}

const HDB_INSTANCE_NAME* HDB_INSTANCE_NAME::get_related_instance_name() const {
    NAME_RELATIONS& t = suite::world_slot<NAME_RELATIONS>();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto found = t.related.find(this);
    return found != t.related.end() ? found->second : nullptr;
}

// The relation goes one way: relating a to b leaves b's own entry alone. A null related name
// removes the entry.
void HDB_INSTANCE_NAME::set_related_instance_name(const HDB_INSTANCE_NAME* name, const HDB_INSTANCE_NAME* related) {
    if (name == nullptr) return;
    NAME_RELATIONS& t = suite::world_slot<NAME_RELATIONS>();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (related == nullptr)
        t.related.erase(name);
    else
        t.related[name] = related;
}

namespace {
// A namespace's root goes with its namespace; its entry must not outlive it.
void forget_name(const HDB_INSTANCE_NAME* name) {
    // During a world reset the table may be gone already.
    NAME_RELATIONS* t = suite::world().find<NAME_RELATIONS>();
    if (t == nullptr) return;
    std::lock_guard<std::mutex> lock(t->mutex);
    t->components.erase(name);
    t->related.erase(name);
}
}  // namespace

// A later namespace could have its root at the same address and would then pick up the old related
// name, which the constructor does not reset.
HDB_NAMESPACE::~HDB_NAMESPACE() { forget_name(&m_root); }
// ---- end source components and related names ----
