#pragma once
// ALE and LAB rules over a block type's pin table.
//
// An ALE is six sub-locations of a LAB-kind block (6a .. 6a + 5): LUTs at
// positions 0 and 3, registers at 1, 2, 4, 5; positions 1, 2 form the
// half-ALE of the LUT at 0, positions 4, 5 that of the LUT at 3. The rules
// read the pins of the block type (DEV_TILE_TYPE::pins_serving), so that
// what they admit routes pin for pin: every distinct signal into an ALE
// takes one data pin of its own (a register's outside data its direct pin),
// control signals take the block's shared control pins, and a LAB admits no
// more distinct outside signals than its input side takes in.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "suite/dev/dev_data.h"

class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class DEV_DEVICE;
class LALE_BR_ARGS;
class LALE_BR_RESULT;

// Which rule a cluster breaks (NONE: legal).
enum class LBLK_RULE : std::uint8_t {
    NONE,
    SITE_KIND,         // an atom at a position its kind cannot take
    HALF_ALE_CONTROL,  // registers of a half-ALE with different clock, enable or clears
    ALE_DATA_PINS,     // the ALE's distinct data signals find no pin each
    ALE_OUTPUT_PINS,   // the ALE's outputs leaving the block find no output pin each
    CLOCKS,            // more distinct clocks than clock pins
    ENABLES,
    ACLRS,
    SCLRS,
    OUTSIDE_SIGNALS,  // more distinct signals enter the block than its input side takes
    LINE_CLASSES,     // the signals of a line class's pins outnumber its local lines
};
const char* lblk_rule_name(LBLK_RULE rule);

// One signal entering an ALE and the block pin (position in
// DEV_TILE_TYPE::pins) it takes.
struct LALE_PIN_USE {
    const CDB_ATOM_OTERM* signal = nullptr;
    int pin = -1;
};

// What the rules read of one atom, taken from the netlist once: callers
// that check many clusters keep these instead of walking terminals.
struct LALE_ATOM {
    static constexpr int MAX_DATA = 8;
    enum CONTROL_PORT { CLK, ENA, ACLR, SCLR, CONTROLS };

    const CDB_ATOM_NODE* atom = nullptr;
    bool lut = false;       // logic cell or LUT-RAM: a LUT position
    bool reg = false;       // core register: a register position
    bool too_wide = false;  // more distinct data signals than an ALE has pins
    bool logic_module = false;
    std::uint8_t data_count = 0;
    const CDB_ATOM_OTERM* data[MAX_DATA] = {};  // a LUT's distinct data signals
    const CDB_ATOM_OTERM* d = nullptr;          // a register's data
    const CDB_ATOM_NODE* d_atom = nullptr;      // the atom driving it (set_d keeps the two together)
    const CDB_ATOM_OTERM* control[CONTROLS] = {};
    std::uint8_t inverted = 0;  // bit per control
    // Its output signal (chain outputs excluded) and how many input
    // terminals that signal feeds: an output that feeds anything beyond the
    // links inside its ALE leaves the block through an output pin.
    const CDB_ATOM_OTERM* out = nullptr;
    std::uint32_t sinks = 0;

    LALE_ATOM() = default;
    explicit LALE_ATOM(const CDB_ATOM_NODE* node);
    void set_d(const CDB_ATOM_OTERM* signal);
};

class LALE_ENGINE {
public:
    static constexpr int SITES = 6;  // sub-locations per ALE
    static constexpr int LUTS_PER_ALE = 2;
    static constexpr int REGISTERS_PER_ALE = 4;

    // The ALE layouts of a LAB-kind block type; block types without LUT
    // positions have no ALEs.
    explicit LALE_ENGINE(const DEV_TILE_TYPE& type);

    // ---- the ALM legality library's check of one ALE (lale_br.h) ----
    // The engine of a base family (28 or 48) and base device: the rules of
    // the current device when the family is its base family and the base
    // device its base device (DEV_PART_MANAGER::get_base_device_of, else
    // the device itself); null otherwise. Kept in the ledger as LALE_ENGINE
    // until deleted.
    static LALE_ENGINE* create(DEV_FAMILY_ENUM family, DEV_DEVICE_ENUM base_device);
    ~LALE_ENGINE();
    // The verdict on the ALE the arguments hold, a new result the caller
    // deletes: this rule (check) over the block type and ALE that the
    // arguments' first placed atom stands in, for an engine made by create;
    // an engine of one block type judges ALE 0 of it. An ALE with two atoms
    // at one place is illegal (SITE_KIND).
    LALE_BR_RESULT* run(const LALE_BR_ARGS& args) const;
    // ---- end check of one ALE ----

