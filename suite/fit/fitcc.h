#pragma once
// Fitter common library: the fitter environment of one fitter run, its
// design (atoms by id, location constraints, cookie, dumps), its device, the
// ECO state and the atom-modification checker.
//
// A FITCC_ENV binds to the current design when it is made: the open
// project's design (KHD_ROOT::get(), design ""), else the design given with
// suite::fitcc_bind_design. It makes the design's part the current device
// when another (or none) is current.
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "h/ktl_bbox_sys.h"
#include "suite/dev/dev_vocabulary.h"
#include "suite/fit/fit_checks.h"
#include "suite/timing/tdc.h"
#include "suite/sym/ksym.h"

class AMM_ATOM_MOD_UTILITY;
class CMP_FACADE;
class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CDB_CHIP_DB_ENTRY;
class DEV_DEVICE;
class FITCC_DESIGN;
class FITCC_DEVICE;
class DEV_PAD;
class CDB_RE_ROUTING_INCREMENTAL_DB;
class FITCC_ENV;
class FITCC_INCREMENTAL_UTILITY;
class FITCC_PINWATCH;  // post-fit bookkeeping (suite/fit/fitcc_post_fit.h)
class FITCC_RDB_TABLE;
struct DEV_LOCATION_PARSE;

// ---- retiming ----
// The fitter environment's side of retiming on a part with interconnect
// registers (FITCC_ENV::get_rtm_env); users build their own retiming
// library environment after asking for it.
class FITCC_RTM_ENV {
public:
    explicit FITCC_RTM_ENV(FITCC_ENV* env) : m_env(env) {}
    FITCC_ENV* get_env() const { return m_env; }

private:
    FITCC_ENV* m_env;
};
// ---- end retiming ----
// Utilities installed in the environment by the host.
class FITCC_REGISTER_PACKING_HINTS_FOR_VPR;
class FSAC_ATOM_DUP_UTILITY;
class FSAC_LUT_RAM_CONVERSION_UTIL;
class HDB_INSTANCE_NAME;
class MSG_POST;
// Delay calculator (suite/fit/fitcc_tdc.h, suite/timing/tdc.h, tdb.h).
class CDB_RE_ROUTING;
class FITCC_TDC_UTILITY;
struct TDB_TIMING_MODEL;

// Device factory of the fitter operation library, handed to the environment.
using FITCC_DEVICE_FACTORY_FN = FITCC_DEVICE* (*)(FITCC_ENV*);

// Sources of locked location constraints.
enum FMAIN_CONSTRAINT_SOURCE : int {
    FMAIN_SOURCE_PREVIOUS_FIT = 7,  // locked by an earlier fit
    FMAIN_SOURCE_PERIPHERY_FLOORPLAN = 8,
    FMAIN_SOURCE_USER_LOCATION = 9,  // a location assignment
    FMAIN_SOURCE_USER_REGION = 14,
    // ---- DSP constraint selectors ----
    // Selectors, not sources (no constraint carries them): "has a user or
    // floorplan constraint" (8, 9 or 14) and "its box" (the location
    // assignment 9 when it has one, else the region 14, else 8).
    FMAIN_SOURCE_SELECT_ANY_USER = 0x7FFFFFFE,
    FMAIN_SOURCE_SELECT_USER_BOX = 0x7FFFFFFF,
    // ---- end DSP constraint selectors ----
};

// One locked constraint: exact (x, y, sub) or a box (x, y)-(x2, y2).
struct FMAIN_LOCKED_CONSTRAINT {
    int source = FMAIN_SOURCE_USER_LOCATION;
    bool exact = true;
    int x = -1;
    int y = -1;
    int sub = -1;  // exact only
    int x2 = -1;   // box only
    int y2 = -1;
    // Set by chain propagation on a member of a constrained chain.
    bool propagated = false;

    bool is_exact() const { return exact; }
    // ---- Register packing -------------------------------------------------
    // An exact (x, y, sub) location, not a box.
    bool is_specified_exactly() const { return exact; }
    // "X<x>Y<y>N<sub>", "X<x>Y<y>X<x2>Y<y2>" or, for a box of one tile,
    // "X<x>Y<y>".
    std::string to_string() const;
    bool operator==(const FMAIN_LOCKED_CONSTRAINT& o) const = default;
    // ---- boxes ----
    // The constraint as boxes: one (an exact location is a box of one
    // tile), none when it names no location.
    int get_box_count() const { return x < 0 || y < 0 ? 0 : 1; }
    int get_xmin() const { return x; }
    int get_ymin() const { return y; }
    int get_xmax() const { return exact ? x : x2; }
    int get_ymax() const { return exact ? y : y2; }
    // The number of (x, y) locations the box covers; 0 without a box.
    long long get_area() const {
        if (get_box_count() == 0 || get_xmax() < x || get_ymax() < y) return 0;
        return static_cast<long long>(get_xmax() - x + 1) * static_cast<long long>(get_ymax() - y + 1);
    }
    // ---- end boxes ----
};

