#pragma once
// A scripted `eco` command for tests of code that evaluates eco words
// (the post-fit flows) without the ECO packages.
//
// install_scripted_eco(interp) sets up the package ::korvane::eco_advanced
// 1.0 in the interpreter with a command `eco` (imported into ::) that
// journals every call as "eco(<word>, <word>...)" and answers with the next
// scripted answer for its first word: queued answers first, then the word's
// default, else TCL_ERROR "eco <word>: no scripted answer". A later
// `load_package eco_advanced` finds the package set up and only imports it.
#include <tcl.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace suite_test {

struct ECO_ANSWER {
    std::string result;
    int code = TCL_OK;
};

void install_scripted_eco(Tcl_Interp* interp);
// Queues answers for the word (in order).
void script_eco(const std::string& word, std::initializer_list<ECO_ANSWER> answers);
// The word's answer once its queue is empty.
void script_eco_default(const std::string& word, const ECO_ANSWER& answer);
// Every call so far, each as the list of words it got (the journal's
// entries cannot tell a word holding ", " from two words).
std::vector<std::vector<std::string>> scripted_eco_calls();

}  // namespace suite_test
