#pragma once
// Settings library: one store of named settings (name -> text).
//
// Sources, later ones winning: the file named by KORVANE_INI_FILE, else
// korvane.ini in the working directory (read at first access); the project's
// korvane.ini (project open; never overrides the environment or the API);
// the environment variable KORVANE_INI ("name=value;..."); API writes.
// An empty value reads as unset. Works during static initialisation.
#include <map>
#include <string>
#include <vector>

enum VANDREL_BOOL : int { VANDREL_FALSE = 0, VANDREL_TRUE = 1 };

VANDREL_BOOL cfg_is_on(const char* name, bool default_value);
int cfg_get_int_value(const char* name, int default_value);
double cfg_get_double_value(const char* name, double default_value);
// "" when unset.
std::string cfg_get_value(const char* name);

void cfg_set_on(const char* name);
void cfg_set_off(const char* name);
void cfg_set_value(const char* name, const std::string& value);
void cfg_set_int_value(const char* name, int value);

namespace suite {

// Removes an API write so that the lower sources show through again.
void cfg_unset(const std::string& name);
// Loads a settings file ("name = value" lines, '#' comments) as project
// settings: they do not override the environment or API writes.
bool cfg_load_project_file(const std::string& path);
void cfg_clear_project();
// Effective value, or nothing when unset (empty counts as unset).
bool cfg_lookup(const std::string& name, std::string* value);
// Names in read order, once each, since the last clear.
std::vector<std::string> cfg_reads();
void cfg_clear_reads();
// Parses "name = value" lines; shared with the hosts' --ini handling.
std::map<std::string, std::string> cfg_parse_file(const std::string& path, bool* ok);

}  // namespace suite