// The location constraint of one atom: its locked constraints, one per source.
class FMAIN_LOCATION_CONSTRAINT {
public:
    bool has_locked_constraint() const { return !m_locked.empty(); }
    bool has_locked_constraint(int source) const { return get_locked_constraint(source) != nullptr; }
    // Null when the atom has none of that source.
    const FMAIN_LOCKED_CONSTRAINT* get_locked_constraint(int source) const;
    // The first locked constraint (lowest source); null when none.
    const FMAIN_LOCKED_CONSTRAINT* get_locked_constraint() const;
    // Replaces the one of the same source.
    void set_locked_constraint(const FMAIN_LOCKED_CONSTRAINT& constraint);
    bool remove_locked_constraint(int source);
    // By ascending source.
    const std::vector<FMAIN_LOCKED_CONSTRAINT>& locked_constraints() const { return m_locked; }
    // The named region (suite/legal/lregion.h) the atom belongs to, -1 when
    // none; set when the design loads its constraints.
    bool has_plotwall() const { return m_plotwall_id >= 0; }
    int get_plotwall_id() const { return m_plotwall_id; }
    void set_plotwall_id(int id) { m_plotwall_id = id; }
    // ---- Register packing -------------------------------------------------
    // Whether there is a locked constraint of the source.
    bool has_constraint(FMAIN_CONSTRAINT_SOURCE source) const { return has_locked_constraint(source); }

private:
    std::vector<FMAIN_LOCKED_CONSTRAINT> m_locked;
    int m_plotwall_id = -1;
};

// ---- named regions ----
// A view of a named region of suite/legal/lregion.h: its name, boxes (grid
// coordinates) and the two floating properties.
class FMAIN_XACTO_REGION {
public:
    FMAIN_XACTO_REGION(std::string name, std::vector<KTL::BBOX<2, int>> boxes, bool floating, bool auto_size)
        : m_name(std::move(name)), m_boxes(std::move(boxes)), m_floating(floating), m_auto_size(auto_size) {}
    const std::string& get_name() const { return m_name; }
    const std::vector<KTL::BBOX<2, int>>& get_bbox_list() const { return m_boxes; }
    bool is_floating() const { return m_floating; }
    bool is_auto_size() const { return m_auto_size; }

private:
    std::string m_name;
    std::vector<KTL::BBOX<2, int>> m_boxes;
    bool m_floating;
    bool m_auto_size;
};

class FMAIN_XACTO_REGION_LIST {
public:
    explicit FMAIN_XACTO_REGION_LIST(std::vector<FMAIN_XACTO_REGION> regions) : m_regions(std::move(regions)) {}
    int get_num_xacto_regions() const { return static_cast<int>(m_regions.size()); }
    // Null for an id out of range.
    const FMAIN_XACTO_REGION* get_xr(int id) const {
        return id >= 0 && id < get_num_xacto_regions() ? &m_regions[static_cast<std::size_t>(id)] : nullptr;
    }

private:
    std::vector<FMAIN_XACTO_REGION> m_regions;
};
// ---- end named regions ----

// The design of a fitter run: the netlist of the environment with its atoms
// by id, the location constraints, the cookie and the dumps.
class FITCC_DESIGN {
public:
    explicit FITCC_DESIGN(FITCC_ENV* env);
    virtual ~FITCC_DESIGN();
    FITCC_DESIGN(const FITCC_DESIGN&) = delete;
    FITCC_DESIGN& operator=(const FITCC_DESIGN&) = delete;

    CDB_ATOM_NETLIST* get_atom_netlist() const;
    // Linked atom by id anywhere in the hierarchy: an id lookup per netlist
    // of the hierarchy, whose list is kept while the netlists' cookies hold;
    // null when none.
    CDB_ATOM_NODE* get_atom(std::uint32_t atom_id) const;
    // ---- Atoms by id -------------------------------------------------------
    // The largest atom id of the hierarchy (ids of deleted atoms included
    // while they are not reused); 0 for an empty netlist. The flag is not
    // modelled.
    std::uint32_t get_max_atom_id(bool flag = false) const;
    // The same as get_atom.
    CDB_ATOM_NODE* get_cdb_atom_node(std::uint32_t atom_id) const { return get_atom(atom_id); }
    // The sum of the cookies of the netlists of the hierarchy: it changes
    // with every change of any of them.
    std::uint64_t get_cookie() const;

    // ---- Location constraints -------------------------------------------
    // Drops every location constraint. Journal and script
    // "FITCC_DESIGN::clear_existing_location_constraints", default true.
    bool clear_existing_location_constraints();
    // Loads the user location constraints (source 9) from the project's
    // location assignments: a site gives an exact constraint, a block or
    // X<x>Y<y> a one-tile box, a box a box. An assignment whose target is
    // no atom or whose location the device does not have is skipped with a
    // SUITE debug line. Journal "FITCC_DESIGN::load_atom_information_which_requires_basic_information_load()
    // -> <n>" with the number loaded; result: script of that operation, default true.
    bool load_atom_information_which_requires_basic_information_load();
    // Null when the atom has no constraint.
    FMAIN_LOCATION_CONSTRAINT* get_atom_location_constraint(std::uint32_t atom_id);
    const FMAIN_LOCATION_CONSTRAINT* get_atom_location_constraint(std::uint32_t atom_id) const;
    FMAIN_LOCATION_CONSTRAINT* get_or_create_atom_location_constraint(std::uint32_t atom_id);
    void remove_atom_location_constraint(std::uint32_t atom_id);
    // Drops the atom's location constraints (the ECO engine's clear_loc).
    // Journal "FITCC_DESIGN::clear_atom_constraints(<atom>)". Like every
    // constraint change, recorded by an open change journal.
    void clear_atom_constraints(const CDB_ATOM_NODE* atom);

