#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

typedef struct _GError GError;

namespace attachment_readers {

// Starts libgsf once, with its warnings about damaged containers silenced (the failure itself
// comes back as an error).
void ensure_gsf();
// The text of a GLib error, which is freed; "unknown error" for none.
std::string take_gerror(GError* error);

// The bytes of the first stream of the OLE2 compound document at `path` whose name is one of
// `names` (in order of preference). Throws ReadError when the file is not such a document or has
// none of the streams.
std::string read_ole_stream(const std::string& path, std::initializer_list<std::string_view> names);

}  // namespace attachment_readers