    int get_ale_count() const { return static_cast<int>(m_ales.size()); }
    // Whether an atom of its kind and mode may take the position (0..5).
    static bool position_holds(int position, const LALE_ATOM& atom) {
        return is_lut_position(position) ? atom.lut : atom.reg;
    }
    static bool position_holds(int position, const CDB_ATOM_NODE* atom) {
        return position_holds(position, LALE_ATOM(atom));
    }
    static bool is_lut_position(int position) { return position == 0 || position == 3; }
    // The LUT position of a register position's half-ALE.
    static int half_ale_lut(int position) { return position < 3 ? 0 : 3; }

    // The rules of ALE ale with atoms[position] (null: free).
    LBLK_RULE check(int ale, const LALE_ATOM* const atoms[SITES], std::string* why = nullptr) const;
    LBLK_RULE check(int ale, const CDB_ATOM_NODE* const atoms[SITES], std::string* why = nullptr) const;
    // The data pins the ALE's outside signals take; false when they cannot
    // all get one (ALE_DATA_PINS).
    bool assign_data_pins(int ale, const LALE_ATOM* const atoms[SITES], std::vector<LALE_PIN_USE>* uses) const;
    bool assign_data_pins(int ale, const CDB_ATOM_NODE* const atoms[SITES], std::vector<LALE_PIN_USE>* uses) const;
    // The ALE's distinct outside data signals, each with the data pins that
    // serve all its uses (bits over data_pins(ale)); false when they cannot
    // all be listed (a LUT wider than the pins, more signals than pins).
    // Demands are written before they are read (arrays of them are counted)
    // and have no initialisers: the line-class check keeps 512 on the stack.
    struct DATA_DEMAND {
        const CDB_ATOM_OTERM* signal;
        std::uint32_t mask;
    };
    static constexpr int MAX_DEMANDS = 32;
    bool data_demands(int ale, const LALE_ATOM* const atoms[SITES], DATA_DEMAND demands[MAX_DEMANDS], int* count) const;
    // Whether data_demands' demands each find a pin of their own.
    static bool demands_find_pins(const DATA_DEMAND* demands, int count);
    const std::vector<int>& data_pins(int ale) const { return m_ales.at(static_cast<std::size_t>(ale)).pins; }

    // The signal at a register's data input when it comes from outside its
    // half-ALE (null when it comes from the half-ALE's LUT or from nowhere).
    static const CDB_ATOM_OTERM* outside_register_data(const LALE_ATOM& reg, const LALE_ATOM* lut);

private:
    struct ALE_LAYOUT {
        std::vector<int> pins;           // block pins the ALE's data can take
        std::uint32_t lut_mask[2]{};     // LUT positions 0, 3: usable pins (bits over pins)
        std::uint32_t direct_mask[4]{};  // register positions 1, 2, 4, 5
        std::vector<int> out_pins;       // block pins the ALE's outputs can take
        std::uint32_t out_mask[6]{};     // per position: usable output pins (bits over out_pins)
    };
    // Whether every output that leaves the block finds an output pin of its
    // own (a LUT whose only sinks are registers of its half-ALE needs none).
    bool assign_output_pins(const ALE_LAYOUT& layout, const LALE_ATOM* const atoms[SITES]) const;
    std::vector<ALE_LAYOUT> m_ales;

    // ---- check of one ALE ----
    LALE_ENGINE() = default;
    // Set on an engine create made; a copy is not in the ledger.
    struct LEDGER_MARK {
        bool on = false;
        LEDGER_MARK() = default;
        LEDGER_MARK(const LEDGER_MARK&) {}
        LEDGER_MARK& operator=(const LEDGER_MARK&) { return *this; }
    };
    LEDGER_MARK m_ledger;
    const DEV_DEVICE* m_device = nullptr;  // the device whose blocks run reads (create)
    // ---- end check of one ALE ----
};

// The LAB rules of one block type: each ALE's, the block's control pins and
// its input side.
class LBLK_RULES {
public:
    // Distinct signals entering a LAB through its pins (clocks come by the
    // clock network): its 48 local lines carry them with room to spare.
    static constexpr int MAX_OUTSIDE_SIGNALS = 40;

    explicit LBLK_RULES(const DEV_TILE_TYPE& type);
    const LALE_ENGINE& ale() const { return m_ale; }
    int get_site_count() const { return m_sites; }
    // Limits read from the pin table: distinct pins serving each control port.
    int get_clock_pins() const { return m_limits[LALE_ATOM::CLK]; }
    int get_enable_pins() const { return m_limits[LALE_ATOM::ENA]; }
    int get_aclr_pins() const { return m_limits[LALE_ATOM::ACLR]; }
    int get_sclr_pins() const { return m_limits[LALE_ATOM::SCLR]; }