    // ---- Register packing -------------------------------------------------
    // The constraint that holds before the fit, or with post_fit the one a
    // finished fit left; the stand-in keeps one set, so both answer the
    // atom's constraint. Null when the atom has none.
    const FMAIN_LOCATION_CONSTRAINT* get_pre_or_post_fit_location_constraint(std::uint32_t atom_id,
                                                                            bool post_fit = false) const {
        (void)post_fit;
        return get_atom_location_constraint(atom_id);
    }
    // Atom ids with a constraint, ascending.
    std::vector<std::uint32_t> get_constrained_atom_ids() const;
    // Drops the constraints of the previous-fit source (7). Journal
    // "FITCC_DESIGN::destroy_all_softlocked_constraints(<b>)".
    void destroy_all_softlocked_constraints(bool keep_periphery);
    // Recording: journal "FITCC_DESIGN::write_user_location_constraints_to_db()".
    void write_user_location_constraints_to_db();

    // ---- Dumps (deterministic text) -------------------------------------
    // One line per constrained atom in id order: "<path> <constraint> source <n>".
    // False when the file cannot be written. Journal with the file name.
    bool dump_user_location_constraints(const std::string& file) const;
    // The ".atm" text of the netlist (suite::fitcc_atm_text). False when the
    // file cannot be written. Journal with the file name.
    bool dump_current_atom_netlist_to_atm_file(const std::string& file) const;

    // ---- post-fit checks (suite/fit/fit_checks.cpp) ----
    // One line per atom in hierarchical order: "<path> <location>", the
    // location being the site's or routing element's name or "UNPLACED".
    // False when the file cannot be written. Journal with the file name.
    bool dump_locations_annotated_on_atoms(const std::string& file) const;
    // The report of ignored assignments (a recording).
    FITCC_IGNORED_ASSIGNMENTS_REPORT* get_ignored_assignments_report() { return &m_ignored_assignments_report; }
    // ---- end of post-fit checks ----

    // ---- retiming ----
    // Gives the target every locked location constraint of the source
    // (replacing the target's of the same source); true when the source
    // had any. The two switches are journalled only. Journal
    // "FITCC_DESIGN::copy_atom_location_constraints(<src>, <dst>, <b>, <b>) -> <true|false>".
    bool copy_atom_location_constraints(const CDB_ATOM_NODE* source, CDB_ATOM_NODE* target, bool a, bool b);
    // ---- end retiming ----

    // ---- Netlist changes ---------------------------------------------------
    // A new name beside base: "<base path>~<suffix>", with "~<n>" (n = 1, 2,
    // ...) appended while unique is set and the name is taken by an atom or
    // output terminal of the design or by an earlier name this call made.
    const HDB_INSTANCE_NAME* create_unique_synthesized_name(const HDB_INSTANCE_NAME* base, const std::string& suffix,
                                                            bool unique);
    // Makes a new atom (already in its netlist) known to the design. Journal
    // "FITCC_DESIGN::insert_atom(<path>, <b>, <b>)". Under an open change
    // journal the design forgets the atom again when the change is undone.
    void insert_atom(CDB_ATOM_NODE* atom, bool a, bool b);
    // Whether insert_atom made the atom known (and no undo took it back).
    bool knows_inserted_atom(const CDB_ATOM_NODE* atom) const;
    // ---- rapid recompile ----
    // The design forgets an atom, by id, that another library has already
    // taken out of the netlist (its location constraint goes). Journal
    // "FITCC_DESIGN::cleanup_atom_before_deletion(<id>)".
    void cleanup_atom_before_deletion(std::uint32_t atom_id);
    // ---- end rapid recompile ----
    // ---- resynthesis (suite/fit/fitcc_resyn.cpp) ----
    // The design forgets an atom that is about to leave the netlist (its
    // location constraint goes); the atom itself is not freed and stays in
    // its netlist for the atom-modification utility to remove. Journal
    // "FITCC_DESIGN::delete_atom_no_free(<path>, <b>, <b>)".
    void delete_atom_no_free(CDB_ATOM_NODE* atom, bool a, bool b);
    // ---- end resynthesis ----
    // Connects the input terminal to the source (taking it from its former
    // source). Journal "FITCC_DESIGN::insert_fanout(<src>, <dst>)".
    void insert_fanout(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* sink);
    // Disconnects the input terminal when the output terminal is its source;
    // whether it was. Journal
    // "FITCC_DESIGN::break_connection_between_iterm_and_oterm(<src>, <dst>)".
    bool break_connection_between_iterm_and_oterm(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* sink);

