/*
 * Rewrites a BLIF_MODEL in place so that registers stand between its pins and its logic.
 * blif_add_pipeline gathers the names in use, settles the clocks of the existing registers,
 * chooses new names, renames the signals inside the circuit and only then adds its registers. That
 * order matters: registers added before the renaming would have their own pin names rewritten too,
 * and an input's register would end up reading itself.
 */
#include "suite/io/blif_pipeline.h"

#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "suite/io/blif.h"

namespace suite::io {

namespace {

// Every signal field of the model a register or cover reads.
void for_each_use(BLIF_MODEL* model, const std::function<void(std::string&)>& f) {
    // Outputs of covers and registers are not visited, nor are the model's pin lists, so a rename
    // through here reaches readers alone. The caller renames the drivers separately.
    for (BLIF_COVER& c : model->covers)
        for (std::string& in : c.inputs) f(in);
    for (BLIF_LATCH& l : model->latches) {
        f(l.input);
        f(l.control);
        f(l.enable.signal);
        f(l.sync_reset.signal);
        f(l.async_reset.signal);
    }
}

}  // namespace

std::string blif_add_pipeline(BLIF_MODEL* model, unsigned stages) {
    std::set<std::string> names(model->inputs.begin(), model->inputs.end());
    names.insert(model->outputs.begin(), model->outputs.end());
    for (const BLIF_COVER& c : model->covers) names.insert(c.output);
    for (const BLIF_LATCH& l : model->latches) names.insert(l.output);
    for_each_use(model, [&](std::string& s) { names.insert(s); });
    // Inserting the name reserves it at once, so no two calls return the same one. If clk is taken
    // it tries clk_1, then clk_2.
    auto fresh = [&](const std::string& base) {
        std::string name = base;
        for (unsigned n = 1; !names.insert(name).second; ++n) name = base + "_" + std::to_string(n);
        return name;
    };

    std::set<std::string> clocks;
    for (const BLIF_LATCH& l : model->latches)
        if (!l.control.empty() && l.control != "NIL") clocks.insert(l.control);
    // With no clock or several there is no single one to write out, and these registers stay as
    // they are.
    if (clocks.size() == 1)
        for (BLIF_LATCH& l : model->latches)
            if (l.control.empty() || l.control == "NIL") l.control = *clocks.begin();

    const std::string clock = fresh("clk");
    auto add_register = [&](const std::string& in, const std::string& out, int line) {
        BLIF_LATCH l;
        l.input = in;
        l.output = out;
        l.type = "re";
        l.control = clock;
        l.line = line;
        model->latches.push_back(l);
    };
    auto line_of = [](const std::vector<int>& lines, std::size_t i) { return i < lines.size() ? lines[i] : 0; };

    // Readers of an input read its register; a clock input stays a clock.
    std::unordered_map<std::string, std::string> renamed;
    for (std::size_t i = 0; i < model->inputs.size(); ++i) {
        const std::string& in = model->inputs[i];
        if (clocks.count(in)) continue;
        renamed[in] = fresh(in + "~pipe");
    }
    // An output's driver and readers take a new name; the chain ends in the
    // output's own.
    if (stages > 0)
        for (const std::string& out : model->outputs) renamed[out] = fresh(out + "~pipe0");
    auto rename = [&](std::string& s) {
        auto it = renamed.find(s);
        if (it != renamed.end()) s = it->second;
    };
    for_each_use(model, rename);
    for (BLIF_COVER& c : model->covers) rename(c.output);
    for (BLIF_LATCH& l : model->latches) rename(l.output);

    for (std::size_t i = 0; i < model->inputs.size(); ++i) {
        auto it = renamed.find(model->inputs[i]);
        if (it != renamed.end()) add_register(model->inputs[i], it->second, line_of(model->input_lines, i));
    }
    // For output q and three stages the chain runs q~pipe0, q~pipe1, q~pipe2, q: the inner loop
    // adds two registers and the call after it the third.
    for (std::size_t i = 0; i < model->outputs.size() && stages > 0; ++i) {
        const std::string& out = model->outputs[i];
        std::string from = renamed[out];
        for (unsigned k = 1; k < stages; ++k) {
            const std::string to = fresh(out + "~pipe" + std::to_string(k));
            add_register(from, to, line_of(model->output_lines, i));
            from = to;
        }
        add_register(from, out, line_of(model->output_lines, i));
    }
    if (model->input_lines.size() == model->inputs.size()) model->input_lines.push_back(0);
    model->inputs.push_back(clock);
    return clock;
}

}  // namespace suite::io
