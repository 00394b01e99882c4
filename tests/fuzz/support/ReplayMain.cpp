// The fuzz targets built as plain programs: each input named on the command
// line, or each file of a folder named there (in name order), is handed to
// the target once, as libFuzzer would hand it over. A corpus input that makes
// the target fail stops the program there, so a CTest run of the corpus
// fails with the input's name on its output. A dictionary given as
// -dict=FILE is read as libFuzzer reads it, and one it would refuse fails the
// run, so a dictionary cannot break unseen.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

bool readFile(const fs::path& path, std::vector<char>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The files to run, in order: the files named, and the regular files of the
// folders named (not their subfolders), sorted by name so a run repeats.
bool collect(const char* argument, std::vector<fs::path>& inputs) {
    const fs::path path(argument);
    std::error_code error;
    if (fs::is_directory(path, error)) {
        std::vector<fs::path> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(path, error))
            if (entry.is_regular_file(error))
                found.push_back(entry.path());
        if (error)
            return false;
        std::sort(found.begin(), found.end());
        inputs.insert(inputs.end(), found.begin(), found.end());
        return true;
    }
    if (fs::is_regular_file(path, error)) {
        inputs.push_back(path);
        return true;
    }
    return false;
}

// One line of a dictionary: blank, a comment, or an optional name and a
// quoted value of printable ASCII whose escapes are \\, \" and \xHH. False
// for anything else.
bool dictionaryLine(const std::string& line) {
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#')
        return true;
    const size_t open = line.find('"', first);
    const size_t last = line.find_last_not_of(" \t\r");
    if (open == std::string::npos || last <= open || line[last] != '"')
        return false;
    for (size_t i = open + 1; i < last; ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (!std::isprint(c) && !std::isspace(c))
            return false;
        if (c != '\\')
            continue;
        if (i + 1 >= last)
            return false;
        const char next = line[i + 1];
        if (next == '\\' || next == '"') {
            ++i;
        } else if (next == 'x' && i + 3 < last &&
                   std::isxdigit(static_cast<unsigned char>(line[i + 2])) &&
                   std::isxdigit(static_cast<unsigned char>(line[i + 3]))) {
            i += 3;
        } else {
            return false;
        }
    }
    return last > open + 1;
}

bool checkDictionary(const char* program, const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read the dictionary %s\n", program, path.c_str());
        return false;
    }
    std::string line;
    int entries = 0;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!dictionaryLine(line)) {
            std::fprintf(stderr, "%s: %s:%d: not a dictionary entry: %s\n", program, path.c_str(),
                         number, line.c_str());
            return false;
        }
        const size_t first = line.find_first_not_of(" \t\r");
        entries += first != std::string::npos && line[first] != '#';
    }
    if (entries == 0) {
        std::fprintf(stderr, "%s: the dictionary %s has no entry\n", program, path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <input or folder>...\n", argv[0]);
        return 2;
    }
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("-dict=", 0) == 0) {
            if (!checkDictionary(argv[0], argument.substr(6)))
                return 1;
            continue;
        }
        // libFuzzer's other options (-runs=1 and the like) are ignored here.
        if (argv[i][0] == '-')
            continue;
        if (!collect(argv[i], inputs)) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i]);
            return 1;
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "%s: no inputs\n", argv[0]);
        return 1;
    }
    std::vector<char> bytes;
    for (const fs::path& input : inputs) {
        if (!readFile(input, bytes)) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], input.c_str());
            return 1;
        }
        std::fprintf(stderr, "Running %s (%zu bytes)\n", input.c_str(), bytes.size());
        // A buffer of exactly the input's size, as libFuzzer gives, so a
        // sanitized build sees any read past its end.
        std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size() ? bytes.size() : 1]);
        std::copy(bytes.begin(), bytes.end(), data.get());
        LLVMFuzzerTestOneInput(data.get(), bytes.size());
    }
    std::fprintf(stderr, "%s: %zu inputs ran\n", argv[0], inputs.size());
    return 0;
}