    // ---- post-fit bookkeeping (suite/fit/fitcc_post_fit.cpp) ----
    // Reloads the basic atom information after atoms were converted: the id
    // lookup is rebuilt on its next use. Journal
    // "FITCC_DESIGN::load_basic_atom_information()".
    void load_basic_atom_information();
    // Recording: journal "FITCC_DESIGN::set_post_fit_atom_bit_info()".
    void set_post_fit_atom_bit_info();
    // ---- end post-fit bookkeeping ----
    // ---- interconnect-register depopulation ----
    // Recording: journal "FITCC_DESIGN::update_atom_info_for_high_fanout_depop()".
    void update_atom_info_for_high_fanout_depop();
    // ---- end interconnect-register depopulation ----
    // ---- early retiming ----
    // Recording: journal "FITCC_DESIGN::reset_new_atom_list()".
    void reset_new_atom_list();
    // Recording: journal "FITCC_DESIGN::update_atom_info_for_early_retime(<n> atoms, <b>)".
    void update_atom_info_for_early_retime(std::vector<CDB_ATOM_NODE*>& atoms, bool flag);
    // ---- end early retiming ----

private:
    static constexpr std::uint32_t ALL_CONSTRAINTS = 0xFFFFFFFFu;
    void constraints_will_change(std::uint32_t atom_id);

    FITCC_ENV* m_env;
    struct CONSTRAINTS;
    std::unique_ptr<CONSTRAINTS> m_constraints;
    FITCC_IGNORED_ASSIGNMENTS_REPORT m_ignored_assignments_report;
    // The hierarchy's netlists (parents first) with their cookies when listed.
    mutable std::vector<std::pair<CDB_ATOM_NETLIST*, std::uint64_t>> m_netlists;
};

// ---- Staged fitter routing (route environment) ----------------------------
// The location parser of a fitter device (FITCC_DEVICE::get_loc_device).
class DLOC_TRANSLATOR {
public:
    explicit DLOC_TRANSLATOR(const FITCC_DEVICE* device) : m_device(device) {}
    // Full locations only: a site name or X<x>Y<y>N<sub> gives kind 1 with
    // the sub-location at the device's third coordinate, a box
    // X<x1>Y<y1>X<x2>Y<y2> kind 2 (FITCC_DEVICE::parse_location); points,
    // block and routing element names are refused (kind 0, false).
    bool parse(const std::string& text, DEV_LOCATION_PARSE* parse) const;

private:
    const FITCC_DEVICE* m_device;
};
// ---- end staged fitter routing ---------------------------------------------

// The device of a fitter run, made by the device factory: the current
// device's grid and location parser.
class FITCC_DEVICE {
public:
    FITCC_DEVICE(FITCC_ENV* env, DEV_DEVICE* device);
    virtual ~FITCC_DEVICE();
    FITCC_DEVICE(const FITCC_DEVICE&) = delete;
    FITCC_DEVICE& operator=(const FITCC_DEVICE&) = delete;

    DEV_DEVICE* get_dev_device() const { return m_device; }
    int get_width() const;
    int get_height() const;
    bool parse_location(const std::string& text, DEV_LOCATION_PARSE* parse) const;
    // The location entry that tells sites of one block apart, and the
    // device's location parser.
    DEV_LOCATION_ENUM get_third_coordinate_enum() const { return DEV_LOCATION_SUB; }
    // ---- delay chains ----
    // The pad of the site at (x, y, sub); null when the site is no pad's.
    const DEV_PAD* get_pad_from_location(int x, int y, int sub) const;
    // Whether the device has the element (581: a clock delay control).
    bool has_at_least_one_element_of_type(int element) const;
    // ---- end delay chains ----
    DLOC_TRANSLATOR* get_loc_device() { return &m_loc_device; }

    // ---- Site compatibility (the table of suite/legal/lsite.h) -------------
    // The device elements an atom of the WYSIWYG type may sit on, in
    // preference order; empty for a type the vocabulary does not know.
    std::vector<DEV_ELEMENT_ENUM> get_compatible_element_enums(KSYM wysiwyg_type) const;
    // Whether an atom of the type and mode (a register's physical
    // implementation, else 0) may take the site at (x, y, sub).
    bool can_atom_type_and_mode_be_placed_at_location(KSYM wysiwyg_type, DEV_PHYS_IMPL_ENUM mode, int x, int y,
                                                      int sub) const;
    // The element of the block anchored at (x, y) (a block several tiles
    // high answers at its lowest tile only); DEV_ELEMENT_INVALID elsewhere.
    // The sub-location is not looked at.
    DEV_ELEMENT_ENUM get_physical_location_type(int x, int y, int sub) const;

private:
    FITCC_ENV* m_env;
    DEV_DEVICE* m_device;
    DLOC_TRANSLATOR m_loc_device{this};
};

// Engineering-change state of the compile (suite::fitcc_state()). Each query
// is journalled.
class FITCC_ECO {
public:
    bool is_eco_compile() const;
    bool eco_skip_vpr() const;
};

