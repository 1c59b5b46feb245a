#pragma once
// Hierarchy database library: interned hierarchical instance names with
// their flags, the project's namespace of assignment sections, and typed
// option lookups over them.
//
// Lookups on an instance look at the instance's own section, then at the
// sections of its ancestors, then at the revision's global section (type 12,
// empty name); the first hit wins.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "suite/base/big_time.h"
#include "suite/hdb/acf.h"

class HDB_NAMESPACE;
class HDB_SECTION;
class HDB_SOURCE_COMPONENT;

// Flag word of an instance name.
class HDB_INSTANCE_NAME_FLAG {
public:
    void set_flag(std::uint32_t bits) { m_bits |= bits; }
    void clear_flag(std::uint32_t bits) { m_bits &= ~bits; }
    // True when any of the bits is set.
    bool test_flag(std::uint32_t bits) const { return (m_bits & bits) != 0; }
    std::uint32_t get_value() const { return m_bits; }

    // Bit 31: the name is a register output that a logic analyser may tap
    // (the design file's "tappable" mark on an output terminal). It means
    // nothing else.
    static constexpr std::uint32_t TAPPABLE = 0x80000000u;
    // Pin flags: the name is a design pin of that direction (a virtual I/O
    // keeps the flag of the pin it stands for). Stand-in bits, below the
    // tappable bit and clear of the fitter's own low bits.
    static constexpr std::uint32_t INPUT_PIN = 0x10000000u;
    static constexpr std::uint32_t OUTPUT_PIN = 0x08000000u;
    static constexpr std::uint32_t BIDIR_PIN = 0x04000000u;
    void set_input_pin(bool on) { on ? set_flag(INPUT_PIN) : clear_flag(INPUT_PIN); }
    void set_output_pin(bool on) { on ? set_flag(OUTPUT_PIN) : clear_flag(OUTPUT_PIN); }
    void set_bidir_pin(bool on) { on ? set_flag(BIDIR_PIN) : clear_flag(BIDIR_PIN); }
    bool is_input_pin() const { return test_flag(INPUT_PIN); }
    bool is_output_pin() const { return test_flag(OUTPUT_PIN); }
    bool is_bidir_pin() const { return test_flag(BIDIR_PIN); }

private:
    std::uint32_t m_bits = 0;
};

// Interned hierarchical instance name: one record per (parent, leaf), so a
// path segment is stored once per level. Paths are joined with '|'. Records
// live until the world is reset.
class HDB_INSTANCE_NAME {
public:
    const HDB_INSTANCE_NAME* get_parent() const { return m_parent; }
    std::string_view get_leaf_name() const { return std::string_view(m_leaf, m_length); }
    // "a|b|c", from the root down.
    std::string get_hpath_to_root() const;
    // Names carry no entity part here, so the short path is the full one.
    std::string get_short_hpath() const { return get_hpath_to_root(); }
    // The flags belong to the name, not to whoever holds it.
    HDB_INSTANCE_NAME_FLAG& get_flags() const { return m_flags; }

    // Interns every level of "a|b|c"; null for the empty path.
    static const HDB_INSTANCE_NAME* intern(std::string_view path);
    // The name "a|b|c" below root (a namespace's root: from the top) when
    // every level of it is interned; null otherwise. Nothing is interned.
    // The depth and the flag are the outside library's search options; a
    // path is exact here, so they change nothing.
    static const HDB_INSTANCE_NAME* find_in_descendants(const HDB_INSTANCE_NAME* root, std::string_view path,
                                                        int depth, bool flag);
    static const HDB_INSTANCE_NAME* intern_child(const HDB_INSTANCE_NAME* parent, std::string_view leaf);
    // ---- namespace tree of the ECO design ----
    // The child of this name with the leaf when it is interned; null
    // otherwise (nothing is interned). On a namespace's root: the top-level
    // name. The flag is the outside library's search option; the leaf is
    // exact here.
    const HDB_INSTANCE_NAME* find_in_children(std::string_view leaf, bool flag) const;
    // ---- end namespace tree of the ECO design ----
    // ---- source components and related names ----
    // The design unit the instance was made from: the one set for the name
    // (set_source_component, or the entity and library it was created
    // with), else one with an empty entity and library; never null.
    const HDB_SOURCE_COMPONENT* get_source_component() const;
    static void set_source_component(const HDB_INSTANCE_NAME* name, std::string_view entity, std::string_view library);
    // The name of the unit's port or instance this name stands for: its leaf.
    std::string get_unit_name() const { return std::string(get_leaf_name()); }
    // The instance name the hierarchy database relates to this one (the
    // name of what this instance was derived from); null when none. Set
    // by the test kit and the design files' owners; it lives until the
    // world is reset. A null related name clears the entry.
    const HDB_INSTANCE_NAME* get_related_instance_name() const;
    static void set_related_instance_name(const HDB_INSTANCE_NAME* name, const HDB_INSTANCE_NAME* related);
    // ---- end source components and related names ----

