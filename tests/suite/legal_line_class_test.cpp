// The line class rule of a LAB: the data pins of one class (one per ALE)
// and the control pins beside them hang from the same local lines, so the
// block's signals on a class may not outnumber its lines, whatever ALE
// they enter.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/legal/lblk.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/lab_fixture.h"
#include "suite/testkit/suite_test.h"

namespace {

using suite_test::CROWDED_LAB;
using suite_test::DESIGN;
using suite_test::DESIGN_BUILDER;
using suite_test::FULL_LAB;

class LegalLineClassTest : public suite_test::WORLD_TEST {};

const DEV_TILE_TYPE& lab_type(const DEV_DEVICE_DATA& d) {
    for (const DEV_TILE_TYPE& t : d.tile_types)
        if (t.block_impl == DEV_PHYS_IMPL_LAB) return t;
    throw std::logic_error("no LAB tile type");
}

TEST_F(LegalLineClassTest, ABlockIsRefusedOnlyWhenAClassMustCarryMoreSignalsThanItHasLines) {
    struct CASE {
        const char* name;
        int crowding;  // ALEs crowding one class; 0: the full LAB fixture
        bool registers_off_class;
        LBLK_RULE rule;
    };
    // A class has 8 lines: eight ALEs each with a signal of their own on
    // it fit, nine do not, and the nine fit once their registers take
    // direct pins on other classes.
    const std::vector<CASE> cases = {
        {"the full LAB: 40 signals, every ALE on every class", 0, false, LBLK_RULE::NONE},
        {"eight ALEs crowd one class", 8, false, LBLK_RULE::NONE},
        {"nine ALEs crowd one class", 9, false, LBLK_RULE::LINE_CLASSES},
        {"the nine with their registers on other classes", 9, true, LBLK_RULE::NONE},
    };
    const std::string part = "duskar_s1";
    const DEV_TILE_TYPE& lab = lab_type(DMGR_UTILITY::create_device(part)->data());
    ASSERT_FALSE(lab.line_class_lines.empty());
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        DESIGN_BUILDER b(part);
        std::vector<CROWDED_LAB::ATOM> placed;
        if (c.crowding == 0) {
            FULL_LAB::add(b);
            for (int sub = 0; sub < 60; ++sub) placed.push_back({FULL_LAB::atom(sub), sub});
        } else {
            placed = CROWDED_LAB::add(b, lab, c.crowding, c.registers_off_class);
        }
        const DESIGN d = b.build();
        std::vector<const CDB_ATOM_NODE*> nodes(60, nullptr);
        for (const CROWDED_LAB::ATOM& a : placed) nodes[static_cast<std::size_t>(a.sub)] = d.atom(a.name);
        std::vector<LALE_ATOM> atoms(60);
        std::vector<const LALE_ATOM*> at(60, nullptr);
        for (std::size_t k = 0; k < 60; ++k)
            if (nodes[k]) atoms[k] = LALE_ATOM(nodes[k]), at[k] = &atoms[k];
        const LBLK_RULES* rules = suite::lblk_rules_of_current_device(DEV_PHYS_IMPL_LAB);
        ASSERT_NE(nullptr, rules);
        std::string why;
        EXPECT_EQ(std::string(lblk_rule_name(c.rule)), lblk_rule_name(rules->check(nodes.data(), 60, &why))) << why;
        if (c.rule != LBLK_RULE::NONE) continue;

        // The pins it gives: each ALE's signals on pins of its own, and no
        // class with more signals than lines, control pins counted.
        std::vector<std::vector<LALE_PIN_USE>> uses;
        ASSERT_EQ(LBLK_RULE::NONE, rules->check_line_classes(at.data(), 60, nullptr, &uses));
        std::map<int, std::set<const void*>> on_class;
        std::set<int> pins;
        for (std::size_t a = 0; a < uses.size(); ++a) {
            std::set<const void*> signals;
            for (const LALE_PIN_USE& u : uses[a]) {
                EXPECT_TRUE(pins.insert(u.pin).second) << "pin " << u.pin << " taken twice";
                signals.insert(u.signal);
                on_class[lab.pin_line_class[static_cast<std::size_t>(u.pin)]].insert(u.signal);
            }
            // Every outside data signal of the ALE has its pin.
            std::set<const void*> wanted;
            for (int p = 0; p < 6; ++p) {
                const LALE_ATOM* x = at[6 * a + static_cast<std::size_t>(p)];
                if (x == nullptr) continue;
                for (int k = 0; k < x->data_count; ++k) wanted.insert(x->data[k]);
                if (const CDB_ATOM_OTERM* s = LALE_ENGINE::outside_register_data(*x, at[6 * a + (p < 3 ? 0 : 3)]))
                    wanted.insert(s);
            }
            EXPECT_EQ(wanted, signals) << "ALE " << a;
        }
        std::map<int, int> controls;  // class -> control pins in use
        if (c.crowding == 0)
            for (const char* name : {"ena[0]", "ena[1]", "aclr[0]", "sclr[0]"})
                ++controls[lab.pin_line_class[static_cast<std::size_t>(lab.pin_by_name.at(name))]];
        for (const auto& [cls, signals] : on_class)
            EXPECT_LE(static_cast<int>(signals.size()) + controls[cls], lab.line_class_lines[static_cast<std::size_t>(cls)])
                << "class " << cls;
    }
}

}  // namespace
