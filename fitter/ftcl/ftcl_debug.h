#pragma once
// Debug print of ecoshell: the message library's debug channel, module "FTCL".
void ftcl_debug(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
