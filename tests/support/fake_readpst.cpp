// A stand-in for readpst in tests. Called as readpst -V, it names itself; called as
// readpst -j 0 -e -o OUT -D -M SCRIPT, it follows the SCRIPT file line by line:
//   stdout TEXT        writes TEXT and a line feed to standard output
//   stderr TEXT        writes TEXT and a line feed to standard error
//   copy REL SOURCE    copies SOURCE to OUT/REL (folders are created)
//   write REL TEXT     writes TEXT to OUT/REL
//   sleep SECONDS      waits that long (a large mailbox)
//   exit CODE          ends with CODE
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    // Asked for its version, as readpst -V.
    if (argc == 2 && std::string(argv[1]) == "-V") {
        std::cout << "fake readpst 1.0\nfor tests\n";
        return 0;
    }
    // Called as readpst -j 0 -e -o OUT -D -M PST.
    if (argc != 9 || std::string(argv[1]) != "-j" || std::string(argv[2]) != "0") {
        std::cerr << "fake readpst: expected -j 0 first\n";
        return 98;
    }
    argv += 2;
    argc -= 2;
    if (argc != 7 || std::string(argv[1]) != "-e" || std::string(argv[2]) != "-o" ||
        std::string(argv[4]) != "-D" || std::string(argv[5]) != "-M") {
        std::cerr << "fake readpst: unexpected arguments\n";
        return 99;
    }
    const fs::path out = argv[3];
    std::ifstream script(argv[6]);
    std::string line;
    while (std::getline(script, line)) {
        const auto space = line.find(' ');
        const std::string verb = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (verb == "stdout") {
            std::cout << rest << "\n";
        } else if (verb == "stderr") {
            std::cerr << rest << "\n";
        } else if (verb == "copy" || verb == "write") {
            const auto split = rest.find(' ');
            const fs::path target = out / rest.substr(0, split);
            fs::create_directories(target.parent_path());
            if (verb == "copy") {
                fs::copy_file(rest.substr(split + 1), target, fs::copy_options::overwrite_existing);
            } else {
                std::ofstream(target, std::ios::binary) << rest.substr(split + 1);
            }
        } else if (verb == "sleep") {
            std::this_thread::sleep_for(std::chrono::seconds(std::stoi(rest)));
        } else if (verb == "exit") {
            return std::stoi(rest);
        }
    }
    return 0;
}
