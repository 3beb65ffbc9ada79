// The document of a JSON text a test writes; a text that does not read fails the test.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "json/json_reader.h"
#include "json/json_value.h"

namespace brenmar::testing {

inline JsonValue parse(std::string_view text) {
  auto value = json_parse(text, kJsonDocumentBytes, kJsonDocumentDepth);
  EXPECT_TRUE(value) << text;
  return value ? *value : JsonValue();
}

}  // namespace brenmar::testing
