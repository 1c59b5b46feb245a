#pragma once
// Debug output of the fitter run driver: the module debug print, the
// fixed-signature debug prints, message posting and the work-around record.
#include <atomic>

class MSG_POST;

// Prints through the message library's debug channel under module "FDRGN".
void fdrgn_debug(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Whether module "FDRGN" prints debug output at this level; test it before
// building costly debug text.
bool fdrgn_debug_enabled(unsigned level);

// Out-of-line level-2 prints with fixed argument lists.
void fdrgn_debug_msg(const char* format);
void fdrgn_debug_msg(const char* format, unsigned value);
void fdrgn_debug_msg(const char* format, float a, float b);
void fdrgn_debug_msg(const char* format, const void* pointer);
void fdrgn_debug_msg(const char* format, const void* p1, unsigned u, const void* p2, int i);

// Posts a message made by a catalogue factory to the default report and
// deletes it. Returns the result of the post.
bool fdrgn_post_msg(MSG_POST* msg);

// A site that carries a temporary work-around; printed once per process.
class FDRGN_HACK_RECORD {
public:
    FDRGN_HACK_RECORD(const char* file, int line, const char* owner, unsigned tracking_case, const char* description)
        : m_file(file), m_line(line), m_owner(owner), m_case(tracking_case), m_description(description) {}

    // Prints the record the first time only.
    void print_once();

private:
    const char* m_file;
    int m_line;
    const char* m_owner;
    unsigned m_case;
    const char* m_description;
    std::atomic<bool> m_printed{false};
};
