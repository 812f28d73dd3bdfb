// temp_dir.h - temporary files and folders of the tests, all under $TMPDIR (or /tmp when
// it is unset or empty), so that a run can be pointed at a folder of its own.
#ifndef QEL_TEST_TEMP_DIR_H
#define QEL_TEST_TEMP_DIR_H

#include <string>
#include <vector>

namespace qeltest {

// $TMPDIR, or /tmp.
std::string temp_base();

// A new empty folder temp_base()/PREFIX-XXXXXX; throws std::runtime_error when none can be
// made.
std::string make_temp_dir(const std::string& prefix);

// A new empty file temp_base()/PREFIX-XXXXXX, open for reading and writing: its descriptor,
// with its name in `name`. Throws std::runtime_error when none can be made.
int make_temp_file(const std::string& prefix, std::string& name);

// A temporary folder removed, with everything in it, when the object goes.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "qel-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

    // The names of the entries in the folder, sorted.
    std::vector<std::string> entries() const;

private:
    std::string path_;
};

} // namespace qeltest

#endif
