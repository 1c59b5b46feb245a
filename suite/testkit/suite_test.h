#pragma once
// Test API of the stand-in: world fixture, journals, scripts, captures.
#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "suite/base/gen.h"
#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/msg/msg.h"

namespace suite_test {

// Resets the world, makes internal errors throw, captures debug lines up to
// level 3; fails at the end on undeclared leaks of outside objects and on an
// internal error that a Tcl command trampoline caught and the test did not
// take with last_tcl_internal_error().
class WORLD_TEST : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// Outside objects of this type may stay alive at the end of the test.
void declare_leak(const std::string& type);

std::vector<std::string> calls(const std::string& prefix = "");
void clear_calls();
void script(const std::string& operation, std::initializer_list<suite::SCRIPT_VALUE> values);
void script_default(const std::string& operation, suite::SCRIPT_VALUE value);

std::vector<std::string> debug_lines(const std::string& module = "", int max_level = 3);
std::vector<std::string> settings_read();

// Sets settings for its lifetime and restores the previous state (unset
// settings become unset again).
class SETTINGS_SCOPE {
public:
    explicit SETTINGS_SCOPE(std::initializer_list<std::pair<std::string, std::string>> values);
    ~SETTINGS_SCOPE();
    SETTINGS_SCOPE(const SETTINGS_SCOPE&) = delete;
    SETTINGS_SCOPE& operator=(const SETTINGS_SCOPE&) = delete;

private:
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> m_saved;
};

// Folder of the public benchmark circuits ("" when absent).
std::string benchmarks_dir();

// ---- Messages --------------------------------------------------------------
// A posted message: {kind (post type), id, name, text, subs, locations}.
using MESSAGE = suite::MSG_RECORD;

// Messages posted since the test began, in post order.
std::vector<MESSAGE> messages();
// Texts of the posted messages of one kind (MSG_POST_TYPE_*).
std::vector<std::string> message_texts(int kind);
// The message index suppresses this warning or info id from now on.
void suppress(int id);

// ---- Profiling, clock, Tcl -------------------------------------------------
std::vector<suite::PROFILE_SCOPE> profile_scopes();
// The clock of stopwatches and time functions stands at start until advanced.
void manual_clock(double start = 0.0);
void advance_clock(double seconds);
// The internal error a Tcl command trampoline caught last; taking it keeps
// the fixture from failing on it.
std::optional<suite::INTERNAL_ERROR> last_tcl_internal_error();

// ---- Small helpers ---------------------------------------------------------
// The whole file as written (empty when it cannot be read).
std::string read_file(const std::string& path);
// The text of the stand-in's architecture file (suite/data/arch/fabric_a.json).
std::string architecture_text();
// A data folder for `suite_data_dir` in the temporary folder, named name
// and this process's id: the stand-in's parts.json and, as
// arch/fabric_a.json, the architecture text given. Returns the folder.
std::string data_dir_with_architecture(const std::string& name, const std::string& text);
// The ids a range yields, in order.
template <class RANGE>
std::vector<int> ids(const RANGE& range) {
    std::vector<int> out;
    for (int id : range) out.push_back(id);
    return out;
}

}  // namespace suite_test

// Checks that statement raises the internal error with this condition text.
#define EXPECT_INTERNAL_ERROR(statement, condition_text)                                   \
    do {                                                                                    \
        bool korvane_raised_ = false;                                                       \
        try {                                                                               \
            statement;                                                                      \
        } catch (const suite::INTERNAL_ERROR& korvane_error_) {                             \
            korvane_raised_ = true;                                                         \
            EXPECT_EQ(std::string(condition_text), korvane_error_.condition);               \
        }                                                                                   \
        EXPECT_TRUE(korvane_raised_) << "no internal error from: " #statement;              \
    } while (0)

#define EXPECT_INTERNAL_ERROR_IN(statement, condition_text, module_name)                   \
    do {                                                                                    \
        bool korvane_raised_ = false;                                                       \
        try {                                                                               \
            statement;                                                                      \
        } catch (const suite::INTERNAL_ERROR& korvane_error_) {                             \
            korvane_raised_ = true;                                                         \
            EXPECT_EQ(std::string(condition_text), korvane_error_.condition);               \
            EXPECT_EQ(std::string(module_name), korvane_error_.module);                     \
        }                                                                                   \
        EXPECT_TRUE(korvane_raised_) << "no internal error from: " #statement;              \
    } while (0)