// Atom-modification checker of the run.
class FITCC_ATOM_MOD_DRC {
public:
    explicit FITCC_ATOM_MOD_DRC(FITCC_ENV* env = nullptr) : m_env(env) {}
    // ---- atom-modification rules (suite/fit/fitcc_atom_mod_rules.cpp) ----
    // Operations the rules know: 39 take the atom out of the netlist (a
    // logic cell, or a MAC absorbed by a merge), 41 duplicate a register,
    // 42 resynthesise through an output terminal, 24 set a pad's delay chains
    // (refused only on a netlist that may not change).
    // Whether the operation may change the atom: true when no reason bit
    // (0..38, texts from fitcc_atom_mod_reason_text) is set. Reasons come
    // from the design (suite/fit/README.md lists them) and from the
    // scripted refusals of the atom (suite::atom_mod_rules_config). The bits
    // go into `reasons` and one info message per bit into `messages` (the
    // caller deletes them), when given. The tag and the flag are journalled
    // only: "FITCC_ATOM_MOD_DRC::atom_mod_allowed_for_operation(<atom>, <op>,
    // <tag|null>, <b>) -> <hex bits>".
    bool atom_mod_allowed_for_operation(std::uint32_t atom_id, int operation, const char* tag = nullptr,
                                        std::bitset<64>* reasons = nullptr, std::vector<MSG_POST*>* messages = nullptr,
                                        bool flag = false);
    // The same for the atom of an output terminal, with the terminal's own
    // scripted refusals added (journalled with the terminal label).
    bool atom_mod_allowed_for_operation(const CDB_ATOM_OTERM* oterm, int operation, const char* tag = nullptr,
                                        std::bitset<64>* reasons = nullptr, std::vector<MSG_POST*>* messages = nullptr,
                                        bool flag = false);
    // Whether the atoms may become one atom (DSP block merging). Scriptable:
    // script "FITCC_ATOM_MOD_DRC::atoms_are_compatible_for_merge", default
    // true. Journal "FITCC_ATOM_MOD_DRC::atoms_are_compatible_for_merge(<atom
    // paths, ';'-joined>) -> <b>". The messages list is not filled.
    bool atoms_are_compatible_for_merge(const std::vector<CDB_ATOM_NODE*>* atoms, std::vector<MSG_POST*>* messages);
    // ---- end atom-modification rules ----
    // Recording: journal "FITCC_ATOM_MOD_DRC::write_cached_atom_mod_info(<name>|null)".
    void write_cached_atom_mod_info(const char* name);
    // Recording: journal "FITCC_ATOM_MOD_DRC::refresh_if_necessary(<b>)".
    void refresh_if_necessary(bool flag);
    // ---- post-fit checks (suite/fit/fit_checks.cpp) ----
    // Recording: journal "FITCC_ATOM_MOD_DRC::refresh_if_necessary(<tdc|null>)".
    void refresh_if_necessary(FITCC_TDC_UTILITY* tdc);
    // Recording: journal "FITCC_ATOM_MOD_DRC::build_dont_touch_verification_sets()".
    void build_dont_touch_verification_sets();
    // ---- end of post-fit checks ----
    // ---- post-fit bookkeeping (suite/fit/fitcc_post_fit.cpp) ----
    // Recording: journal "FITCC_ATOM_MOD_DRC::verify_dont_touch()".
    void verify_dont_touch();
    // ---- end post-fit bookkeeping ----

private:
    // ---- atom-modification rules ----
    bool decide(const CDB_ATOM_NODE* atom, const std::string& label, std::uint64_t scripted, int operation,
                const char* tag, std::bitset<64>* reasons, std::vector<MSG_POST*>* messages, bool flag);
    // ---- end atom-modification rules ----
    FITCC_ENV* m_env;
};

// ---- editors over an environment ----
// Told while an environment is destroyed, before its parts go (an editor
// over it stops recording). The id removes the listener again.
int fitcc_add_env_death_listener(std::function<void(FITCC_ENV*)> listener);
void fitcc_remove_env_death_listener(int id);
// ---- end editors over an environment ----

class FITCC_ENV {
public:
    // Sets FITCC_ENV::s_env; the destructor clears it. Journalled; kept in
    // the ledger as FITCC_ENV.
    FITCC_ENV(CMP_FACADE* cmp, int mode, FITCC_DEVICE_FACTORY_FN device_factory);
    virtual ~FITCC_ENV();
    FITCC_ENV(const FITCC_ENV&) = delete;
    FITCC_ENV& operator=(const FITCC_ENV&) = delete;

    // The environment of the current fitter run, or null.
    static FITCC_ENV* get_env() { return s_env; }
    static FITCC_ENV* s_env;
    // Unique over the process's environments (1, 2, ...; never reused), so an
    // object made for one environment can tell a later one at the same address.
    std::uint64_t get_serial() const { return m_serial; }

    // The device factory that environments use (also given to the
    // constructor, which sets it when not null).
    static void set_fitcc_device_factory_fn(FITCC_DEVICE_FACTORY_FN factory);
    static FITCC_DEVICE_FACTORY_FN get_fitcc_device_factory_fn();

