// Hierarchy database: assignment catalogue, typed option lookups (instance,
// ancestors, global), database paths, and the design database the test kit
// opens.
#include <optional>
#include <string>
#include <vector>

#include "suite/hdb/acf.h"
#include "suite/hdb/hdb.h"
#include "suite/hdb/kdb.h"
#include "suite/hdb/khd.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/suite_test.h"

namespace {

// Template arguments hold commas, which macro arguments cannot.
using BOOL_OPTION = HDB_DERIVED_OPTION<1, 0>;
using STRING_OPTION = HDB_DERIVED_OPTION<2, 0>;
using INT_OPTION = HDB_DERIVED_OPTION<4, 0>;
using ENUM_OPTION = HDB_DERIVED_OPTION<6, 0>;

using suite_test::DESIGN;
using suite_test::DESIGN_BUILDER;
using HdbTest = suite_test::WORLD_TEST;

// Interning creates the name on first use and hands back the same pointer for the same path
// afterwards. The pointer comparisons in these tests rely on that.
const HDB_INSTANCE_NAME* name(const std::string& path) { return HDB_INSTANCE_NAME::intern(path); }

// Keeps "no assignment found" (nullopt) apart from "assigned off" (false), which the lookup tables
// below must tell apart. It suits only variables the catalogue types as bool or does not list,
// since a listed variable of another type raises an internal error.
std::optional<bool> bool_option(const HDB_INSTANCE_NAME* scope, int variable, bool inherit) {
    auto o = BOOL_OPTION::get_single_option(scope, variable, inherit);
    return o ? std::optional<bool>(o->get_value()) : std::nullopt;
}

TEST_F(HdbTest, CatalogueNamesTypesAndFamilies) {
    int v = 0;
    ASSERT_TRUE(acf_lookup_variable("lcell_as_vio", &v));  // names in any case
    EXPECT_EQ(1175, v);
    ASSERT_TRUE(acf_lookup_variable("#686", &v));
    EXPECT_EQ(686, v);
    ASSERT_TRUE(acf_lookup_variable("#4242", &v));  // a number without an entry is still a variable
    EXPECT_EQ(4242, v);
    // After the # a positive number is needed: no digits at all, a letter, a minus sign and zero
    // are each refused, as are an unknown word and the empty name.
    for (const char* bad : {"NO_SUCH_NAME", "#", "#x1", "#-3", "#0", ""}) EXPECT_FALSE(acf_lookup_variable(bad, &v)) << bad;

    // Number 686 has a catalogue entry, as its bool type below shows, but no word for a name. It
    // prints in the # form, which acf_lookup_variable reads back.
    EXPECT_EQ("#686", acf_variable_name(686));
    EXPECT_EQ("FAST_PRESERVE", acf_variable_name(1786));
    EXPECT_EQ(ACF_VALUE_BOOL, acf_get_value_type(686));
    // An unlisted number is accepted by the lookup yet has no type, so its text can only be judged
    // by the type a reader asks for.
    EXPECT_EQ(ACF_VALUE_UNKNOWN, acf_get_value_type(4242));

    struct CASE {
        int variable, family;
        bool applies;
    };
    // The answer is false only where an entry lists families and the asked one is not among them:
    // 686 takes 28 and 48, so 50 is refused.
    for (const CASE& c : std::vector<CASE>{{686, 28, true},
                                           {686, 48, true},
                                           {686, 50, false},
                                           {1169, 48, true},
                                           {1169, 28, true},
                                           {1169, 50, false},
                                           {1173, 50, true},     // no family list: every family
                                           {4242, 50, true}})    // no entry: every family
        EXPECT_EQ(c.applies, acf_variable_includes_family(c.variable, c.family)) << c.variable << " " << c.family;
}

// LCELL_AS_VIO is set at three levels with alternating values, global OFF, top|a ON and top|a|b
// false, so a lookup that stops one level too early or too late gives a visibly different answer.
TEST_F(HdbTest, SingleOptionLooksAtInstanceThenAncestorsThenGlobal) {
    DESIGN d = DESIGN_BUILDER()
                   .assignment("ENABLE_INTERMEDIATE_SNAPSHOTS", "on")
                   .assignment("LCELL_AS_VIO", "OFF")
                   .assignment("LCELL_AS_VIO", "ON", "top|a")
                   .assignment("LCELL_AS_VIO", "false", "top|a|b")
                   .assignment("#686", "yes", "top|a|b|c")
                   .build();
    struct CASE {
        const char* scope;
        int variable;
        bool inherit;
        // Empty means that no assignment was found, which is not the same as one that holds off.
        std::optional<bool> expected;
    };
    // For top|a|b|c and 1175 the walk finds nothing on the instance, then "false" on top|a|b, and
    // stops there before the ON of top|a. For top|a|x it climbs to top|a and gives true. With
    // inherit false neither ancestors nor the global value are consulted, so top|a|b|c gives
    // nothing although both exist.
    const std::vector<CASE> cases = {
        {"top|a|b|c", 1175, true, false},  // the nearest ancestor wins over a farther one and the global
        {"top|a|x", 1175, true, true},
        {"top|a", 1175, true, true},       // the instance's own
        {"top|z", 1175, true, false},      // only the global one
        {"top|a|b|c", 1175, false, std::nullopt},
        {"top|a", 1175, false, true},
        {"top|a|b|c", 1173, true, true},
        {"top|a|b|c", 686, true, true},
        {"top|a|b", 686, true, std::nullopt},  // descendants do not count
        {"top|a", 818, true, std::nullopt},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(c.expected, bool_option(name(c.scope), c.variable, c.inherit))
            << c.scope << " " << c.variable << " " << c.inherit;

    // The option interface of the current settings is the global section.
    KHD_SETTINGS* settings = KHD_ROOT::get()->get_design()->get_current_settings();
    HDB_SECTION* global = settings->get_option_interface();
    // This compares pointers: both routes must reach one and the same section, so that a change
    // made through either is seen through the other.
    EXPECT_EQ(global, settings->get_namespace()->find_section(HDB_SECTION_DEFAULT, ""));
    EXPECT_TRUE(BOOL_OPTION::get_single_option(global, 1173, true)->get_value());
    // #686 is assigned to top|a|b|c alone. Even an inheriting lookup from the global section goes
    // outwards and does not pick up an instance's assignment.
    EXPECT_FALSE(BOOL_OPTION::get_single_option(global, 686, true).has_value());
    // The revision section finds the global assignments through its global section.
    const HDB_SECTION* revision = settings->get_namespace()->get_revision_section();
    EXPECT_EQ("builder", revision->get_name());
    EXPECT_TRUE(BOOL_OPTION::get_single_option(revision, 1173, true).has_value());
    // The revision section holds no such assignment itself, so without inherit the step to the
    // global section is not taken and nothing is found.
    EXPECT_FALSE(BOOL_OPTION::get_single_option(revision, 1173, false).has_value());
    // This shortcut takes the namespace rather than a scope and gives an empty result, not false,
    // for a variable nobody assigned.
    EXPECT_EQ(std::optional<bool>(true), HDB_OPTION::get_bool_value(settings->get_namespace(), 1173));
    EXPECT_EQ(std::nullopt, HDB_OPTION::get_bool_value(settings->get_namespace(), 818));

    // Without an open project nothing is assigned.
    d = DESIGN();
    // Assigning an empty DESIGN closes the open project, after which there is no root to ask. The
    // settings and section pointers taken above are not used beyond this point.
    EXPECT_EQ(nullptr, KHD_ROOT::get());
    // The global OFF would have given false here, so an empty result shows that the global value
    // went away with the project too. Interning a name still works without one.
    EXPECT_EQ(std::nullopt, bool_option(name("top|a"), 1175, true));
}

TEST_F(HdbTest, ValuesReadAsTheirTypes) {
    DESIGN d = DESIGN_BUILDER()
                   .assignment("FAST_PRESERVE", "Auto", "top|p")
                   .assignment("FORCE_VELA_REGISTER_FOR_PERIPHERY_CORE_TRANSFER", "on", "top|r")
                   .assignment("#837", "217", "top|r")
                   .assignment("#4242", "0x10", "top|r")
                   .assignment("#4243", "hello world")
                   .build();
    // top|p|q has no assignment of its own, so the value comes from its parent top|p.
    auto s = STRING_OPTION::get_single_option(name("top|p|q"), 1786, true);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ("Auto", s->get_value());  // as written
    // The assignment names the instance it was written for, top|p, and not the scope that was
    // asked about.
    EXPECT_EQ(name("top|p"), s->get_assignment()->get_to());
    // The text was "on" in lower case: enumeration words are matched in any case and read as a
    // constant, whereas the string option above keeps its spelling.
    EXPECT_EQ(ACF_ENUM_VALUE_ON, ENUM_OPTION::get_single_option(name("top|r"), 836, true)->get_value());
    // An enumeration value written as a number reads as that number.
    EXPECT_EQ(217, ENUM_OPTION::get_single_option(name("top|r"), 837, true)->get_value());
    // Integers may be written in hexadecimal: 0x10 reads as 16. Number 4242 is not in the
    // catalogue, so the type asked for decides how the text is read.
    EXPECT_EQ(16, INT_OPTION::get_single_option(name("top|r"), 4242, true)->get_value());
    EXPECT_EQ("hello world", STRING_OPTION::get_single_option(name("x"), 4243, true)->get_value());
    // The device family of the part is a global assignment of every project.
    EXPECT_EQ("Duskar", STRING_OPTION::get_single_option(name("x"), 379, true)->get_value());

    // Asking for another type than the catalogue's is the caller's fault.
    EXPECT_INTERNAL_ERROR(BOOL_OPTION::get_single_option(name("top|p"), 1786, true),
                          "HDB_DERIVED_OPTION<1>: FAST_PRESERVE is of type string");
    // Without an entry the text must fit the type asked for.
    EXPECT_INTERNAL_ERROR(BOOL_OPTION::get_single_option(name("x"), 4243, true)->get_value(),
                          "#4243 holds 'hello world', not a bool value");
    // Values the system changes are checked against the catalogue too.
    HDB_ASSIGNMENT* force = ENUM_OPTION::get_single_option(name("top|r"), 836, true)->get_assignment();
    // The error text names the variable by number and quotes the refused value.
    EXPECT_INTERNAL_ERROR(force->set_value("maybe"), "acf_check_value(836, 'maybe')");
    force->set_value("OFF");
    // A fresh lookup sees OFF because set_value changed the stored assignment itself, not a copy
    // held by the earlier option.
    EXPECT_EQ(ACF_ENUM_VALUE_OFF, ENUM_OPTION::get_single_option(name("top|r"), 836, true)->get_value());
}

// Times read with their unit; anything else is no time.
TEST_F(HdbTest, TimeValuesAndTheInstanceKey) {
    struct CASE {
        const char* text;
        long long fs;  // -1: refused
    };
    // The number is scaled to whole femtoseconds: 1.2ns is 1.2 x 1,000,000 = 1,200,000, and 0.5us
    // is 0.5 x 1,000,000,000 = 500,000,000. The unit may be in any case and follow a blank, but it
    // must be there. Signs, exponents and a second decimal point are refused.
    for (const CASE& c : std::vector<CASE>{{"300ps", 300000},
                                           {"1.2ns", 1200000},
                                           {"1.2 NS", 1200000},
                                           {"0.5us", 500000000},
                                           {"2fs", 2},
                                           {"300", -1},
                                           {"ps", -1},
                                           {"-3ps", -1},
                                           {"1.2.3ns", -1},
                                           {"3 parsecs", -1},
                                           {"1e3ps", -1},
                                           {"", -1}}) {
        // A new value for each row, so that a refused text cannot appear to succeed with the
        // result of the row before.
        BIG_TIME t;
        EXPECT_EQ(c.fs >= 0, acf_parse_time(c.text, &t)) << c.text;
        if (c.fs >= 0) {
            EXPECT_EQ(c.fs, t.femtoseconds()) << c.text;
        }
    }
    DESIGN d = DESIGN_BUILDER()
                   .assignment("MAX_DELAY_FOR_PERIPHERY_CORE_TRANSFER", "1.5ns", "top|r")
                   .assignment("#843", "3", "top")
                   .build();
    using TIME_OPTION = HDB_DERIVED_OPTION<ACF_VALUE_TIME>;
    using INT_OPTION = HDB_DERIVED_OPTION<ACF_VALUE_INT>;
    // 1.5ns is 1,500,000 fs, and the expected value must denote the same time although it is built
    // from a different number and unit.
    EXPECT_EQ(BIG_TIME(1500, 2), TIME_OPTION::get_single_option(name("top|r"), 844, true)->get_value());
    EXPECT_EQ(3, INT_OPTION::get_single_option(name("top|r"), 843, true)->get_value());  // from top
    // top|q is a sibling of top|r, and neither its parent top nor the global section has this
    // variable, so the walk ends empty.
    EXPECT_FALSE(TIME_OPTION::get_single_option(name("top|q"), 844, true).has_value());
    EXPECT_INTERNAL_ERROR(INT_OPTION::get_single_option(name("top|r"), 844, true),
                          "HDB_DERIVED_OPTION<4>: MAX_DELAY_FOR_PERIPHERY_CORE_TRANSFER is of type time");
    // The instance key: one id per interned name, the same for the same name.
    EXPECT_EQ(name("top|r")->get_id(), HDB_INSTANCE_NAME::intern("top|r")->get_id());
    EXPECT_NE(name("top|r")->get_id(), name("top|q")->get_id());
    EXPECT_GT(name("top")->get_id(), 0);
}

TEST_F(HdbTest, AssignmentsNameTheirFileAndLine) {
    DESIGN d = DESIGN_BUILDER().build();
    using A = suite::io::RAW_ASSIGNMENT;
    struct CASE {
        A assignment;
        // Empty means the row must be accepted. Otherwise this is the whole message, compared word
        // for word.
        std::string error;
    };
    const std::vector<CASE> cases = {
        {{A::GLOBAL, "NO_SUCH", "on", "", "", 7}, "p.kqsf:7: unknown assignment name 'NO_SUCH'"},
        {{A::INSTANCE, "LCELL_AS_VIO", "maybe", "top|a", "", 3}, "p.kqsf:3: 'maybe' is not a boolean value for LCELL_AS_VIO"},
        {{A::GLOBAL, "#803", "sometimes", "", "", 0}, "p.kqsf: 'sometimes' is not an enumeration value for #803"},
        {{A::GLOBAL, "#4242", "anything goes", "", "", 2}, ""},
        // Enumerations with admitted values take only those.
        {{A::INSTANCE, "#1183", "421", "top|r", "", 4}, ""},
        {{A::INSTANCE, "#1183", "off", "top|r", "", 4}, ""},
        {{A::INSTANCE, "#1183", "ON", "top|r", "", 5}, "p.kqsf:5: 'ON' is not an admitted value for #1183"},
        {{A::INSTANCE, "#837", "217", "top|r", "", 6}, ""},
        {{A::INSTANCE, "#837", "219", "top|r", "", 6}, "p.kqsf:6: '219' is not an admitted value for #837"},
        {{A::INSTANCE, "FORCE_VELA_REGISTER_FOR_PERIPHERY_CORE_TRANSFER", "on", "top|r", "", 8}, ""},
        {{A::INSTANCE, "FORCE_VELA_REGISTER_FOR_CORE_PERIPHERY_TRANSFER", "421", "top|r", "", 9},
         "p.kqsf:9: '421' is not an admitted value for FORCE_VELA_REGISTER_FOR_CORE_PERIPHERY_TRANSFER"},
        // Transfer requirements: wire counts are integers, delays times with
        // a unit; the optimisation switch takes 2, 47 and 3 only.
        {{A::GLOBAL, "PERIPHERY_CORE_TRANSFER_OPTIMIZATION", "47", "", "", 10}, ""},
        {{A::INSTANCE, "#839", "2", "top|r", "", 11}, ""},
        {{A::GLOBAL, "#839", "5", "", "", 12}, "p.kqsf:12: '5' is not an admitted value for PERIPHERY_CORE_TRANSFER_OPTIMIZATION"},
        {{A::INSTANCE, "#841", "300ps", "top|r", "", 13},
         "p.kqsf:13: '300ps' is not an integer value for MAX_WIRES_FOR_PERIPHERY_CORE_TRANSFER"},
        {{A::INSTANCE, "MIN_DELAY_FOR_PERIPHERY_CORE_TRANSFER", "1.2 ns", "top|r", "", 14}, ""},
        {{A::INSTANCE, "#850", "300", "top|r", "", 15},
         "p.kqsf:15: '300' is not a time value for MAX_DELAY_FOR_CORE_PERIPHERY_TRANSFER"},
        {{A::INSTANCE, "#851", "-3ps", "top|r", "", 16},
         "p.kqsf:16: '-3ps' is not a time value for MIN_DELAY_FOR_CORE_PERIPHERY_TRANSFER"},
        // The delay-chain resolution's switch and the per-pin word.
        {{A::GLOBAL, "#907", "on", "", "", 17}, ""},
        {{A::GLOBAL, "#907", "2", "", "", 18}, "p.kqsf:18: '2' is not a boolean value for #907"},
        {{A::INSTANCE, "#1035", "0x117", "top|r", "", 19}, ""},
        {{A::INSTANCE, "#1035", "on", "top|r", "", 20}, "p.kqsf:20: 'on' is not an integer value for #1035"},
    };
    for (const CASE& c : cases) {
        std::string error;
        // Each row goes in by a call of its own, so one refusal cannot mask the verdict on
        // another. The return value and the message must agree: true goes with an empty message.
        EXPECT_EQ(c.error.empty(), suite::khd_add_assignments({c.assignment}, "p.kqsf", &error));
        EXPECT_EQ(c.error, error);
    }
    // The loader above reports a refusal by returning false, but the builder throws, so a test
    // with a bad assignment cannot go on with a half-made design.
    EXPECT_THROW(DESIGN_BUILDER().assignment("LCELL_AS_VIO", "2", "top|a").build(), std::invalid_argument);
}

TEST_F(HdbTest, LocationsBelongToTheirInstancesInFileOrder) {
    DESIGN d = DESIGN_BUILDER().build();
    using A = suite::io::RAW_ASSIGNMENT;
    std::string error;
    ASSERT_TRUE(suite::khd_add_assignments({{A::LOCATION, "", "FF_X3Y4N0", "top|r2", "", 1},
                                            {A::INSTANCE, "LCELL_AS_VIO", "on", "top|r1", "", 2},
                                            {A::LOCATION, "", "FF_X1Y1N0", "top|r1", "", 3},
                                            {A::LOCATION, "", "FF_X2Y2N0", "top|r2", "", 4}},
                                           "p.kqsf", &error))
        << error;
    const HDB_OPTION* r2 = HDB_LOCATION_OPTION::get_option(name("top|r2"), true);
    ASSERT_NE(nullptr, r2);
    EXPECT_EQ("FF_X2Y2N0", r2->get_string_value());  // the later one replaces the earlier one
    EXPECT_EQ(4, r2->get_assignment()->get_line());
    EXPECT_EQ(nullptr, HDB_LOCATION_OPTION::get_option(name("top|r2|in"), false));
    // With inherit the parent's own option object is returned, hence the pointer comparison.
    // Without it, as on the line before, a child has no location.
    EXPECT_EQ(r2, HDB_LOCATION_OPTION::get_option(name("top|r2|in"), true));
    EXPECT_EQ(nullptr, HDB_LOCATION_OPTION::get_option(name("top"), true));  // never from the global section
    std::vector<std::string> order;
    for (const HDB_OPTION* o : KHD_ROOT::get()->get_namespace()->location_assignments())
        order.push_back(o->get_assignment()->get_to()->get_hpath_to_root() + "@" + o->get_string_value());
    // top|r2 still comes first although its value was written last: replacing a location keeps the
    // position of the first one. The LCELL_AS_VIO assignment is not a location and does not
    // appear.
    EXPECT_EQ((std::vector<std::string>{"top|r2@FF_X2Y2N0", "top|r1@FF_X1Y1N0"}), order);
}

TEST_F(HdbTest, InstanceNamesKeepTheirFlags) {
    const HDB_INSTANCE_NAME* a = name("top|sub|a");
    // The name is const, but its flags can still be changed through it. Setting a flag adds to
    // those already there: 8 and then 0x4000 give 0x4008.
    a->get_flags().set_flag(8);
    a->get_flags().set_flag(0x4000);
    EXPECT_EQ(0x4008u, name("top|sub|a")->get_flags().get_value());
    // One shared bit is enough: of the mask 0x80000008 only bit 8 is set on the name.
    EXPECT_TRUE(a->get_flags().test_flag(0x80000008u));
    // Flags belong to the one name and are not passed up to its parent.
    EXPECT_FALSE(name("top|sub")->get_flags().test_flag(8));
    EXPECT_EQ("top|sub|a", a->get_short_hpath());
}

// Design readers name atoms by these paths: each must read back as written.
TEST_F(HdbTest, InstanceNamesKeepEveryLevelOfTheirPath) {
    // Empty levels count: "|" is two empty levels and "a||b" has an empty one in the middle. If
    // they were dropped, "a||b" and "a|b" would become the same name.
    for (const char* path : {"top|sub|a", "a|", "|", "|a", "a||b"})
        EXPECT_EQ(path, name(path)->get_hpath_to_root()) << path;
    EXPECT_NE(name("a"), name("a|"));
    // The empty path is the exception: it names nothing and gives null, so callers must be ready
    // for that.
    EXPECT_EQ(nullptr, name(""));
}

TEST_F(HdbTest, DatabasePathsPrintRevisionSnapshotPartitionAndModel) {
    KDB_PATH p("proj", "rev", "placed", "root_partition", "", "netlist");
    // The project is part of the path but is not printed, so paths of two projects can print
    // alike.
    EXPECT_EQ("rev/placed/root_partition/netlist", p.as_string());
    EXPECT_EQ("placed", p.get_snapshot());
    KDB_PATH q = p;
    // The cast value 6 selects the last part, the model: "netlist" becomes "routing" in the text
    // below.
    q.set(static_cast<KDB_PATH::NAMESPACE>(6), "routing");
    q.set(KDB_PATH::SNAPSHOT, "routed");
    EXPECT_EQ("rev/routed/root_partition/routing", q.as_string());
    EXPECT_EQ("proj", q.get(KDB_PATH::PROJECT));
    // q is a copy, so the two set calls left p as it was.
    EXPECT_NE(p, q);
    // Parts that were not given still keep their separators, so the position of each printed part
    // stays fixed.
    EXPECT_EQ("rev/synthesized//", KDB_PATH("proj", "rev", "synthesized").as_string());
    // 7 is one past MODEL. A cast gets round the enumeration's type, so the range is checked when
    // the call is made.
    EXPECT_INTERNAL_ERROR(q.set(static_cast<KDB_PATH::NAMESPACE>(7), "x"), "part >= PROJECT && part <= MODEL");

    KDB_STATE state(p);
    auto* model = new KDB_MODEL("timing");
    // The state finds a model by the model part of its path, here "timing_netlist", and not by the
    // type "timing" given to the constructor. The path therefore has to be set before add_model.
    model->set_path(KDB_PATH("proj", "rev", "placed", "", "", "timing_netlist"));
    state.add_model(model);
    EXPECT_EQ(model, state.get_model("timing_netlist"));
    EXPECT_EQ(nullptr, state.get_model("routing"));
    // With true as second argument a missing model is an internal error instead of a null result.
    EXPECT_INTERNAL_ERROR(state.get_model("routing", true), "model routing");
    auto* twin = new KDB_MODEL("timing");
    twin->set_path(model->get_path());
    // The twin has the same path, so its key is already taken. A second model under one key is an
    // error and does not replace the first.
    EXPECT_INTERNAL_ERROR(state.add_model(twin), "!get_model(timing_netlist)");
    EXPECT_TRUE(state.remove_model("timing_netlist"));
    // The first removal took the model out, and removing a key that is not there is reported by
    // false, not by an error.
    EXPECT_FALSE(state.remove_model("timing_netlist"));
}

}  // namespace

// Named regions: boxes or a floating property, never neither and never both.
TEST_F(HdbTest, PlaceRegionValues) {
    struct CASE {
        const char* text;
        bool ok;
        std::vector<std::vector<int>> boxes;
        bool floating, auto_size;
    };
    // Corners may come in any order and are sorted, low x and y first: x4y9X2Y1 is stored as {2,
    // 1, 4, 9}. A box may be a single position, as X0Y0X0Y0 is, and boxes keep the order they were
    // written in. Text left over after a box and negative coordinates are refused.
    const std::vector<CASE> cases = {
        {"r X1Y0X1Y3", true, {{1, 0, 1, 3}}, false, false},
        {"r x4y9X2Y1 X0Y0X0Y0", true, {{2, 1, 4, 9}, {0, 0, 0, 0}}, false, false},
        {"r FLOATING", true, {}, true, false},
        {"r floating AUTO_SIZE", true, {}, true, true},
        {"r", false, {}, false, false},
        {"", false, {}, false, false},
        {"r X1Y0", false, {}, false, false},
        {"r X1Y0X1Y3junk", false, {}, false, false},
        {"r X-1Y0X1Y3", false, {}, false, false},
        {"r FLOATING X1Y0X1Y3", false, {}, false, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text);
        ACF_PLACE_REGION r;
        std::string why;
        // An assertion rather than an expectation, because the checks below read the parsed region
        // and mean nothing if the verdict was wrong.
        ASSERT_EQ(c.ok, acf_parse_place_region(c.text, &r, &why)) << why;
        // The general value check must agree with the parser, so a region accepted as an
        // assignment can also be parsed later.
        EXPECT_EQ(c.ok, acf_check_value(ACF_VARIABLE_PLACE_REGION, c.text, &why));
        if (!c.ok) {
            // A refusal has to come with a reason, and the parsed region is not looked at in that
            // case.
            EXPECT_FALSE(why.empty());
            continue;
        }
        EXPECT_EQ("r", r.name);
        EXPECT_EQ(c.boxes, r.boxes);
        EXPECT_EQ(c.floating, r.floating);
        EXPECT_EQ(c.auto_size, r.auto_size);
    }
    int variable = 0;
    ASSERT_TRUE(acf_lookup_variable("PLACE_REGION", &variable));
    // Ties the constant used in code to the catalogue entry of that name, so the two cannot drift
    // apart unnoticed.
    EXPECT_EQ(ACF_VARIABLE_PLACE_REGION, variable);
}
