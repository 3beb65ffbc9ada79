// The literal text of each member of a JSON object (or element of an array), as sent.
//
// The JSON reader turns every number into a 64-bit float; the command frame needs the
// digits of integer arguments and the exact text of the arguments inside a message.
// The scanner only finds where each value ends, so it must be given a text that
// json_parse has already accepted as an object (or an array).
#pragma once

#include <string_view>
#include <vector>

namespace brenmar {

// The literal of each member's value of the object `object_text`, in document order
// (the order of JsonObject's members), without surrounding white space.
std::vector<std::string_view> json_member_literals(std::string_view object_text);

// The literal of each element of the array `array_text`, in order, likewise.
std::vector<std::string_view> json_element_literals(std::string_view array_text);

}  // namespace brenmar
