/*
 * Puts a Tcl command in place of eco that answers from a script instead of editing anything. Tests
 * fill the script through script_eco and script_eco_default, and scripted_eco_cmd records each
 * call before it looks for an answer. The script lives in a world slot and not in the interpreter,
 * so answers can be set before or after install_scripted_eco.
 */
#include "suite/testkit/scripted_eco.h"

#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "suite/base/journal.h"
#include "suite/base/world.h"

namespace suite_test {

namespace {

struct ECO_SCRIPT {
    std::map<std::string, std::deque<ECO_ANSWER>> queued;
    std::map<std::string, ECO_ANSWER> defaults;
    std::vector<std::vector<std::string>> calls;
};

ECO_SCRIPT& eco_script() { return suite::world_slot<ECO_SCRIPT>(); }

std::optional<ECO_ANSWER> take_answer(const std::string& word) {
    ECO_SCRIPT& s = eco_script();
    // A drained queue stays in the map, hence the check for empty. Defaults are not used up: with
    // A, B queued and default C, four calls get A, B, C, C.
    if (auto q = s.queued.find(word); q != s.queued.end() && !q->second.empty()) {
        ECO_ANSWER a = q->second.front();
        q->second.pop_front();
        return a;
    }
    if (auto d = s.defaults.find(word); d != s.defaults.end()) return d->second;
    return std::nullopt;
}

int scripted_eco_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    std::vector<std::string> words;
    for (int i = 1; i < objc; ++i) words.emplace_back(Tcl_GetString(objv[i]));
    std::string entry = "eco(";
    for (std::size_t i = 0; i < words.size(); ++i) entry += (i ? ", " : "") + words[i];
    suite::journal_add(entry + ")");
    // Recorded before the lookup, so calls that end without an answer are listed too.
    eco_script().calls.push_back(words);
    // A bare eco looks up the empty word, which can be scripted like any other.
    const std::string word = words.empty() ? std::string() : words.front();
    const std::optional<ECO_ANSWER> answer = take_answer(word);
    if (!answer) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(("eco " + word + ": no scripted answer").c_str(), -1));
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Tcl_NewStringObj(answer->result.c_str(), -1));
    return answer->code;
}

}  // namespace

void install_scripted_eco(Tcl_Interp* interp) {
    // The order matters: the namespace must exist before the command is created in it, and the
    // import at the end needs both the command and the export pattern.
    Tcl_Eval(interp, "namespace eval ::korvane::eco_advanced { namespace export * }");
    Tcl_CreateObjCommand(interp, "::korvane::eco_advanced::eco", scripted_eco_cmd, nullptr, nullptr);
    Tcl_PkgProvide(interp, "::korvane::eco_advanced", "1.0");
    Tcl_Eval(interp, "namespace import -force ::korvane::eco_advanced::eco");
    // Clears what the evaluations above left as the interpreter's result.
    Tcl_ResetResult(interp);
}

void script_eco(const std::string& word, std::initializer_list<ECO_ANSWER> answers) {
    auto& queue = eco_script().queued[word];
    queue.insert(queue.end(), answers.begin(), answers.end());
}

void script_eco_default(const std::string& word, const ECO_ANSWER& answer) { eco_script().defaults[word] = answer; }

std::vector<std::vector<std::string>> scripted_eco_calls() { return eco_script().calls; }

}  // namespace suite_test
