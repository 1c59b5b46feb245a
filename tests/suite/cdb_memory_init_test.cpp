// Memory initialisation of RAM atoms: the MIF and HEX readers, an atom's
// reconfiguration from a file, its file name and contents in design files,
// and the project's source-file list with its kept stamps and digests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "h/ktl_md5_sys.h"
#include "suite/base/flow_file_util.h"
#include "suite/cdb/cdb_reconfig_info.h"
#include "suite/hdb/hdb_source_file.h"
#include "suite/hdb/khd.h"
#include "suite/io/design_json.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/ram_mif_fixtures.h"
#include "tests/suite/design_blif_text.h"
#include "tests/suite/little_project.h"

namespace {

namespace fs = std::filesystem;

// Tests how memory contents reach RAM atoms and how a project lists the files holding them. Most
// tests write small files through the fixture into a directory named after the process id, emptied
// before each test and removed after it. The file texts go through the MIF/HEX reader, then
// through the reconfiguration of single atoms, while design files are read from and written to
// strings. The last test works on a small project instead, and its second open checks what the
// first close kept.
class MemoryInitTest : public suite_test::WORLD_TEST {
protected:
    void SetUp() override {
        WORLD_TEST::SetUp();
        m_dir = fs::temp_directory_path() / ("korvane_mem_init_" + std::to_string(::getpid()));
        // A process id can come round again, so files left by an earlier run that broke off are
        // removed before the directory is made.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        fs::remove_all(m_dir);
        WORLD_TEST::TearDown();
    }
    // Returns the full path, which is what the reader and CDB_RECONFIG_INFO are given. SetUp makes
    // only m_dir, so for a name such as "src/a.mif" the subdirectory is left to write_file.
    std::string write(const std::string& name, const std::string& text) {
        suite_test::write_file(m_dir.string(), name, text);
        return (m_dir / name).string();
    }
    fs::path m_dir;
};

TEST_F(MemoryInitTest, ReadersTakeMifAndHexFormsAndRefuseBrokenFiles) {
    struct CASE {
        const char* what;
        const char* text;
        bool ok;
        unsigned width;
        // One word per address, gaps included as 0; refused cases leave it empty because it is not
        // compared for them.
        std::vector<std::uint64_t> words;  // when ok
    };
    // In the first case 0A and 0B fill addresses 0 and 1, the range fills 3 to 5 with FF, and
    // address 2, which is not named, reads 0. A decimal -1 in four bits becomes 0xF. In the HEX
    // records the last byte brings the sum to zero: 01+00+00+00+12 is 13, so ED is right and EE is
    // refused. The two-byte record at address 1 fills word 1, so its address counts words there.
    const CASE cases[] = {
        {"hex radix, consecutive values, a range, comments",
         "-- a table\nWIDTH=8; DEPTH=6;\nADDRESS_RADIX=HEX; DATA_RADIX=HEX;\n% block\ncomment %\nCONTENT BEGIN\n"
         "0 : 0A 0B;\n[3..5] : FF;\nEND;\n",
         true,
         8,
         {0x0A, 0x0B, 0, 0xFF, 0xFF, 0xFF}},
        {"binary data, decimal addresses",
         "WIDTH=4;DEPTH=2;ADDRESS_RADIX=DEC;DATA_RADIX=BIN;CONTENT BEGIN 1 : 1010; END;",
         true,
         4,
         {0, 0xA}},
        {"negative decimal", "WIDTH=4;DEPTH=1;DATA_RADIX=DEC;CONTENT BEGIN 0 : -1; END;", true, 4, {0xF}},
        {"a range repeating two values", "WIDTH=8;DEPTH=4;CONTENT BEGIN [0..3] : 1 2; END;", true, 8, {1, 2, 1, 2}},
        {"value wider than WIDTH", "WIDTH=4;DEPTH=1;CONTENT BEGIN 0 : 1F; END;", false, 0, {}},
        {"address beyond DEPTH", "WIDTH=8;DEPTH=2;CONTENT BEGIN 1 : 1 2; END;", false, 0, {}},
        {"no WIDTH", "DEPTH=2;CONTENT BEGIN 0 : 1; END;", false, 0, {}},
        {"no END", "WIDTH=8;DEPTH=2;CONTENT BEGIN 0 : 1;", false, 0, {}},
        {"unknown radix", "WIDTH=8;DEPTH=2;DATA_RADIX=ROMAN;CONTENT BEGIN 0 : 1; END;", false, 0, {}},
        {"a bad digit", "WIDTH=8;DEPTH=2;DATA_RADIX=BIN;CONTENT BEGIN 0 : 12; END;", false, 0, {}},
        {"unterminated comment", "% WIDTH=8;DEPTH=2;CONTENT BEGIN 0 : 1; END;", false, 0, {}},
        {"hex records, a gap, an extended address",
         ":0100000012ED\n:0100020034C9\n:020000040000FA\n:00000001FF\n",
         true,
         8,
         {0x12, 0, 0x34}},
        {"hex two-byte words", ":020001001234B7\n:00000001FF\n", true, 16, {0, 0x1234}},
        {"hex bad checksum", ":0100000012EE\n:00000001FF\n", false, 0, {}},
        {"hex without end record", ":0100000012ED\n", false, 0, {}},
        {"hex count not matching", ":0200000012EC\n:00000001FF\n", false, 0, {}},
        {"hex mixed widths", ":0100000012ED\n:020001001234B7\n:00000001FF\n", false, 0, {}},
    };
    for (const CASE& c : cases) {
        // The HEX texts are stored under the name f.mif too, so the reader has to tell the two
        // forms apart by content and not by extension.
        const std::string path = write("f.mif", c.text);
        CDB_MEMORY_IMAGE image;
        // A marker no case expects: a refused file has to leave the caller's image alone, and the
        // 99 still being there shows it.
        image.width = 99;
        std::string error;
        EXPECT_EQ(c.ok, cdb_read_memory_init_file(path, &image, &error)) << c.what << ": " << error;
        if (c.ok) {
            EXPECT_EQ(c.width, image.width) << c.what;
            EXPECT_EQ(c.words, image.words) << c.what;
        } else {
            EXPECT_FALSE(error.empty()) << c.what;
            EXPECT_EQ(99u, image.width) << c.what;
        }
    }
    CDB_MEMORY_IMAGE image;
    std::string error;
    EXPECT_FALSE(cdb_read_memory_init_file((m_dir / "missing.mif").string(), &image, &error));
}

// Usage 1 and true only for the atom's own file (relative to the project
// directory), usage 0 when that file is broken, 2 otherwise.
TEST_F(MemoryInitTest, AnAtomTakesOnlyItsOwnReadableFile) {
    suite_test::DESIGN d = suite_test::DESIGN_BUILDER().ram("r").lutram("l").ram("none").ff("f").build();
    const std::string good = write("src/a.mif", suite_test::mif_text(8, 4, 7));
    const std::string broken = write("src/b.mif", "WIDTH=8;");
    // The atom keeps the name relative to the project directory, while the cases pass absolute
    // paths; the FIO_PATH of m_dir given to CDB_RECONFIG_INFO connects the two.
    CDB_MEMORY_INIT::set_init_file(d.atom("r"), "src/a.mif");
    CDB_MEMORY_INIT::set_init_file(d.atom("l"), "src/b.mif");
    struct CASE {
        const char* atom;
        std::string path;
        int usage;
        bool took;
    };
    // The rows run in order on one design. The path through "src/.." must match as the same file,
    // so paths cannot be compared as plain text. The rows after the first two are refused and must
    // not disturb the contents "r" already took.
    const CASE cases[] = {
        {"r", good, CDB_RECONFIG_INFO::MIF_USED, true},
        {"r", (m_dir / "src/../src/a.mif").string(), CDB_RECONFIG_INFO::MIF_USED, true},
        {"r", broken, CDB_RECONFIG_INFO::MIF_NOT_USED, false},
        {"l", broken, CDB_RECONFIG_INFO::ILLEGAL_MIF_USAGE, false},
        {"l", good, CDB_RECONFIG_INFO::MIF_NOT_USED, false},
        {"none", good, CDB_RECONFIG_INFO::MIF_NOT_USED, false},
        {"f", good, CDB_RECONFIG_INFO::MIF_NOT_USED, false},
    };
    for (const CASE& c : cases) {
        CDB_RECONFIG_INFO info(c.path, FIO_PATH(m_dir.string()), nullptr);
        EXPECT_EQ(c.took, cdb_atom_reconfigure(d.atom(c.atom), info)) << c.atom << " " << c.path;
        EXPECT_EQ(c.usage, info.get_mif_file_usage()) << c.atom << " " << c.path;
    }
    ASSERT_NE(nullptr, CDB_MEMORY_INIT::get_contents(d.atom("r")));
    // These are the words of src/a.mif, still there after "r" was offered the broken src/b.mif,
    // which is not its own file.
    EXPECT_EQ((std::vector<std::uint64_t>{7, 8, 9, 10}), CDB_MEMORY_INIT::get_contents(d.atom("r"))->words);
    EXPECT_EQ(nullptr, CDB_MEMORY_INIT::get_contents(d.atom("l")));
}

// Atom "r" carries both a file name and contents, "l" a name alone, so the two are seen to be kept
// independently.
TEST_F(MemoryInitTest, DesignFilesKeepTheFileNameAndTheContents) {
    const std::string text = R"({"format": "korvane-design", "version": 1, "name": "m", "partitions": [
 {"name": "root", "atoms": [
  {"name": "r", "kind": "RAM", "params": {"INIT_FILE": "src/rom.mif"},
   "init_data": {"width": 8, "words": ["0x1", "0xff"]}},
  {"name": "l", "kind": "LUTRAM", "params": {"INIT_FILE": "src/l.hex"}}]}]})";
    suite::io::DESIGN_DATA d;
    std::string error;
    ASSERT_TRUE(suite::io::design_json_read_text(text, "m.json", &d, &error)) << error;
    const CDB_ATOM_NODE* r = suite_tests::find(d.top(), "r");
    ASSERT_NE(nullptr, CDB_MEMORY_INIT::get_init_file(r));
    EXPECT_EQ("src/rom.mif", *CDB_MEMORY_INIT::get_init_file(r));
    ASSERT_NE(nullptr, CDB_MEMORY_INIT::get_contents(r));
    EXPECT_EQ((CDB_MEMORY_IMAGE{8, {1, 0xFF}}), *CDB_MEMORY_INIT::get_contents(r));
    // A file name by itself loads nothing: without "init_data" the contents stay null.
    EXPECT_EQ(nullptr, CDB_MEMORY_INIT::get_contents(suite_tests::find(d.top(), "l")));
    const std::string written = suite::io::design_json_write_text(d);
    suite::io::DESIGN_DATA back;
    ASSERT_TRUE(suite::io::design_json_read_text(written, "m.json", &back, &error)) << error;
    // Comparing the second text with the first covers every field the writer puts out, without
    // listing them here.
    EXPECT_EQ(written, suite::io::design_json_write_text(back));

    // Each atom breaks one rule: a file name on a flip-flop, a number as the name, an empty name,
    // contents without a width, and a word without its 0x prefix. The document built around them
    // in the loop is otherwise well formed, so the refusal comes from the atom.
    const char* refused[] = {
        R"({"name": "f", "kind": "FF", "params": {"INIT_FILE": "src/rom.mif"}})",
        R"({"name": "r", "kind": "RAM", "params": {"INIT_FILE": 3}})",
        R"({"name": "r", "kind": "RAM", "params": {"INIT_FILE": ""}})",
        R"({"name": "r", "kind": "RAM", "init_data": {"words": ["0x1"]}})",
        R"({"name": "r", "kind": "RAM", "init_data": {"width": 8, "words": ["12"]}})",
    };
    for (const char* atom : refused) {
        const std::string bad = std::string(R"({"format": "korvane-design", "version": 1, "name": "m", "partitions": [
 {"name": "root", "atoms": [)") +
                                atom + "]}]}";
        suite::io::DESIGN_DATA ignored;
        EXPECT_FALSE(suite::io::design_json_read_text(bad, "m.json", &ignored, &error)) << atom;
    }
}

using SourceFilesTest = suite_tests::LittleProjectTest;

// The list: every file under src/ by name with its type; stamps and digests
// kept with the project across a close and an open; none without a project.
TEST_F(SourceFilesTest, TheProjectListsItsSourceFilesAndKeepsStampsAndDigests) {
    // The files are written before the project is opened, because the list is made from what lies
    // under src/ at that time.
    suite_test::write_file(dir(), "src/rom.mif", "WIDTH=8;DEPTH=1;CONTENT BEGIN 0 : 1; END;\n");
    suite_test::write_file(dir(), "src/sub/t.HEX", ":00000001FF\n");
    suite_test::write_file(dir(), "src/notes.txt", "x");
    std::string error;
    ASSERT_TRUE(suite::project_open(dir(), "", &error)) << error;
    HDB_SOURCE_FILES* files = HDB_SOURCE_FILES::get(KHD_ROOT::get()->get_namespace());
    std::vector<std::string> listed;
    for (auto it = files->begin_source_file(); it != files->end_source_file(); ++it)
        listed.push_back((*it)->get_unmodified_filename() + ":" + std::to_string((*it)->get_type()));
    // The entries come sorted with paths relative to the project, subdirectories included. The
    // capitals in t.HEX do not keep it from getting a type of its own, unlike notes.txt.
    // little.blif comes with the fixture's project.
    EXPECT_EQ((std::vector<std::string>{"src/little.blif:65535", "src/notes.txt:65534", "src/rom.mif:12",
                                        "src/sub/t.HEX:13"}),
              listed);
    HDB_SOURCE_FILE* rom = files->find("src/rom.mif");
    ASSERT_NE(nullptr, rom);
    std::string path;
    EXPECT_TRUE(rom->get_fullpath(&path));
    EXPECT_EQ(fs::path(dir()) / "src/rom.mif", fs::path(path));
    const std::string digest = FLOW_FILE_UTIL::get_instance()->get_md5_digest_on_disk(rom);
    EXPECT_EQ(KTL_MD5::hex_digest("WIDTH=8;DEPTH=1;CONTENT BEGIN 0 : 1; END;\n"), digest);
    // 1234 is not the file's real time, so finding it after the second open proves the stamp was
    // stored and not read from the disk again.
    rom->set_time_stamp(1234);
    rom->set_md5_digest(digest, true);
    suite::project_close();
    // Without a project the list for a null namespace can still be asked for, and its begin and
    // end are equal.
    EXPECT_EQ(0,
              HDB_SOURCE_FILES::get(nullptr)->end_source_file() - HDB_SOURCE_FILES::get(nullptr)->begin_source_file());

    // Removed while the project is closed, so the next open has to drop it from the list instead
    // of bringing back a kept entry.
    fs::remove(fs::path(dir()) / "src/sub/t.HEX");
    ASSERT_TRUE(suite::project_open(dir(), "", &error)) << error;
    // The list and the file are fetched again, since the earlier pointers came from the project
    // that was closed.
    files = HDB_SOURCE_FILES::get(KHD_ROOT::get()->get_namespace());
    rom = files->find("src/rom.mif");
    ASSERT_NE(nullptr, rom);
    EXPECT_EQ(1234, rom->get_time_stamp());
    EXPECT_EQ(digest, rom->get_md5_digest());
    EXPECT_TRUE(rom->is_md5_digest_from_disk());
    EXPECT_EQ(nullptr, files->find("src/sub/t.HEX"));
    // A file gone after the list was made is listed but not found.
    fs::remove(fs::path(dir()) / "src/rom.mif");
    // The path is filled in even when the result is false, so a caller must test the result and
    // not whether the path is empty. The digest of such a file is an empty string.
    EXPECT_FALSE(rom->get_fullpath(&path));
    EXPECT_EQ(fs::path(dir()) / "src/rom.mif", fs::path(path));
    EXPECT_EQ("", FLOW_FILE_UTIL::get_instance()->get_md5_digest_on_disk(rom));
    suite::project_close();
}

}  // namespace
