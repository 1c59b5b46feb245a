#pragma once
// Fitter report library: the split of the fitter's messages into their own
// report section. Recording.

// Journal "frpt_create_split_fit_message_report(<stage>)".
void frpt_create_split_fit_message_report(const char* stage);
