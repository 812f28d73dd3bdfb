// ls - the debug file browser's listing of a directory: every entry's name, one a line,
// in the order the file system gives them, "." and ".." and hidden names included.
//
//   ls [DIR]    (DIR defaults to the working directory)
#include <qel/qel_fbrowse.h>

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc > 2) {
        std::cerr << "usage: " << argv[0] << " [DIR]\n";
        return 2;
    }
    qel::debug::FileBrowser browser;
    browser.path = argc == 2 ? argv[1] : ".";
    if (!browser.isDir(browser.path)) {
        std::cerr << argv[0] << ": " << browser.path << ": not a directory that can be opened\n";
        return 1;
    }
    std::vector<std::string> names;
    browser.fillVector(names);
    for (const std::string& name : names)
        std::cout << name << '\n';
    return 0;
}
