#pragma once
// A fitted-design test with a Tcl session that has loaded the eco package:
// the change engine's process-wide settings start from their defaults, and
// the ECO design is unloaded at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"

class ECO_SESSION_TEST : public suite_test::FIT_ENV_TEST {
protected:
    void SetUp() override {
        FIT_ENV_TEST::SetUp();
        ftcl_eco_engine_settings() = FTCL_ECO_ENGINE_SETTINGS();
        m_tcl = std::make_unique<suite_test::TCL_SESSION>();
        ASSERT_EQ(TCL_OK, m_tcl->eval("load_package eco").code);
    }
    void TearDown() override {
        m_tcl->eval("eco unload_design");
        m_tcl.reset();
        FIT_ENV_TEST::TearDown();
    }
    // The words parsed as the eco command parses its own ("eco" first),
    // then handed to op with the session's interpreter, whose result starts
    // as "untouched": op's answer and the result it left.
    template <typename OP>
    std::pair<bool, std::string> run_parsed(const std::vector<std::string>& words, OP op) {
        std::vector<Tcl_Obj*> objs;
        for (const std::string& w : words) {
            objs.push_back(Tcl_NewStringObj(w.c_str(), -1));
            Tcl_IncrRefCount(objs.back());
        }
        VTCL_ARGS args;
        bool done = false;
        EXPECT_EQ(TCL_OK, ftcl_process_eco_args(&args, &done, static_cast<int>(objs.size()), objs.data()));
        Tcl_Interp* interp = m_tcl->interp();
        Tcl_SetObjResult(interp, Tcl_NewStringObj("untouched", -1));
        const bool ok = op(interp, &args);
        for (Tcl_Obj* o : objs) Tcl_DecrRefCount(o);
        return {ok, Tcl_GetStringResult(interp)};
    }
    // The result of a script that must answer TCL_OK.
    std::string result(const std::string& script) {
        const suite_test::TCL_RESULT r = m_tcl->eval(script);
        EXPECT_EQ(TCL_OK, r.code) << script << ": " << r.result;
        return r.result;
    }
    CDB_RE_ROUTING* routing() const { return m_env->get_chip_db_entry()->get_routing(); }
    std::unique_ptr<suite_test::TCL_SESSION> m_tcl;
};

// The FTCL debug lines posted since a mark (a fixture mixes it in).
class FTCL_LINES_SINCE_MARK {
protected:
    void mark() { m_mark = suite_test::debug_lines("FTCL").size(); }
    std::vector<std::string> lines() const {
        const std::vector<std::string> all = suite_test::debug_lines("FTCL");
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(m_mark, all.size())),
                                        all.end());
    }
    bool has_line(const std::string& line) const {
        const std::vector<std::string> l = lines();
        return std::find(l.begin(), l.end(), line) != l.end();
    }
    std::size_t count_prefix(const std::string& prefix) const {
        return count_lines([&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
    }
    std::size_t count_containing(const std::string& part) const {
        return count_lines([&](const std::string& s) { return s.find(part) != std::string::npos; });
    }

private:
    template <typename PRED>
    std::size_t count_lines(PRED pred) const {
        const std::vector<std::string> l = lines();
        return static_cast<std::size_t>(std::count_if(l.begin(), l.end(), pred));
    }
    std::size_t m_mark = 0;
};
