// The page's security: its content-security policy and the settings around it.
//
// The policy is one constant text of ten directives, sent as the Content-Security-Policy
// header of every HTML page the shell serves. The page may load scripts, styles, fonts
// and everything else only from its own origin; images also from data addresses and the
// three named origins; it may connect only to the shell's IPC endpoint ("ipc:" and the
// local IPC origin), embed no object, set no base address, submit no form and sit in no
// frame. The shell may add its nonces and the page's digests to script-src and style-src.
#pragma once

#include <string_view>

#include "config/app_build_constants.h"
#include "config/build_constants.h"

namespace brenmar {

namespace page_security_detail {

template <std::size_t N>
struct FixedText {
  char data[N + 1]{};
  std::size_t size = 0;
  constexpr void append(std::string_view s) {
    for (char c : s) data[size++] = c;
  }
  constexpr std::string_view view() const { return {data, size}; }
};

inline constexpr std::string_view kIpcSource = "ipc:";
inline constexpr std::string_view kIpcOrigin = "http://ipc.localhost";

constexpr std::string_view kParts[] = {
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: ",
    build::kSiteOrigin,
    " ",
    build::kPreproductionOrigin,
    " ",
    build::kImageOrigin,
    "; connect-src ",
    kIpcSource,
    " ",
    kIpcOrigin,
    "; font-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'",
};

constexpr std::size_t policy_size() {
  std::size_t n = 0;
  for (std::string_view p : kParts) n += p.size();
  return n;
}

constexpr FixedText<policy_size()> make_policy() {
  FixedText<policy_size()> out;
  for (std::string_view p : kParts) out.append(p);
  return out;
}

inline constexpr auto kPolicy = make_policy();

}  // namespace page_security_detail

inline constexpr std::string_view kContentSecurityPolicy = page_security_detail::kPolicy.view();

// The script that the shell runs first in every page.
inline constexpr std::string_view kFreezePrototypeScript = "Object.freeze(Object.prototype)";

struct PageSecurity {
  std::string_view content_policy = kContentSecurityPolicy;
  bool freeze_object_prototype = true;
  // Directives the shell must serve exactly as written (none: it may extend both).
  bool verbatim_directives = false;
  // The grant set in force; every grant is for the window "main".
  std::string_view grant_set = "main";
};

}  // namespace brenmar
