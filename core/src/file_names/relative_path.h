// The relative-path rule: what a path from outside data must look like before any
// folder or file is made under it.
//
// A relative path is a UTF-8 text with '/' as its only separator. It must not be
// empty, hold a NUL byte, begin with '/', or have an empty, "." or ".." part. A
// backslash is no separator here; what a part may hold is the file-name rules'
// business (checked_relative_path adds them).
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "file_names/file_name_rules.h"
#include "file_names/folder_error.h"

namespace brenmar {

// An owned copy of `path`, or the first of EmptyPath, NulByte, AbsolutePath, then per
// part in order EmptyPart, DotPart, ParentPart.
std::expected<std::string, FolderError> check_relative_path(std::string_view path);

// check_relative_path, then the file-name rules on every part (NameRefused with the
// platform's name and the rule's message).
std::expected<std::string, FolderError> checked_relative_path(std::string_view path, const FileNameRules& rules);

// The parts of `path` between its '/' separators, empty ones included: "a//b" gives
// "a", "" and "b"; "" gives one empty part.
std::vector<std::string_view> split_relative_path(std::string_view path);

}  // namespace brenmar
