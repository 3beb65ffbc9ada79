// The plan and add-on line documents the tests start from: valid, signed with the test
// keyring, and complete enough for the release manifest reader.
#pragma once

#include <string>

#include "json/json_value.h"
#include "signed_documents/document_case.h"
#include "signed_documents/signed_kit.h"

namespace brenmar::testing {

// One keyring for the whole test program (making keys takes time).
const TestKeyring& plan_keyring();

inline constexpr const char* kDetailsUrl = "https://github.com/maker/details/releases/download/v1.2/details.zip";
inline constexpr const char* kDetailsSha = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
inline constexpr const char* kFileSha = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";

// The release 7 statement for "retail": three add-ons (a code-hosting download, a
// CurseForge one and a manual one), two variants, two profiles and a layout.
JsonValue plan_manifest(const TestKeyring& keys);

// The plan of "retail" on "stable" around plan_manifest.
DocumentCase plan_case(const TestKeyring& keys);

// The add-on line of "stable", release 7.
DocumentCase addon_line_case(const TestKeyring& keys);

}  // namespace brenmar::testing
