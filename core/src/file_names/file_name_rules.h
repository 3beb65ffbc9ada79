// The file-name rules of the platform whose programs read the folders we write.
//
// Every name made on disk from outside data (archive entries, add-on folder names,
// relative paths of release documents, saved-variables file names) is checked here
// first, and names compared without regard to letter case are folded here first. The
// game runs as a Windows program (natively or under Wine), so the rules are Windows'
// even on Linux, with Linux's own limit of 255 bytes per name added.
//
// FileNameRules is a stateless interface so that the application can hold one object
// and hand it by reference to the code that checks, stages and moves folders.
// WindowsFileNameRules is the implementation used everywhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "files/files.h"

namespace brenmar {

class FileNameRules {
 public:
  virtual ~FileNameRules() = default;

  // The platform's name for messages.
  virtual std::string_view platform_name() const = 0;

  // Checks a relative path text (UTF-8, parts separated by '/'; empty parts pass).
  // Gives none when every part passes, else the fixed message of the first rule broken
  // by the first failing part. Allocates nothing.
  virtual std::optional<std::string_view> check_file_name(std::string_view path) const = 0;

  // The case-folded form of a name: each character replaced by its upper case when
  // the full Unicode upper-case mapping of that character is exactly one character,
  // else kept. Folded texts are compared byte for byte.
  virtual std::string fold_name(std::string_view name) const = 0;

  // Whether an entry, from its metadata read without following links, is a link (the
  // platform's reparse point: symbolic links and every other redirecting entry).
  virtual bool is_reparse_point(const FileInfo& info) const = 0;
};

class WindowsFileNameRules final : public FileNameRules {
 public:
  std::string_view platform_name() const override;
  std::optional<std::string_view> check_file_name(std::string_view path) const override;
  std::string fold_name(std::string_view name) const override;
  bool is_reparse_point(const FileInfo& info) const override;
};

// The checks and folding of WindowsFileNameRules as plain functions.
std::optional<std::string_view> check_windows_file_name(std::string_view path);
std::string fold_name(std::string_view name);

}  // namespace brenmar
