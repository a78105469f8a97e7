#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

// The file-name part of a message copy: the subject's letters, numbers, spaces, '-' and '_',
// trimmed, cut to 50 characters; "Email" when nothing is left.
std::string safe_subject(std::string_view subject);

// The last component of an attachment name, '/' and '\' both separating.
std::string attachment_base_name(std::string_view name);

// Names written during one run. A name already written gets "_2", "_3", ... before its
// extension, so no evidence of the run replaces other evidence of the same run.
class RunNames {
  public:
    std::filesystem::path claim(const std::filesystem::path& wanted);

  private:
    std::set<std::filesystem::path> taken_;
};