    HDB_INSTANCE_NAME(const char* leaf, std::uint32_t length, const HDB_INSTANCE_NAME* parent, int id = 0)
        : m_leaf(leaf), m_length(length), m_parent(parent), m_id(id) {}

    // The name's integer id: 1, 2, ... in interning order within the world,
    // so equal names have equal ids.
    int get_id() const { return m_id; }

private:
    const char* m_leaf;
    std::uint32_t m_length;
    mutable HDB_INSTANCE_NAME_FLAG m_flags;
    const HDB_INSTANCE_NAME* m_parent;
    int m_id;
};

// ---- source components and related names ----
// A design unit: its entity and its library.
class HDB_SOURCE_COMPONENT {
public:
    HDB_SOURCE_COMPONENT(std::string entity, std::string library)
        : m_entity(std::move(entity)), m_library(std::move(library)) {}
    const std::string& get_entity_name() const { return m_entity; }
    const std::string& get_library_name() const { return m_library; }

private:
    std::string m_entity;
    std::string m_library;
};
// ---- end source components and related names ----

// One assignment as the project states it: variable, value text as written,
// target (and source of a point-to-point assignment), and where it was written.
class HDB_ASSIGNMENT {
public:
    HDB_ASSIGNMENT(int variable, std::string value, const HDB_INSTANCE_NAME* to, const HDB_INSTANCE_NAME* from,
                   std::string file, int line);

    int get_variable() const { return m_variable; }
    // The value as written.
    const std::string& get_unmodified_value() const { return m_value; }
    // A value that does not fit the variable's type is the internal error
    // "acf_check_value(<variable>, <value>)".
    void set_value(const std::string& value, const HDB_NAMESPACE* name_space = nullptr);
    const HDB_INSTANCE_NAME* get_to() const { return m_to; }
    const HDB_INSTANCE_NAME* get_from() const { return m_from; }
    const std::string& get_file() const { return m_file; }
    int get_line() const { return m_line; }
    // Flags 0..31.
    void set_flag(int flag, const HDB_NAMESPACE* name_space = nullptr);
    bool test_flag(int flag) const;

private:
    int m_variable;
    std::string m_value;
    const HDB_INSTANCE_NAME* m_to;
    const HDB_INSTANCE_NAME* m_from;
    std::string m_file;
    int m_line;
    std::uint32_t m_flags = 0;
};

// Processing flags of HDB_OPTION::get_option.
enum : unsigned {
    // Also look at the ancestors and the global section.
    HDB_OPTION_INHERIT = 4,
};

// An assignment held by a section, read as a typed value. Reading a value of
// another type than the variable's is an internal error; a variable without
// a catalogue entry is parsed as the type asked for.
class HDB_OPTION {
public:
    HDB_OPTION(const HDB_SECTION* section, HDB_ASSIGNMENT assignment, std::uint64_t order)
        : m_section(section), m_assignment(std::move(assignment)), m_order(order) {}

    int get_variable() const { return m_assignment.get_variable(); }
    int get_value_type() const { return acf_get_value_type(get_variable()); }
    const HDB_SECTION* get_section() const { return m_section; }
    HDB_ASSIGNMENT* get_assignment() const { return &m_assignment; }
    // Position among all options of the namespace, in assignment order.
    std::uint64_t get_order() const { return m_order; }

    bool get_bool_value() const;
    int get_int_value() const;
    const std::string& get_string_value() const { return m_assignment.get_unmodified_value(); }
    ACF_ENUM_VALUE_ENUM get_enum_value() const;
    BIG_TIME get_time_value() const;

    // The option of the variable for the scope; null when absent. With
    // HDB_OPTION_INHERIT the ancestors and the global section follow.
    static const HDB_OPTION* get_option(const HDB_INSTANCE_NAME* scope, int variable, unsigned flags);
    static const HDB_OPTION* get_option(const HDB_SECTION* scope, int variable, unsigned flags);
    static const HDB_OPTION* get_option(const HDB_NAMESPACE* scope, int variable, unsigned flags);
    // A boolean project assignment (the global section); nothing when absent.
    static std::optional<bool> get_bool_value(const HDB_NAMESPACE* name_space, int variable);

private:
    const HDB_SECTION* m_section;
    mutable HDB_ASSIGNMENT m_assignment;
    std::uint64_t m_order;
};

// The location assignment of an instance (set_location_assignment).
class HDB_LOCATION_OPTION {
public:
    static const HDB_OPTION* get_option(const HDB_INSTANCE_NAME* instance, bool inherit);
};