    CMP_FACADE* get_cmp() const { return m_cmp; }
    // The top netlist of the design as it is now (switching a partition's
    // active state gives the top another netlist); null when no design is bound.
    CDB_ATOM_NETLIST* get_atom_netlist() const;
    // Null when no design is bound.
    FITCC_DESIGN* get_design() const { return m_design.get(); }
    // Made on first use by the device factory; null without factory or device.
    FITCC_DEVICE* get_device();
    // The current design's chip database entry (null without a design).
    CDB_CHIP_DB_ENTRY* get_chip_db_entry() const;
    // Family codes of the design's part; 0 when no design is bound.
    unsigned get_base_family_code() const { return m_base_family; }
    unsigned get_internal_family_code() const { return m_internal_family; }
    const std::string& get_part_name() const { return m_part; }
    FITCC_ECO* get_eco() { return &m_eco; }
    FITCC_ATOM_MOD_DRC* get_atom_mod_drc() { return &m_drc; }
    // The design's named regions (suite/legal/lregion.h) as read now; null
    // when it has none. Valid until the next call.
    const FMAIN_XACTO_REGION_LIST* get_xacto_region_list();

    // Progress of the fit. Journal "FITCC_ENV::report_fitter_status(<percent>, <stage>)";
    // the listener of suite::fitcc_set_status_listener hears it too.
    void report_fitter_status(int percent, int stage);

    // The netlist changed (no atom named). Journal
    // "FITCC_ENV::indicate_that_atom_netlist_is_modified()".
    void indicate_that_atom_netlist_is_modified();
    // The atom changed. Journal
    // "FITCC_ENV::indicate_that_atom_netlist_is_modified(<atom path or #id>, <b>, <b>)".
    void indicate_that_atom_netlist_is_modified(std::uint32_t atom_id, bool a, bool b);
    // Whether any indication came, and the atom ids named, in call order.
    bool is_atom_netlist_modified() const { return m_modified; }
    const std::vector<std::uint32_t>& get_modified_atom_ids() const { return m_modified_ids; }

    // A new atom-modification utility for the algorithm over the run's
    // netlist, owned by the caller (delete through its virtual destructor).
    // Journal "FITCC_ENV::create_atom_mod_utility_for_algorithm(<algorithm>, <table|null>)".
    AMM_ATOM_MOD_UTILITY* create_atom_mod_utility_for_algorithm(int algorithm, FITCC_RDB_TABLE* table);
    // ---- retiming ----
    // The fitter's retiming environment: present (made on first use) while
    // the part has interconnect registers, else null.
    FITCC_RTM_ENV* get_rtm_env();
    // ---- end retiming ----
    // The environment's own utility over the run's netlist, for changes that
    // belong to no algorithm (algorithm AMM_ALGORITHM_INDEPENDENT, no report
    // table). Made on first use, owned and deleted by the environment.
    AMM_ATOM_MOD_UTILITY* get_algorithm_independent_amu();

    // ---- Port maps ---------------------------------------------------------
    // Fill the device bundle's port-map database from the placement: each
    // connected terminal of a placed atom maps to the block pin that serves
    // its site and port (the tile's pin table); outputs to the site's OUT
    // pin. The prefit and postfit runs refill every atom; run_u2b2 refills
    // the blocks of the tainted atoms (where they are and where they were
    // last mapped). False without a device bundle or netlist. Journal
    // "FITCC_ENV::run_u2b2_prefit()", "FITCC_ENV::run_u2b2(<n tainted>|all|null)",
    // "FITCC_ENV::run_u2b2_postfit()"; the scripts of those names override
    // the result.
    bool run_u2b2_prefit();
    bool run_u2b2(TDC_ATOM_NETLIST_TAINT_MANAGER* taint_manager);
    // run_u2b2 over the taint manager's atoms, then hands them over: the
    // list receives the tainted atoms (every atom when globally tainted) and
    // the atoms whose connection delays they change (the drivers of their
    // inputs), once each by increasing id, and
    // the tainted ids are cleared. Journal
    // "FITCC_ENV::run_u2b2_and_expand_taint_list(<n tainted>|all|null, <n listed>) -> <b>".
    bool run_u2b2_and_expand_taint_list(TDC_ATOM_NETLIST_TAINT_MANAGER* taint_manager,
                                        std::vector<CDB_ATOM_NODE*>* atoms);
    // ---- port maps after edits (suite/fit/fitcc_u2b2_incremental.cpp) ----
    // Refills the blocks of the atoms placed at the locations of the first
    // set (location indices), of the atoms of the second set (ids) and of
    // the sources whose trees the incremental routing database found
    // changed (perform_diff must have run); not incremental, every block.
    // The output sets, when given, receive the atoms refilled. Journal
    // "FITCC_ENV::run_u2b2(<b>, <n>, <n>, <n changed>|null, <set|null>,
    // <set|null>)"; the script "FITCC_ENV::run_u2b2" overrides the result.
    bool run_u2b2(bool incremental, const std::set<std::uint32_t>& locations, const std::set<std::uint32_t>& atoms,
                  const CDB_RE_ROUTING_INCREMENTAL_DB* routing_db, std::set<std::uint32_t>* out_a,
                  std::set<std::uint32_t>* out_b);
    // ---- end port maps after edits ----
    bool run_u2b2_postfit();
    // ---- port maps of a loaded stage ----
    // Refills every port map of the bundle from the loaded locations, as
    // loading a stage does; no port-map run is recorded.
    bool refill_port_maps() { return fill_port_maps(true, nullptr); }
    // Refills the blocks of the atoms the delay calculator's taint manager
    // holds (all of them when it is globally tainted), as run_u2b2 does; no
    // port-map run is recorded. The stand-in placer leaves the port maps of
    // what it moved matching its placement.
    bool refill_port_maps_of_tainted_atoms();
    // Refills the blocks that hold, or held, the atoms (their ports go when
    // they left the netlist), as run_u2b2 does; nothing when the port maps
    // were never filled. No port-map run is recorded: a restore of the change
    // editor brings its derived state back this way.
    bool refill_port_maps_of_atoms(const std::set<std::uint32_t>& atom_ids);
    // ---- end of port maps of a loaded stage ----
    // Journal "FITCC_ENV::enable_u2b2_routing(<b>)".
    void enable_u2b2_routing(bool enable);
    bool is_u2b2_routing_enabled() const { return m_u2b2_routing; }

