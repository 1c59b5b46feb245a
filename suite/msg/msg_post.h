#pragma once
// Message library: message objects, reports, the message index, id
// registration and message locations. Included by msg.h.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

// Post types of the message library.
enum MSG_POST_TYPE : int {
    MSG_POST_TYPE_ERROR = 0,
    MSG_POST_TYPE_INFO = 1,
    MSG_POST_TYPE_WARNING = 2,
    MSG_POST_TYPE_CRITICAL_WARNING = 3,
};

namespace suite {

// One argument of MSG_BASE::fill_args, captured with its type so that a
// placeholder can be rendered with its own printf conversion.
struct MSG_ARG {
    enum KIND { SIGNED, UNSIGNED, REAL, TEXT, POINTER } kind = TEXT;
    long long s = 0;
    unsigned long long u = 0;
    double d = 0.0;
    std::string text;
    const void* p = nullptr;
    int bytes = 0;  // width of an integer argument, for %u / %x of a negative value
};

inline MSG_ARG msg_arg(const std::string& v) { MSG_ARG a; a.text = v; return a; }
inline MSG_ARG msg_arg(const char* v) { MSG_ARG a; a.text = v ? v : "(null)"; return a; }
inline MSG_ARG msg_arg(char* v) { return msg_arg(static_cast<const char*>(v)); }
template <class T>
MSG_ARG msg_arg(const T& v) {
    MSG_ARG a;
    if constexpr (std::is_enum_v<T>) {
        return msg_arg(static_cast<std::underlying_type_t<T>>(v));
    } else if constexpr (std::is_floating_point_v<T>) {
        a.kind = MSG_ARG::REAL;
        a.d = static_cast<double>(v);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        a.kind = MSG_ARG::SIGNED;
        a.s = static_cast<long long>(v);
        a.bytes = sizeof(T);
    } else if constexpr (std::is_integral_v<T>) {
        a.kind = MSG_ARG::UNSIGNED;
        a.u = static_cast<unsigned long long>(v);
        a.bytes = sizeof(T);
    } else if constexpr (std::is_pointer_v<T>) {
        a.kind = MSG_ARG::POINTER;
        a.p = static_cast<const void*>(v);
    } else {
        static_assert(std::is_arithmetic_v<T>, "unsupported message argument type");
    }
    return a;
}

// Expands %<n>!<printf conversion>! placeholders; a missing argument renders
// as <%n?>. A placeholder without the !...! part is taken as %<n>!s!.
std::string msg_expand(const std::string& text, const std::vector<MSG_ARG>& args);

// A location attached to a posted message, as the test kit sees it.
struct MSG_LOCATION_RECORD {
    std::string type;  // "node_list", "chip_area" or "text"
    std::string label;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // chip area
    std::string text;                   // text location: text and schema
    std::string file;
    int line = 0, column = 0;
    std::vector<MSG_LOCATION_RECORD> children;  // node list
};

// A posted message (or a sub-message of one).
struct MSG_RECORD {
    int kind = MSG_POST_TYPE_INFO;  // post type
    int id = 0;
    std::string name;  // message name without the kind letter; "" when none
    std::string text;  // expanded text
    std::vector<MSG_RECORD> subs;
    std::vector<MSG_LOCATION_RECORD> locations;
};

// Messages posted since the last world reset, in post order, any report.
std::vector<MSG_RECORD> msg_posted();

// Hosts print every message when it is posted (stdout):
// "Error (<id>): <text>", its location lists (label, then each area) and
// then its sub-messages, indented four blanks per level.
void msg_set_printing(bool on);
bool msg_is_printing();
// The lines a posted message prints as.
std::vector<std::string> msg_print_lines(const MSG_RECORD& record);

// Id registration, kept outside the resettable world: registrars live from
// library load to unload.
std::optional<int> msg_registered_type(int id);

// Ids suppressed through the test API (beside the setting suite_suppress_msg_ids).
void msg_suppress(int id);

}  // namespace suite

class MSG_BASE;

// Report that posted messages go to; counts them by post type.
class MSG_REPORT {
public:
    MSG_REPORT() = default;
    MSG_REPORT(const MSG_REPORT&) = delete;
    MSG_REPORT& operator=(const MSG_REPORT&) = delete;

