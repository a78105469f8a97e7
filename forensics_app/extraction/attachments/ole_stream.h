#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace attachment_readers {

// The bytes of the first stream of the OLE2 compound document at `path` whose name is one of
// `names` (in order of preference). Throws ReadError when the file is not such a document or has
// none of the streams.
std::string read_ole_stream(const std::string& path, std::initializer_list<std::string_view> names);

}  // namespace attachment_readers
