/*
 * Supplies the fixed version and build strings as literals.
 */
#include "suite/base/ver.h"

const char* ver_get_version_with_minor() { return "1.0"; }

const char* ver_get_build_number_string() { return "100"; }