// Section types.
enum HDB_SECTION_TYPE : int {
    HDB_SECTION_DEFAULT = 12,  // the global section of a revision (empty name)
    // The compiler's sub-section of the global section (empty name): it
    // holds nothing of its own, so inherited lookups in it reach the
    // global assignments.
    HDB_SECTION_COMPILER = 20,
    HDB_SECTION_INSTANCE = 65534,
    HDB_SECTION_REVISION = 65535,
};

// A named section of assignments; sections nest.
class HDB_SECTION {
public:
    HDB_SECTION(HDB_NAMESPACE* name_space, HDB_SECTION* parent, int type, std::string name,
                const HDB_INSTANCE_NAME* instance);
    ~HDB_SECTION();
    HDB_SECTION(const HDB_SECTION&) = delete;
    HDB_SECTION& operator=(const HDB_SECTION&) = delete;

    int get_type() const { return m_type; }
    const std::string& get_name() const { return m_name; }
    // The instance of an instance section, else null.
    const HDB_INSTANCE_NAME* get_instance_name() const { return m_instance; }
    HDB_SECTION* get_parent() const { return m_parent; }
    HDB_NAMESPACE* get_namespace() const { return m_namespace; }

    // A direct sub-section; null when there is none.
    HDB_SECTION* find_section(int type, const std::string& name) const;
    // The sub-section, made when missing.
    HDB_SECTION* get_or_create_section(int type, const std::string& name);

    // This section's option of the variable (not point-to-point); null when absent.
    const HDB_OPTION* find_option(int variable) const;
    // Adds the assignment; a later one of the same variable and source
    // replaces the earlier one, keeping its place.
    HDB_OPTION* set_option(HDB_ASSIGNMENT assignment);
    // In assignment order.
    std::vector<const HDB_OPTION*> options() const;

private:
    HDB_NAMESPACE* m_namespace;
    HDB_SECTION* m_parent;
    int m_type;
    std::string m_name;
    const HDB_INSTANCE_NAME* m_instance;
    std::vector<std::unique_ptr<HDB_OPTION>> m_options;
    std::vector<std::unique_ptr<HDB_SECTION>> m_sections;
};

// The assignments of one revision: the revision section holding the global
// section, and one section per instance that has assignments.
class HDB_NAMESPACE {
public:
    explicit HDB_NAMESPACE(const std::string& revision);
    ~HDB_NAMESPACE();
    HDB_NAMESPACE(const HDB_NAMESPACE&) = delete;
    HDB_NAMESPACE& operator=(const HDB_NAMESPACE&) = delete;

    HDB_SECTION* get_revision_section() const { return m_revision.get(); }
    HDB_SECTION* get_global_section() const { return m_global; }
    // A sub-section of the revision section.
    HDB_SECTION* find_section(int type, const std::string& name) const;
    HDB_SECTION* find_instance_section(const HDB_INSTANCE_NAME* instance) const;
    HDB_SECTION* get_or_create_instance_section(const HDB_INSTANCE_NAME* instance);
    // Location assignments, in assignment order.
    std::vector<const HDB_OPTION*> location_assignments() const;
    // The instance assignments of a variable, in the order they were read.
    std::vector<const HDB_OPTION*> instance_assignments(int variable) const;
    // Bumped by every assignment set through a section (new or replaced), so
    // readers can keep what they derived from the assignments until it moves.
    std::uint64_t get_change_count() const { return m_changes; }

    // Expands wildcard targets of assignments; targets are exact paths here,
    // so it only records the call.
    void post_process_wildcard(bool flag);

    // The namespace of the open project; null when none is open.
    static HDB_NAMESPACE* get_current();

    // Root of the tree of instance names: every interned name is below it.
    const HDB_INSTANCE_NAME* get_root() const { return &m_root; }
    // ---- namespace tree of the ECO design ----
    // The interned name of the path "a|b|c"; null when a level is not
    // interned (nothing is interned).
    const HDB_INSTANCE_NAME* get_instance_name(std::string_view path) const;
    // The child leaf of parent (the root or null: a top-level name),
    // interned. The entity and library texts are the outside library's;
    // names carry none here.
    const HDB_INSTANCE_NAME* create_instance_name(std::string_view leaf, std::string_view entity,
                                                  std::string_view library, const HDB_INSTANCE_NAME* parent);
    // ---- end namespace tree of the ECO design ----
    // ---- source components and related names ----
    // The instance the namespace is rooted at: the root of its name tree,
    // whose source component is the top-level unit (entity: the revision's
    // name, library "work").
    const HDB_INSTANCE_NAME* get_rooted_at() const { return &m_root; }
    // ---- end source components and related names ----

private:
    friend class HDB_SECTION;
    HDB_INSTANCE_NAME m_root{"", 0, nullptr, 0};
    std::uint64_t m_next_order = 0;
    std::uint64_t m_changes = 0;
    std::unique_ptr<HDB_SECTION> m_revision;
    HDB_SECTION* m_global;
    std::unordered_map<const HDB_INSTANCE_NAME*, std::unique_ptr<HDB_SECTION>> m_instances;
    std::vector<const HDB_INSTANCE_NAME*> m_instance_order;
};

