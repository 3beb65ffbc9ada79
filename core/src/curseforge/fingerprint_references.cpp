#include "curseforge/fingerprint_references.h"

#include <cstddef>

#include "text/text_case.h"
#include "text/unicode_text.h"

namespace brenmar {

namespace {

bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  text.remove_prefix(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (ascii_lower(text[i]) != suffix[i]) return false;
  }
  return true;
}

// `word` (lower case) at `pos` of `text`, ASCII case ignored.
bool word_at(std::string_view text, std::size_t pos, std::string_view word) {
  if (text.size() - pos < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (ascii_lower(text[pos + i]) != word[i]) return false;
  }
  return true;
}

// The white space of the element pattern: tab, LF, FF, CR and space.
bool is_xml_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool is_quote(char c) {
  return c == '\'' || c == '"';
}

std::string without_xml_comments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t open = text.find("<!--", pos);
    if (open == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, open - pos));
    const std::size_t close = text.find("-->", open + 4);
    if (close == std::string_view::npos) break;  // an unclosed comment hides the rest
    pos = close + 3;
  }
  return out;
}

// Finds, for element values starting at increasing positions, the last quote of the
// value's line that ends the value. Every position of the text is looked at a bounded
// number of times over all queries, so a whole scan stays linear however many
// elements share one long line.
class ValueEnds {
 public:
  explicit ValueEnds(std::string_view text) : text_(text) {}

  // The end of a value starting at `start` (the closing quote's position) and the
  // position after the "/>" that follows it; none when no quote qualifies.
  struct End {
    std::size_t quote;
    std::size_t after;
  };
  std::optional<End> find(std::size_t start) {
    const std::size_t n = text_.size();
    if (line_end_ < start) {
      const std::size_t lf = text_.find('\n', start);
      line_end_ = lf == std::string_view::npos ? n : lf;
    }
    if (!dot_dot_known_ || dot_dot_ < start) {
      dot_dot_ = text_.find("..", start);
      dot_dot_known_ = true;
    }
    // The closing quote lies before the line end, and a value passes the two-dots rule
    // exactly when its first ".." starts at most two bytes before the quote.
    std::size_t limit = line_end_;  // one past the last allowed quote
    if (dot_dot_ != std::string_view::npos && dot_dot_ + 3 < limit) limit = dot_dot_ + 3;
    for (; scanned_ < limit; ++scanned_) {
      if (!is_quote(text_[scanned_])) continue;
      std::size_t j = scanned_ + 1;
      while (j < n && is_xml_space(text_[j])) ++j;
      if (j + 1 < n && text_[j] == '/' && text_[j + 1] == '>') last_ = End{scanned_, j + 2};
    }
    if (!last_ || last_->quote <= start) return std::nullopt;  // values are not empty
    return last_;
  }

 private:
  std::string_view text_;
  std::size_t line_end_ = 0;
  bool dot_dot_known_ = false;
  std::size_t dot_dot_ = 0;
  std::size_t scanned_ = 0;
  std::optional<End> last_;
};

}  // namespace

bool has_dot_dot_before_last(std::string_view text) {
  const std::size_t at = text.find("..");
  return at != std::string_view::npos && at + 2 < text.size();
}

std::vector<std::string> toc_listed_files(std::string_view text) {
  std::vector<std::string> files;
  while (true) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    line = line.substr(0, line.find('#'));
    line = trim_unicode_space(line);
    if (line.size() > 4 &&
        (ends_with_ignoring_ascii_case(line, ".lua") || ends_with_ignoring_ascii_case(line, ".xml")) &&
        !has_dot_dot_before_last(line)) {
      files.emplace_back(line);
    }
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return files;
}

std::vector<std::string> xml_included_files(std::string_view xml) {
  const std::string stripped = without_xml_comments(xml);
  const std::string_view text = stripped;
  ValueEnds ends(text);
  std::vector<std::string> files;
  std::size_t pos = 0;
  while (true) {
    const std::size_t lt = text.find('<', pos);
    if (lt == std::string_view::npos) break;
    pos = lt + 1;
    std::size_t p = lt + 1;
    if (word_at(text, p, "include")) {
      p += 7;
    } else if (word_at(text, p, "script")) {
      p += 6;
    } else {
      continue;
    }
    const std::size_t before_space = p;
    while (p < text.size() && is_xml_space(text[p])) ++p;
    if (p == before_space || !word_at(text, p, "file=")) continue;
    p += 5;
    if (p >= text.size() || !is_quote(text[p])) continue;
    const std::size_t start = p + 1;
    const auto end = ends.find(start);
    if (!end) continue;
    files.emplace_back(text.substr(start, end->quote - start));
    pos = end->after;
  }
  return files;
}

std::string fingerprint_lower(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return lower_case_full(text);
  }
  // Nearly every key is ASCII: lower it without the Unicode tables.
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::optional<std::string> resolve_fingerprint_reference(std::string_view folder, std::string_view reference) {
  std::string joined(folder);
  bool any = false;
  while (true) {
    const std::size_t sep = reference.find_first_of("/\\");
    const std::string_view part = reference.substr(0, sep);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") {
      joined.push_back('/');
      joined.append(part);
      any = true;
    }
    if (sep == std::string_view::npos) break;
    reference.remove_prefix(sep + 1);
  }
  if (!any) return std::nullopt;
  return fingerprint_lower(joined);
}

}  // namespace brenmar
