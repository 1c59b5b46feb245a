#pragma once
// Version of the suite, as reports print it.

// "<major>.<minor>", e.g. "1.0".
const char* ver_get_version_with_minor();
// The build number, e.g. "100".
const char* ver_get_build_number_string();