    // The rules of a whole block: atoms[sub] for sub < count (null: free).
    // Sub-locations past the ALEs (interconnect-register sites) are not
    // this library's.
    // ales: bit a set for each ALE to check by its own rules; callers that
    // change a legal block name the ALEs they changed (the block-wide
    // limits are always checked).
    LBLK_RULE check(const LALE_ATOM* const* atoms, int count, std::string* why = nullptr,
                    std::uint32_t ales = ~0u) const;
    LBLK_RULE check(const CDB_ATOM_NODE* const* atoms, int count, std::string* why = nullptr) const;
    // The block-wide signals of a block's atoms, and a quick necessary test
    // for adding an atom anywhere in the block: the block-wide limits with
    // the signals it brings wherever it goes.
    struct SUMMARY {
        std::vector<const CDB_ATOM_OTERM*> outside;
        std::vector<const CDB_ATOM_OTERM*> controls[LALE_ATOM::CONTROLS];
    };
    void summarize(const LALE_ATOM* const* atoms, int count, SUMMARY* summary) const;
    bool may_admit(const SUMMARY& summary, const LALE_ATOM& atom) const;

    // A block's block-wide signals counted by their uses, kept by callers
    // that move atoms in and out of blocks one ALE at a time (the placer):
    // a change is then checked by the ALEs it touches alone, without
    // reading the rest of the block's atoms.
    struct TALLY {
        std::vector<std::pair<const CDB_ATOM_OTERM*, std::uint32_t>> outside;
        std::vector<std::pair<const CDB_ATOM_OTERM*, std::uint32_t>> controls[LALE_ATOM::CONTROLS];
        std::uint32_t wide = 0;  // LUTs with more data signals than an ALE has pins
    };
    // Counts one ALE's atoms (LALE_ENGINE::SITES pointers, null: free) in
    // (by 1) or out (by -1).
    static void tally_ale(const LALE_ATOM* const* ale, int by, TALLY* tally);
    static constexpr int MAX_CHANGED_ALES = 4;
    // check's verdict, over the changed ALEs' own rules and the block-wide
    // limits, on a block counted in tally whose ALEs ales[0..count) (at most
    // MAX_CHANGED_ALES) hold before[k * SITES ..] now and after[k * SITES ..]
    // after the change; the other ALEs stay as counted.
    LBLK_RULE check_change(const TALLY& tally, const int* ales, int count, const LALE_ATOM* const* before,
                           const LALE_ATOM* const* after) const;

    // The line classes (lline.cpp). The data pins of one class (one per ALE)
    // hang from the same local lines as the control pins of that class, so
    // its distinct signals across the block may not outnumber its lines. check
    // applies it; callers that checked a change by its ALEs alone check the
    // whole block here. The signals entering most ALEs choose first, each a
    // class with a free pin in every ALE it enters, else a pin per ALE.
    bool has_line_classes() const { return !m_class_lines.empty(); }
    // Fewest lines of a class: a block taking in no more distinct signals
    // keeps the rule whatever its pins.
    int get_fewest_class_lines() const { return m_fewest_lines; }
    // uses: per ALE, the pins its data signals take (empty for a free ALE).
    // It works in fixed arrays on the stack (no allocation unless uses or
    // why are asked for), sized for block types of at most these many ALEs,
    // classes, lines per class (the fabric's local taps) and control pins
    // per port; a block type beyond them is refused when the rules are made.
    static constexpr int LINE_MAX_ALES = 16;
    static constexpr int LINE_MAX_CLASSES = 32;
    static constexpr int LINE_MAX_CLASS_LINES = 16;
    static constexpr int LINE_MAX_CONTROL_PINS = 16;
    LBLK_RULE check_line_classes(const LALE_ATOM* const* atoms, int count, std::string* why = nullptr,
                                 std::vector<std::vector<LALE_PIN_USE>>* uses = nullptr) const;

private:
    LALE_ENGINE m_ale;
    int m_sites = 0;
    int m_limits[LALE_ATOM::CONTROLS] = {};
    void read_line_classes(const DEV_TILE_TYPE& type);
    std::vector<std::int16_t> m_pin_class;                 // by block pin
    std::vector<int> m_class_lines;                        // by class
    std::vector<int> m_control_pins[LALE_ATOM::CONTROLS];  // block pins serving each control port, ascending
    int m_fewest_lines = 0;
    // Per ALE a and bit b of its data pins (a * 32 + b): the pin's class
    // (-1: none), and the other ALEs' data pins that are the same block pin
    // (m_same_pins[m_same_first[a * 32 + b] ..), as ALE * 32 + bit).
    std::vector<std::int16_t> m_data_pin_class;
    std::vector<int> m_same_first;
    std::vector<std::int16_t> m_same_pins;
    // Per ALE a and class c (a * classes + c): its data pins of the class.
    std::vector<std::uint32_t> m_class_pins;
};
