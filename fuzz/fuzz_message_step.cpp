// Feeds arbitrary bytes as a message file through the per-file step with its identifier listed,
// so headers, MIME structure, dates and attachment names all get parsed and saved.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "extraction/mime/message_headers.h"
#include "extraction/run/message_id.h"
#include "extraction/search/extraction_run.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path root =
        fs::temp_directory_path() / ("quelvane-fuzz-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "out");
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const fs::path file = root / "1";
    std::ofstream(file, std::ios::binary) << bytes;

    // List whatever identifier the message carries, so the whole step runs.
    std::set<std::string> ids;
    const auto headers = MessageHeaders::parse(bytes);
    if (auto id = headers.raw("Message-ID")) {
        ids = clean_message_ids(header_bytes_to_utf8(*id));
    }
    SilentRunObserver quiet;
    RunInputs inputs;
    inputs.output_dir = (root / "out").string();
    inputs.ids = ids;
    inputs.matcher = std::make_shared<KeywordMatcher>(std::vector<std::string>{"secret", "pass"});
    inputs.readpst = "readpst";
    inputs.temp_dir_name = "temp";
    ExtractionRun run(inputs, quiet);
    run.process_file(file);
    // Nothing may be written outside the output folder.
    for (const auto& entry : fs::directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        if (name != "out" && name != "1") {
            __builtin_trap();
        }
    }
    fs::remove_all(root);
    return 0;
}
