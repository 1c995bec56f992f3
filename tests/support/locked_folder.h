#pragma once
// A folder in which no file can be made or renamed while the object lives, whoever runs the test.
#include <string>

namespace test_support {

// Makes the folder read-only (mode 0555). A superuser is not held back by modes, so when the test runs
// as root the folder is also marked immutable (the file system's attribute, which binds root too).
// `ready()` is false when that was refused (a file system without the attribute); the folder is then
// left as it was. The destructor, or `unlock`, makes the folder writable again (mode 0755).
class Locked_Folder {
public:
    explicit Locked_Folder(std::string path);
    ~Locked_Folder();
    Locked_Folder(const Locked_Folder&) = delete;
    Locked_Folder& operator=(const Locked_Folder&) = delete;

    bool ready() const { return locked_; }
    void unlock();

private:
    std::string path_;
    bool locked_ = false;
    bool immutable_ = false;
};

}  // namespace test_support
