#include "errors/service_error.h"

#include "json/json_reader.h"

namespace brenmar {

std::optional<std::string> service_error_field(std::string_view body, std::string_view name) {
  if (body.size() > kJsonDocumentBytes) return std::nullopt;
  auto document = json_parse(body, kJsonDocumentBytes, kJsonDocumentDepth);
  if (!document || !document->is_object()) return std::nullopt;
  const JsonValue* member = json_member(*document, name);
  if (member == nullptr || !member->is_string()) return std::nullopt;
  return *member->as_string();
}

CommandError service_error_code(std::string_view body) {
  struct Mapping {
    std::string_view error;
    std::string_view code;
  };
  static constexpr Mapping kMappings[] = {
      {"busy", "catalog_busy"},
      {"not_available", "not_available"},
      {"unknown_flavor", "unknown_flavor"},
      {"channel_not_allowed", "channel_not_allowed"},
      {"no_release_on_channel", "no_release_on_channel"},
      {"release_not_installable", "release_not_installable"},
  };
  // The extracted text lives only inside this call.
  const std::optional<std::string> error = service_error_field(body, "error");
  if (error) {
    for (const Mapping& m : kMappings) {
      if (*error == m.error) return error_message_for_code(m.code);
    }
  }
  return error_message_for_code("catalog_unreachable");
}

}  // namespace brenmar
