// What the tests that run the command share: its outcome, reading files
// back, and the default pack, made once for the whole test program (it takes
// a while) and copied by each suite that needs one of its own.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "respack/respack.h"

namespace inkdot::testing {

// A run of the command: its exit status and what it wrote.
struct Outcome {
    int status = -1;
    std::string out, err;
};

inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

inline std::filesystem::path& defaultPackDir() {
    static std::filesystem::path dir;
    return dir;
}

// Copies the default pack into `dir` (which must not exist yet).
inline void copyDefaultPack(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    fs::path& made = defaultPackDir();
    if (made.empty()) {
        made = fs::temp_directory_path() / ("inkdot_default_pack_" + std::to_string(::getpid()));
        fs::remove_all(made);
        respack::writeDefaultPack(made);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(defaultPackDir(), ec);
        });
    }
    fs::copy(made, dir, fs::copy_options::recursive);
}

}  // namespace inkdot::testing
