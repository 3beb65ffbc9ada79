/*
 * Turns the body of a refused answer into a CommandError: service_error_field takes one top-level
 * string out of the JSON, and service_error_code looks it up in a short list.
 */
#include "errors/service_error.h"

#include "errors/error_code.h"
#include "json/json_reader.h"

namespace brenmar {

std::optional<std::string> service_error_field(std::string_view body, std::string_view name) {
  if (body.size() > kJsonDocumentBytes) return std::nullopt;
  auto document = json_parse(body, kJsonDocumentBytes, kJsonDocumentDepth);
  if (!document || !document->is_object()) return std::nullopt;
  const JsonValue* member = json_member(*document, name);
  if (member == nullptr || !member->is_string()) return std::nullopt;
  // The parsed document ends with this call, so the result must own its text.
  return *member->as_string();
}

CommandError service_error_code(std::string_view body) {
  struct Mapping {
    std::string_view error;
    ErrorCode code;
  };
  // Only these words pass. A body naming another code of the message table, such as "disk_full",
  // still gives CatalogUnreachable.
  static constexpr Mapping kMappings[] = {
      {"busy", ErrorCode::CatalogBusy},
      {"not_available", ErrorCode::NotAvailable},
      {"unknown_flavor", ErrorCode::UnknownFlavor},
      {"channel_not_allowed", ErrorCode::ChannelNotAllowed},
      {"no_release_on_channel", ErrorCode::NoReleaseOnChannel},
      {"release_not_installable", ErrorCode::ReleaseNotInstallable},
  };
  // The extracted text lives only inside this call.
  const std::optional<std::string> error = service_error_field(body, "error");
  if (error) {
    for (const Mapping& m : kMappings) {
      if (*error == m.error) return command_error(m.code);
    }
  }
  return command_error(ErrorCode::CatalogUnreachable);
}

}  // namespace brenmar
