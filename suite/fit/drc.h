#pragma once
// Design-rule check library (recording): the query whether rules are
// enabled for a stage of an executable. Rule and stage names travel as
// QString.
#include <QString>

class DRC_RULE_UTIL {
public:
    // Journal "DRC_RULE_UTIL::enabled_rules_exist(<stage>, <executable>)";
    // the script of that name answers, else false.
    static bool enabled_rules_exist(const QString& stage, const QString& executable);
};
