#pragma once
// A fitter run over a small built design, closed in the tear-down before the
// facade and the design go; and checks over journal and debug lines.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_expert.h"
#include "fitter/fdrgn/fdrgn_main.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/dev/dbcm.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/fitcc.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"

namespace fdrgn_test {

// Whether the entries occur in this order (others may lie between).
inline bool in_order(const std::vector<std::string>& entries, const std::vector<std::string>& wanted) {
    auto it = entries.begin();
    for (const auto& w : wanted) {
        it = std::find(it, entries.end(), w);
        if (it == entries.end()) return false;
        ++it;
    }
    return true;
}

inline int count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// The device bundle of the open run's part over its netlist, as the fitter
// flow loads it before the post-plan operations.
inline void load_bundle() {
    FITCC_ENV* env = FITCC_ENV::get_env();
    DBCM_CHIP* chip = DBCM_DB_MANAGER::get_or_create_instance()->read_or_create_chip(env->get_cmp()->get_part());
    DBCM_BUNDLE_SINGLETON::create_instance(new DBCM_BUNDLE(chip, env->get_atom_netlist(), nullptr));
}

// The names of the messages posted so far, in post order.
inline std::vector<std::string> message_names() {
    std::vector<std::string> out;
    for (const suite_test::MESSAGE& m : suite_test::messages()) out.push_back(m.name);
    return out;
}

inline int count_fdrgn_debug(const std::string& line) { return count(suite_test::debug_lines("FDRGN"), line); }

// Pin x -> logic cell a -> register r.
inline suite_test::DESIGN_BUILDER small_design_builder(const std::string& part = "duskar_s1") {
    suite_test::DESIGN_BUILDER b(part);
    b.io_in("top|x")
        .lcell("top|a", 0xAAAA)
        .ff("top|r")
        .connect("top|x~input", CDB_OPORT_O, 0, "top|a", CDB_IPORT_DATAA)
        .connect("top|a", CDB_OPORT_COMBOUT, 0, "top|r", CDB_IPORT_D);
    return b;
}

// A fresh temporary folder that is the current directory for the object's
// life (an in-memory project's folder is the current directory).
class SCOPED_TEMP_CWD {
public:
    SCOPED_TEMP_CWD() : m_old(std::filesystem::current_path()) {
        char name[] = "/tmp/fdrgn_test_XXXXXX";
        m_dir = mkdtemp(name);
        std::filesystem::current_path(m_dir);
    }
    ~SCOPED_TEMP_CWD() {
        std::filesystem::current_path(m_old);
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    SCOPED_TEMP_CWD(const SCOPED_TEMP_CWD&) = delete;
    SCOPED_TEMP_CWD& operator=(const SCOPED_TEMP_CWD&) = delete;
    const std::string& dir() const { return m_dir; }

private:
    std::filesystem::path m_old;
    std::string m_dir;
};

using suite_test::read_file;

class RUN_TEST : public suite_test::WORLD_TEST {
protected:
    void open_design(suite_test::DESIGN_BUILDER&& builder) { open_design(builder); }
    void open_design(suite_test::DESIGN_BUILDER& builder) {
        if (FITCC_ENV::get_env() != nullptr || FDRGN_EXPERT::exists()) fdrgn_shutdown_fitter();
        m_cmp.reset();
        m_design = suite_test::DESIGN();
        m_design = builder.build();
        m_cmp = suite_test::make_facade(m_design);
    }
    void open_design(const std::string& part = "duskar_s1") { open_design(small_design_builder(part)); }
    // A design and an open run over it.
    void open_run(suite_test::DESIGN_BUILDER&& builder) { open_run(builder); }
    void open_run(suite_test::DESIGN_BUILDER& builder) {
        open_design(builder);
        ASSERT_TRUE(fdrgn_initialize_fitter(m_cmp.get()));
    }
    void open_run(const std::string& part = "duskar_s1") { open_run(small_design_builder(part)); }

    void TearDown() override {
        fdrgn_shutdown_fitter();
        m_cmp.reset();
        m_design = suite_test::DESIGN();
        suite_test::WORLD_TEST::TearDown();
    }

    suite_test::DESIGN m_design;
    std::unique_ptr<CMP_FACADE> m_cmp;
};

}  // namespace fdrgn_test