    int get_message_count(int post_type) const;
    const std::vector<suite::MSG_RECORD>& get_messages() const { return m_messages; }
    void add(const suite::MSG_RECORD& record);

private:
    std::vector<suite::MSG_RECORD> m_messages;
};

MSG_REPORT* msg_get_default_report();

// ---- Locations -------------------------------------------------------------

class MSG_GEN_LOC_OBJ {
public:
    virtual ~MSG_GEN_LOC_OBJ() = default;
    void set_label(const std::string& label) { m_label = label; }
    const std::string& get_label() const { return m_label; }
    virtual std::unique_ptr<MSG_GEN_LOC_OBJ> clone() const = 0;
    virtual suite::MSG_LOCATION_RECORD to_record() const = 0;

private:
    std::string m_label;
};

class MSG_GEN_LOC_CHIP_AREA : public MSG_GEN_LOC_OBJ {
public:
    MSG_GEN_LOC_CHIP_AREA() = default;
    MSG_GEN_LOC_CHIP_AREA(int x1, int y1, int x2, int y2) { set_area(x1, y1, x2, y2); }
    void set_area(int x1, int y1, int x2, int y2) {
        m_x1 = x1; m_y1 = y1; m_x2 = x2; m_y2 = y2;
    }
    std::unique_ptr<MSG_GEN_LOC_OBJ> clone() const override { return std::make_unique<MSG_GEN_LOC_CHIP_AREA>(*this); }
    suite::MSG_LOCATION_RECORD to_record() const override;

private:
    int m_x1 = 0, m_y1 = 0, m_x2 = 0, m_y2 = 0;
};

// A list of locations; it keeps copies of what is added.
class MSG_GEN_LOC_NODE_LIST : public MSG_GEN_LOC_OBJ {
public:
    MSG_GEN_LOC_NODE_LIST() = default;
    MSG_GEN_LOC_NODE_LIST(const MSG_GEN_LOC_NODE_LIST& o);
    MSG_GEN_LOC_NODE_LIST& operator=(const MSG_GEN_LOC_NODE_LIST&) = delete;
    void add_node(const MSG_GEN_LOC_OBJ& node) { m_nodes.push_back(node.clone()); }
    void add_node(const MSG_GEN_LOC_OBJ* node) { if (node) add_node(*node); }
    std::size_t size() const { return m_nodes.size(); }
    std::unique_ptr<MSG_GEN_LOC_OBJ> clone() const override { return std::make_unique<MSG_GEN_LOC_NODE_LIST>(*this); }
    suite::MSG_LOCATION_RECORD to_record() const override;

private:
    std::vector<std::unique_ptr<MSG_GEN_LOC_OBJ>> m_nodes;
};

// A position in a text file (name, line, column and two free texts).
struct MSG_TEXT_LOCATION_SCHEMA {
    MSG_TEXT_LOCATION_SCHEMA(std::string file_name, int line_number, int column_number, std::string text_a = "",
                             std::string text_b = "")
        : file(std::move(file_name)), line(line_number), column(column_number), a(std::move(text_a)),
          b(std::move(text_b)) {}
    std::string file;
    int line = 0;
    int column = 0;
    std::string a;
    std::string b;
};

// ---- Message objects -------------------------------------------------------

class MSG_BASE {
public:
    virtual ~MSG_BASE();
    MSG_BASE(const MSG_BASE&) = delete;
    MSG_BASE& operator=(const MSG_BASE&) = delete;

    // text is "<text>/<kind letter><NAME>"; the letter must fit the kind.
    template <class... ARGS>
    void fill_args(const char* text, const ARGS&... args) {
        fill_args_v(text, std::vector<suite::MSG_ARG>{suite::msg_arg(args)...});
    }
    virtual void fill_args_v(const char* text, std::vector<suite::MSG_ARG> args);
    virtual void set_id(int id) { m_id = id; }
    // Null: the default report.
    virtual void set_report(MSG_REPORT* report) { m_report = report; }
    // Takes ownership of the sub-message; a silent one is dropped.
    virtual void add_msg(MSG_BASE* sub);
    virtual void add_location(const MSG_GEN_LOC_OBJ& location);
    virtual void add_text_location(const std::string& text, const MSG_TEXT_LOCATION_SCHEMA& schema);
    virtual bool is_null() const { return false; }

