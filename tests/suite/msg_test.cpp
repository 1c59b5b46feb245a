// Message library: text filling, names, suppression, registration, reports,
// sub-messages, locations and the host's printed form.
#include <cstdint>
#include <memory>

#include "suite/cfg/cfg.h"
#include "suite/testkit/suite_test.h"

namespace {

using MsgTest = suite_test::WORLD_TEST;

// The message is built as Info and never posted, so a name at the end of the text must start with
// I, and the result is the filled text alone.
std::string filled(const char* text, auto... args) {
    MSG_I m;
    m.fill_args(text, args...);
    return m.get_text();
}

TEST_F(MsgTest, FillArgsExpandsPlaceholdersByNumberAndConversion) {
    const std::string name = "top|a";
    std::int32_t minus_one = -1;
    // The last slash starts the message name, which is cut from the text. The bar inside the
    // argument goes through unchanged.
    EXPECT_EQ("Partition: top|a", filled("Partition: %1!s!/IFDRGN_BBIC_PARTITION", name));
    EXPECT_EQ("b then a", filled("%2!s! then %1!s!", "a", "b"));
    // The conversion decides how an argument is read: the signed -1 under !u! prints as
    // 4294967295, which is 2^32 - 1. One argument may serve several placeholders, so 255 gives
    // both ff and, with !06x!, 0000ff.
    EXPECT_EQ("-7 of 12, 4294967295 ff 0x0000ff 2.50",
              filled("%1!d! of %2!u!, %3!u! %4!x! 0x%4!06x! %5!.2f!", -7, 12u, minus_one, 255, 2.5));
    // Empty strings fill their placeholders with nothing, and adjacent placeholders add no blanks,
    // so only the 3 remains.
    EXPECT_EQ("Placed 3 core register(s)", filled("Placed %1!s!%2!d!%3!s! core register(s)", "", 3, ""));
    // Missing arguments stay visible; a lone percent sign is text.
    EXPECT_EQ("<%2?> of 5% done, <%1?>", filled("%2!d! of 5% done, %1!s!"));
    MSG_W w;
    // The percent sign right after %1!d! starts no placeholder and stays as text. The message is a
    // warning because the name at the end starts with W.
    w.fill_args("%1!d!% of the locations failed due to %2!s!./WFTCL_ECO_FAILED_PLACEMENT_SUB", 33, "region");
    EXPECT_EQ("33% of the locations failed due to region.", w.get_text());
    // A number where a string is asked for, and a string where a number is.
    EXPECT_EQ("id 42, n abc", filled("id %1!s!, n %2!d!", 42, "abc"));
    // No !...! part reads as a string; a conversion that is none stays as written.
    EXPECT_EQ("x and %1!k!", filled("%1 and %1!k!", "x"));
}

TEST_F(MsgTest, StoredTextGivesNameAndMustMatchTheKind) {
    MSG_W w;
    // Only the part after the last slash becomes the name, and its kind letter is dropped.
    // WFDRGN_DELAY looks like a name too, but it stands earlier and stays in the text, as does the
    // slash that comes in with the argument.
    w.fill_args("Cannot set %1!s!/WFDRGN_DELAY/X/WFDRGN_CHANGED_INVALID", "a/b");
    EXPECT_EQ("FDRGN_CHANGED_INVALID", w.get_name());
    EXPECT_EQ("Cannot set a/b/WFDRGN_DELAY/X", w.get_text());
    MSG_E e;
    e.fill_args("clock/clock enable pairs");  // no name: the slash belongs to the text
    EXPECT_EQ("", e.get_name());
    EXPECT_EQ("clock/clock enable pairs", e.get_text());
    MSG_I i;
    EXPECT_INTERNAL_ERROR_IN(i.fill_args("Bad %1!s!/WFDRGN_X", "a"),
                             "message FDRGN_X: kind letter W does not fit a message built as Info", "SUITE");
    // The letter is checked against the kind built, before any set_type.
    MSG_E as_warning;
    // The type is changed before the text is filled, yet the E name is still accepted, since the
    // check goes by the class and not by the current type.
    as_warning.set_type(MSG_POST_TYPE_WARNING);
    as_warning.fill_args("Failed/EFTCL_ECO_SCRIPT_FAIL");
    EXPECT_EQ("FTCL_ECO_SCRIPT_FAIL", as_warning.get_name());
}

TEST_F(MsgTest, SuppressionSilencesWarningsAndInfosButNeverErrors) {
    // The two arrays pair by position: 900 is an error, 902 an info, 901 and 903 are warnings. The
    // kind registered here decides whether a request to suppress an id takes effect.
    const int ids[] = {900, 901, 902, 903};
    const int kinds[] = {MSG_POST_TYPE_ERROR, MSG_POST_TYPE_WARNING, MSG_POST_TYPE_INFO, MSG_POST_TYPE_WARNING};
    MSG_ID_REGISTRAR registrar(ids, kinds, 4);
    // The list may mix commas, semicolons and blanks. It names 900 as well, which must still be
    // shown because that id is registered as an error.
    suite_test::SETTINGS_SCOPE s({{"suite_suppress_msg_ids", "900, 901 ;902"}});
    // This id is suppressed by a call and not by the setting, so both ways are covered.
    suite_test::suppress(903);
    MSG_INDEX* index = MSG_INDEX::get_default_index();
    EXPECT_FALSE(index->is_suppressed(900));
    EXPECT_TRUE(index->is_suppressed(901));
    EXPECT_TRUE(index->is_suppressed(902));
    EXPECT_TRUE(index->is_suppressed(903));
    EXPECT_FALSE(index->is_suppressed(904));

    for (int id : {900, 901, 902, 903}) {
        std::unique_ptr<MSG_POST> m;
        // Each object is built with the kind its id is registered under.
        if (id == 900) m = std::make_unique<MSG_E>();
        else if (id == 902) m = std::make_unique<MSG_I>();
        else m = std::make_unique<MSG_W>();
        m->fill_args("text %1!d!", id);
        m->set_id(id);
        // A suppressed message still reports success, so callers cannot tell from the result that
        // nothing was shown.
        EXPECT_TRUE(m->post());
    }
    // An error posted as a warning keeps the error id's protection.
    MSG_E demoted;
    demoted.fill_args("demoted");
    demoted.set_id(900);
    demoted.set_type(MSG_POST_TYPE_WARNING);
    demoted.post();
    auto posted = suite_test::messages();
    // Of the five messages posted so far only the two with id 900 arrive; 901, 902 and 903 are
    // dropped.
    ASSERT_EQ(2u, posted.size());
    EXPECT_EQ("text 900", posted[0].text);
    EXPECT_EQ("demoted", posted[1].text);

    // The silent forms accept everything and post nothing.
    std::unique_ptr<MSG_W> silent = std::make_unique<MSG_W_NULL>();
    // The name here lacks the usual form and the message gets a sub-message and a location, but
    // the count below must stay at 2.
    silent->fill_args("ignored %1!s!/WX", "x");
    silent->set_id(901);
    silent->add_msg(new MSG_I());
    silent->add_location(MSG_GEN_LOC_CHIP_AREA(1, 2, 3, 4));
    EXPECT_TRUE(silent->post());
    std::unique_ptr<MSG_I> silent_info = std::make_unique<MSG_I_NULL>();
    EXPECT_TRUE(silent_info->post());
    EXPECT_EQ(2u, suite_test::messages().size());
}

TEST_F(MsgTest, RegistrarKeepsKindsWarnsOnChangesAndUnregisters) {
    const unsigned ids[] = {5001, 5002};
    const int kinds[] = {MSG_POST_TYPE_INFO, MSG_POST_TYPE_WARNING};
    // Held by pointer so that the registration can be ended in mid-test with reset().
    auto outer = std::make_unique<MSG_ID_REGISTRAR>(ids, kinds, 2);
    EXPECT_EQ(MSG_POST_TYPE_INFO, suite::msg_registered_type(5001));
    EXPECT_EQ(MSG_POST_TYPE_WARNING, suite::msg_registered_type(5002));
    EXPECT_TRUE(suite_test::debug_lines("SUITE").empty());
    {
        const int again[] = {5001, 5002};
        // Only 5001 changes its kind. 5002 is registered again as a warning, so it adds no debug
        // line.
        const int other[] = {MSG_POST_TYPE_ERROR, MSG_POST_TYPE_WARNING};
        MSG_ID_REGISTRAR inner(again, other, 2);
        EXPECT_EQ(MSG_POST_TYPE_ERROR, suite::msg_registered_type(5001));
        EXPECT_EQ(std::vector<std::string>({"message id 5001 registered as Error, was Info"}),
                  suite_test::debug_lines("SUITE"));
    }
    // The inner registrar's end uncovers the earlier registration.
    EXPECT_EQ(MSG_POST_TYPE_INFO, suite::msg_registered_type(5001));
    outer.reset();
    EXPECT_FALSE(suite::msg_registered_type(5001).has_value());
    EXPECT_FALSE(suite::msg_registered_type(5002).has_value());
}

TEST_F(MsgTest, ReportsCountByKindAndTakeMessagesOfTheirOwn) {
    MSG_REPORT* def = msg_get_default_report();
    // The lambda owns the message and frees it after posting. The report is set after
    // construction, so it overrides one given to the constructor.
    auto post = [](MSG_POST* m, const char* text, MSG_REPORT* report) {
        std::unique_ptr<MSG_POST> owned(m);
        owned->fill_args(text);
        owned->set_report(report);
        return owned->post();
    };
    post(new MSG_E(), "e1", nullptr);
    post(new MSG_E(), "e2", nullptr);
    post(new MSG_W(), "w1", nullptr);
    post(new MSG_I(), "i1", nullptr);
    MSG_REPORT own;
    post(new MSG_E(&own), "own", nullptr);  // set_report(null) goes back to the default report
    post(new MSG_E(), "own2", &own);
    // The three errors are e1, e2 and own; own2 is counted in the other report only.
    EXPECT_EQ(3, def->get_message_count(MSG_POST_TYPE_ERROR));
    EXPECT_EQ(1, def->get_message_count(MSG_POST_TYPE_WARNING));
    EXPECT_EQ(1, def->get_message_count(MSG_POST_TYPE_INFO));
    EXPECT_EQ(0, def->get_message_count(MSG_POST_TYPE_CRITICAL_WARNING));
    ASSERT_EQ(1, own.get_message_count(MSG_POST_TYPE_ERROR));
    EXPECT_EQ("own2", own.get_messages()[0].text);
    // The host's list covers both reports, in the order of posting.
    EXPECT_EQ(std::vector<std::string>({"e1", "e2", "own", "own2"}), suite_test::message_texts(MSG_POST_TYPE_ERROR));
    suite::world_reset();
    suite::set_internal_errors_throw(true);
    // The default report is fetched again here, since def was obtained before the reset.
    EXPECT_EQ(0, msg_get_default_report()->get_message_count(MSG_POST_TYPE_ERROR));
}

TEST_F(MsgTest, SubMessagesAndLocationsStayWithTheMessage) {
    auto msg = std::make_unique<MSG_E>();
    msg->fill_args("The following DSP nodes require %1!d! DSP locations/EFDRGN_FSV_MAC_TOO_MANY_DSPS_IN_PWB", 12);
    msg->set_id(18730);
    MSG_GEN_LOC_NODE_LIST list;
    list.set_label("DSP locations in PWB \"r1\"");
    // A location can be added by value, as here, or by address, as with the second area below.
    list.add_node(MSG_GEN_LOC_CHIP_AREA(1, 2, 3, 4));
    MSG_GEN_LOC_CHIP_AREA second;
    second.set_area(5, 6, 7, 8);
    list.add_node(&second);
    msg_add_gen_loc_obj_to_msg(msg.get(), &list);
    auto* sub = new MSG_I();
    sub->fill_args("Node \"%1!s!\"/IFDRGN_FSV_ATOM_NAME", "top|m1");
    sub->set_id(184037);
    auto* subsub = new MSG_I();
    subsub->fill_args("%1!s!", "deeper");
    subsub->add_text_location("a.mif", MSG_TEXT_LOCATION_SCHEMA("a.mif", 0, 0, "", ""));
    // Sub-messages are passed as raw pointers that this test never deletes. The tree is built from
    // the inside out and is complete before the outer message is posted.
    sub->add_msg(subsub);
    msg->add_msg(sub);
    msg->add_msg(new MSG_I_NULL());  // a suppressed sub-message adds nothing
    msg->post();

    auto posted = suite_test::messages();
    ASSERT_EQ(1u, posted.size());
    const auto& m = posted[0];
    EXPECT_EQ(MSG_POST_TYPE_ERROR, m.kind);
    EXPECT_EQ(18730, m.id);
    EXPECT_EQ("FDRGN_FSV_MAC_TOO_MANY_DSPS_IN_PWB", m.name);
    ASSERT_EQ(1u, m.locations.size());
    EXPECT_EQ("node_list", m.locations[0].type);
    EXPECT_EQ("DSP locations in PWB \"r1\"", m.locations[0].label);
    ASSERT_EQ(2u, m.locations[0].children.size());
    // set_area takes x1, y1, x2, y2, so the second area of 5, 6, 7, 8 has x1 = 5 and y2 = 8.
    EXPECT_EQ(5, m.locations[0].children[1].x1);
    EXPECT_EQ(8, m.locations[0].children[1].y2);
    // Two sub-messages were added, but the silent one leaves no entry.
    ASSERT_EQ(1u, m.subs.size());
    EXPECT_EQ("FDRGN_FSV_ATOM_NAME", m.subs[0].name);
    ASSERT_EQ(1u, m.subs[0].subs.size());
    EXPECT_EQ("a.mif", m.subs[0].subs[0].locations.at(0).file);

    // The location list under the message (label, then each area); text
    // locations are not printed.
    EXPECT_EQ(std::vector<std::string>({"Error (18730): The following DSP nodes require 12 DSP locations",
                                        "    DSP locations in PWB \"r1\"", "        X1Y2X3Y4", "        X5Y6X7Y8",
                                        "    Info (184037): Node \"top|m1\"", "        Info: deeper"}),
              suite::msg_print_lines(m));
}

TEST_F(MsgTest, HostsPrintMessagesWhenPosted) {
    MSG_W quiet;
    quiet.fill_args("not printed");
    quiet.post();
    suite::msg_set_printing(true);
    MSG_W critical;
    critical.fill_args("Timing requirements not met/WFDRGN_X");
    critical.set_id(332148);
    // The W in the text was checked against the class when it was filled. The type set afterwards
    // only changes the printed heading, and the name is not printed.
    critical.set_type(MSG_POST_TYPE_CRITICAL_WARNING);
    testing::internal::CaptureStdout();
    critical.post();
    EXPECT_EQ("Critical Warning (332148): Timing requirements not met\n", testing::internal::GetCapturedStdout());
}

}  // namespace