// Value types of HDB_DERIVED_OPTION by kind (the catalogue's value type).
template <int KIND>
struct HDB_OPTION_VALUE;
template <>
struct HDB_OPTION_VALUE<ACF_VALUE_BOOL> {
    using TYPE = bool;
    static TYPE get(const HDB_OPTION& o) { return o.get_bool_value(); }
};
template <>
struct HDB_OPTION_VALUE<ACF_VALUE_STRING> {
    using TYPE = std::string;
    static TYPE get(const HDB_OPTION& o) { return o.get_string_value(); }
};
template <>
struct HDB_OPTION_VALUE<ACF_VALUE_INT> {
    using TYPE = int;
    static TYPE get(const HDB_OPTION& o) { return o.get_int_value(); }
};
template <>
struct HDB_OPTION_VALUE<ACF_VALUE_ENUM> {
    using TYPE = ACF_ENUM_VALUE_ENUM;
    static TYPE get(const HDB_OPTION& o) { return o.get_enum_value(); }
};
template <>
struct HDB_OPTION_VALUE<ACF_VALUE_TIME> {
    using TYPE = BIG_TIME;
    static TYPE get(const HDB_OPTION& o) { return o.get_time_value(); }
};

// Asking for a variable whose catalogue type is another kind is the internal
// error "HDB_DERIVED_OPTION<kind>: <name> is of type <type>".
void hdb_check_option_kind(int kind, int variable);

// A typed option found by a single-option lookup. KIND is the value type
// (1 bool, 2 string, 4 int, 6 enumeration); LIST is 0 (single values).
template <int KIND, int LIST = 0>
class HDB_DERIVED_OPTION {
public:
    using VALUE = typename HDB_OPTION_VALUE<KIND>::TYPE;

    // The scope's option of the variable; with inherit, then the ancestors'
    // and the global one. Nothing when absent.
    static std::optional<HDB_DERIVED_OPTION> get_single_option(const HDB_INSTANCE_NAME* scope, int variable,
                                                               bool inherit) {
        return make(variable, HDB_OPTION::get_option(scope, variable, inherit ? HDB_OPTION_INHERIT : 0u));
    }
    static std::optional<HDB_DERIVED_OPTION> get_single_option(const HDB_SECTION* scope, int variable, bool inherit) {
        return make(variable, HDB_OPTION::get_option(scope, variable, inherit ? HDB_OPTION_INHERIT : 0u));
    }
    static std::optional<HDB_DERIVED_OPTION> get_single_option(const HDB_NAMESPACE* scope, int variable,
                                                               bool inherit) {
        return make(variable, HDB_OPTION::get_option(scope, variable, inherit ? HDB_OPTION_INHERIT : 0u));
    }

    VALUE get_value() const { return HDB_OPTION_VALUE<KIND>::get(*m_option); }
    const HDB_OPTION* get_option() const { return m_option; }
    HDB_ASSIGNMENT* get_assignment() const { return m_option->get_assignment(); }

private:
    static_assert(LIST == 0, "only single-valued options are modelled");
    explicit HDB_DERIVED_OPTION(const HDB_OPTION* option) : m_option(option) {}
    static std::optional<HDB_DERIVED_OPTION> make(int variable, const HDB_OPTION* option) {
        hdb_check_option_kind(KIND, variable);
        if (option == nullptr) return std::nullopt;
        return HDB_DERIVED_OPTION(option);
    }

    const HDB_OPTION* m_option;
};

// ---- IP instances ----
// What the hierarchy database knows of the IP an instance belongs to.
struct HDB_BASIC_IP_INFO {
    bool valid = false;
    std::uint32_t ip_instance_id = 0;  // the IP instance, meaningful when valid
};

// IP membership of instance names, set by the design files' `ip` member of
// atoms and by the test kit; it lives until the world is reset.
class HDB_IP {
public:
    // The IP of the instance; not valid for a null name or one without IP.
    // The flag is the outside library's search option; a name is exact here.
    static HDB_BASIC_IP_INFO get_basic_ip_info(const HDB_INSTANCE_NAME* name, bool flag);
    static void set_basic_ip_info(const HDB_INSTANCE_NAME* name, const HDB_BASIC_IP_INFO& info);
    // Whether the instance has an entry (a written `ip` member), valid or not.
    static bool has_basic_ip_info(const HDB_INSTANCE_NAME* name);
    static void clear_basic_ip_info(const HDB_INSTANCE_NAME* name);
};
// ---- end IP instances ----