    int get_id() const { return m_id; }
    int get_type() const { return m_type; }
    const std::string& get_name() const { return m_name; }
    const std::string& get_text() const { return m_text; }
    MSG_REPORT* get_report() const { return m_report; }
    suite::MSG_RECORD to_record() const;

protected:
    MSG_BASE(int type, MSG_REPORT* report) : m_type(type), m_report(report) {}
    int m_type;
    // Kind the object was built as; the letter of its stored text must match.
    int m_built_type = -1;

private:
    MSG_REPORT* m_report = nullptr;
    int m_id = 0;
    std::string m_name;
    std::string m_text;
    std::vector<std::unique_ptr<MSG_BASE>> m_subs;
    std::vector<suite::MSG_LOCATION_RECORD> m_locations;
};

class MSG_POST : public MSG_BASE {
public:
    // Appends the message to its report; a suppressed warning or info is
    // dropped. True when the message was accepted.
    virtual bool post();
    // Post type 0 error, 1 info, 2 warning, 3 critical warning.
    virtual void set_type(int post_type) { m_type = post_type; }

protected:
    MSG_POST(int type, MSG_REPORT* report) : MSG_BASE(type, report) { m_built_type = type; }
};

class MSG_E : public MSG_POST {
public:
    explicit MSG_E(MSG_REPORT* report = nullptr) : MSG_POST(MSG_POST_TYPE_ERROR, report) {}
};

class MSG_W : public MSG_POST {
public:
    explicit MSG_W(MSG_REPORT* report = nullptr) : MSG_POST(MSG_POST_TYPE_WARNING, report) {}
};

class MSG_I : public MSG_POST {
public:
    explicit MSG_I(MSG_REPORT* report = nullptr) : MSG_POST(MSG_POST_TYPE_INFO, report) {}
};

// Silent forms: accept every call, keep nothing, post nothing.
namespace suite {
template <class KIND>
class MSG_SILENT : public KIND {
public:
    void fill_args_v(const char*, std::vector<MSG_ARG>) override {}
    void set_id(int) override {}
    void set_report(MSG_REPORT*) override {}
    void add_msg(MSG_BASE* sub) override { delete sub; }
    void add_location(const MSG_GEN_LOC_OBJ&) override {}
    void add_text_location(const std::string&, const MSG_TEXT_LOCATION_SCHEMA&) override {}
    bool is_null() const override { return true; }
    bool post() override { return true; }
    void set_type(int) override {}
};
}  // namespace suite

class MSG_W_NULL : public suite::MSG_SILENT<MSG_W> {
public:
    MSG_W_NULL() = default;
};

class MSG_I_NULL : public suite::MSG_SILENT<MSG_I> {
public:
    MSG_I_NULL() = default;
};

// Copies the location into the message.
void msg_add_gen_loc_obj_to_msg(MSG_BASE* msg, const MSG_GEN_LOC_OBJ* location);
inline void msg_add_gen_loc_obj_to_msg(MSG_BASE* msg, const MSG_GEN_LOC_OBJ& location) {
    msg_add_gen_loc_obj_to_msg(msg, &location);
}

// Which message ids are suppressed: warnings and infos named by the setting
// suite_suppress_msg_ids (comma or blank separated) or the test API. An id
// registered as an error is never suppressed.
class MSG_INDEX {
public:
    static MSG_INDEX* get_default_index();
    bool is_suppressed(int id) const;
};

// Registers message ids with their post types (0 error, 1 info, 2 warning)
// for its lifetime.
class MSG_ID_REGISTRAR {
public:
    template <class ID, class KIND>
    MSG_ID_REGISTRAR(const ID* ids, const KIND* kinds, std::size_t count) {
        std::vector<std::pair<int, int>> entries;
        entries.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            entries.emplace_back(static_cast<int>(ids[i]), static_cast<int>(kinds[i]));
        register_ids(entries);
    }
    ~MSG_ID_REGISTRAR();
    MSG_ID_REGISTRAR(const MSG_ID_REGISTRAR&) = delete;
    MSG_ID_REGISTRAR& operator=(const MSG_ID_REGISTRAR&) = delete;

private:
    void register_ids(const std::vector<std::pair<int, int>>& entries);
    std::vector<int> m_ids;
};
