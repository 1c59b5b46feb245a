/*
 * Journals the rule query, converting both QString names to std::string for the record.
 */
#include "suite/fit/drc.h"

#include "suite/base/journal.h"

bool DRC_RULE_UTIL::enabled_rules_exist(const QString& stage, const QString& executable) {
    return suite::record_bool("DRC_RULE_UTIL::enabled_rules_exist", false, stage.toStdString(),
                              executable.toStdString());
}