    // ---- Staged fitter routing ---------------------------------------------
    // Set by the staged fitter's route environment: the run routes with the
    // staged fitter's own router. Journal "FITCC_ENV::set_fitx_routing(<b>)".
    void set_fitx_routing(bool on);
    bool is_fitx_routing() const { return m_fitx_routing; }

    // ---- Delay calculator --------------------------------------------------
    enum FITCC_TDC_UTILITY_REQUEST_TYPE : int { MUST_REFLECT_NETLIST_CHANGES = 0, READ_FROM_DISK = 2 };
    // Timing-driven compilation: setting suite_timing_driven_compile (default off).
    bool tdc_is_on() const;
    // The delay calculator, made when none exists or when the request must
    // reflect netlist changes and the netlist was tainted since; afterwards
    // it reflects the atom netlist exactly (taints cleared) until the next
    // taint. Journal "FITCC_ENV::get_tdc_utility_or_create_if_necessary(<request>,
    // <mode>, <set n>|{<model>,...}, <b>, <b>, <b>, <b>, <forest|null>, <b>, <b>)";
    // a scripted false gives null and changes nothing.
    FITCC_TDC_UTILITY* get_tdc_utility_or_create_if_necessary(FITCC_TDC_UTILITY_REQUEST_TYPE request,
                                                             TDC_ACCESSORIES::INVOKE_MODE mode, int timing_model_set,
                                                             bool a, bool b, bool c, bool d,
                                                             const CDB_RE_ROUTING* forest, bool e, bool f);
    FITCC_TDC_UTILITY* get_tdc_utility_or_create_if_necessary(FITCC_TDC_UTILITY_REQUEST_TYPE request,
                                                             TDC_ACCESSORIES::INVOKE_MODE mode,
                                                             const std::vector<TDB_TIMING_MODEL>& timing_models,
                                                             bool a, bool b, bool c, bool d,
                                                             const CDB_RE_ROUTING* forest, bool e, bool f);
    // Null until made.
    FITCC_TDC_UTILITY* get_tdc_utility_ptr() const { return m_tdc.get(); }
    // Journal "FITCC_ENV::delete_tdc_utility_completely()".
    void delete_tdc_utility_completely();
    // A utility exists and no taint came since it was made.
    bool tdc_utility_reflects_atom_netlist_exactly() const;
    // ---- timing netlist write-out (suite/fit/fitcc_tdc.cpp) ----
    // Writes the timing netlist into the current snapshot's folder
    // (timing.json; a later commit of that snapshot keeps it). With rebuild
    // the delay calculator is made anew from the design first; otherwise
    // it is made only when none reflects the netlist. Journal
    // "FITCC_ENV::write_out_tdb_netlist(<b>)".
    bool write_out_tdb_netlist(bool rebuild);
    // ---- end timing netlist write-out ----
    // ---- incremental timing rebuild (suite/fit/fitcc_taint_rebuild.cpp) ----
    // Rebuilds the timing of the tainted atoms: the interconnect edges out
    // of their outputs and into their inputs, analysed again with the
    // cached constraints; a global taint rebuilds the whole timing
    // netlist. Afterwards a delay calculator that exists reflects the atom
    // netlist exactly. Nothing without a timing netlist in memory. Journal
    // "FITCC_ENV::incremental_taint_rebuild() -> <n atoms>|all|none".
    void incremental_taint_rebuild();
    // ---- end incremental timing rebuild ----
    // The environment's taint manager (always present).
    TDC_ATOM_NETLIST_TAINT_MANAGER* tdc_get_atom_netlist_taint_manager() { return &m_taints; }

    // Recording: journal and script
    // "FITCC_ENV::clear_and_reload_plotwall_constraints", default true.
    bool clear_and_reload_plotwall_constraints();

    // ---- Netlist reuse (suite/fit/fitcc_incremental.h) ----------------------
    // The process's netlist-reuse utility; null when a test removed it.
    FITCC_INCREMENTAL_UTILITY* get_netlist_reuse_utility() const;

    // ---- post-fit bookkeeping (suite/fit/fitcc_post_fit.cpp) ----
    // The pin-routing debug feature; null unless a test switched it on
    // (suite::fitcc_post_fit_state()).
    FITCC_PINWATCH* get_pinwatch() const;
    // ---- end post-fit bookkeeping ----

    // ---- Installation points of the host's utilities -----------------------
    // The environment keeps what it is given and never deletes or uses it
    // (the host deletes them at the end of the run). Setters are journalled
    // as "FITCC_ENV::<setter>(<TYPE>|null)".
    void set_atom_dup_util(FSAC_ATOM_DUP_UTILITY* util);
    FSAC_ATOM_DUP_UTILITY* get_atom_dup_util() const { return m_atom_dup_util; }
    void set_lut_ram_conversion_util(FSAC_LUT_RAM_CONVERSION_UTIL* util);
    FSAC_LUT_RAM_CONVERSION_UTIL* get_lut_ram_conversion_util() const { return m_lut_ram_conversion_util; }
    // The placer's register-packing hints, one set per process (a world
    // value): installed by the host, freed (deleted) by
    // free_register_packing_hints_for_vpr. Journalled.
    static void set_register_packing_hints_for_vpr(FITCC_REGISTER_PACKING_HINTS_FOR_VPR* hints);
    static FITCC_REGISTER_PACKING_HINTS_FOR_VPR* get_register_packing_hints_for_vpr();
    static bool has_register_packing_hints_for_vpr() { return get_register_packing_hints_for_vpr() != nullptr; }
    static void free_register_packing_hints_for_vpr();

private:
    FSAC_ATOM_DUP_UTILITY* m_atom_dup_util = nullptr;
    FSAC_LUT_RAM_CONVERSION_UTIL* m_lut_ram_conversion_util = nullptr;
    CMP_FACADE* m_cmp;
    std::uint64_t m_serial;
    int m_mode;
    CDB_ATOM_NETLIST* m_netlist = nullptr;
    std::string m_part;
    unsigned m_base_family = 0;
    unsigned m_internal_family = 0;
    std::unique_ptr<FITCC_DESIGN> m_design;
    std::unique_ptr<FITCC_DEVICE> m_device;
    bool m_device_made = false;
    FITCC_ECO m_eco;
    FITCC_ATOM_MOD_DRC m_drc{this};
    std::unique_ptr<AMM_ATOM_MOD_UTILITY> m_amu;
    std::unique_ptr<FITCC_RTM_ENV> m_rtm_env;  // retiming
    std::unique_ptr<FMAIN_XACTO_REGION_LIST> m_xacto_regions;  // named regions
    bool m_modified = false;
    std::vector<std::uint32_t> m_modified_ids;
    // Port maps and delay calculator.
    TDC_ATOM_NETLIST_TAINT_MANAGER m_taints;
    std::unique_ptr<FITCC_TDC_UTILITY> m_tdc;
    bool m_u2b2_routing = false;
    bool m_fitx_routing = false;  // staged fitter routing
    struct U2B2_STATE;
    std::shared_ptr<U2B2_STATE> m_u2b2;
    bool fill_port_maps(bool all, const TDC_ATOM_ID_SET* stale);
    bool fill_port_maps_of_tainted(TDC_ATOM_NETLIST_TAINT_MANAGER* taint_manager, std::string* what);
    // Taints every atom the location setter moves while an environment exists.
    static void watch_atom_locations();  // suite/fit/fitcc_u2b2.cpp
};

namespace suite {

// The design that environments and facades bind to when no project is open.
// An unknown part is the internal error "unknown part <part>" (SUITE). A null
// netlist unbinds.
void fitcc_bind_design(CDB_ATOM_NETLIST* netlist, const std::string& part);

// What environments and facades bind to now: the open project's design (top
// partition's netlist and part), else the fitcc_bind_design one.
struct FITCC_BOUND_DESIGN {
    CDB_ATOM_NETLIST* netlist = nullptr;
    std::string part;  // "" when none
};
FITCC_BOUND_DESIGN fitcc_current_design();

// The user location constraints (source 9) of the current namespace's
// location assignments over the netlist's atoms: a site gives an exact
// constraint, a block or X<x>Y<y> a one-tile box, a box a box; each box
// also gives a user region constraint (source 14) of it, heard after it.
// take hears each; an assignment to no atom or to a location the device
// lacks is skipped with a SUITE debug line. The number of assignments taken.
int fitcc_read_location_assignments(CDB_ATOM_NETLIST* netlist, const DEV_DEVICE* device,
                                    const std::function<void(CDB_ATOM_NODE*, const FMAIN_LOCKED_CONSTRAINT&)>& take);

// State of the fitter common library that tests and hosts set.
struct FITCC_STATE {
    bool eco_compile = false;
    bool eco_skip_vpr = false;
    std::function<void(int percent, int stage)> status_listener;
    // Tests: environments bind the netlist but make no FITCC_DESIGN.
    bool without_design = false;
};
FITCC_STATE& fitcc_state();
// Hosts: hears every FITCC_ENV::report_fitter_status (null removes).
void fitcc_set_status_listener(std::function<void(int percent, int stage)> listener);

// The ".atm" text of a netlist: "atm 1", then per atom in hierarchical order
// "atom <id> <kind> <path> <location index> <element>" and per valid input
// terminal "  in <port>[<index>] <source>", source being
// "<atom path>.<port>[<index>]", "vcc", "gnd" or "open".
std::string fitcc_atm_text(CDB_ATOM_NETLIST* netlist);

}  // namespace suite
