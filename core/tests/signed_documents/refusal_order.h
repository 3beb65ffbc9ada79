// Checks a verifier's refusals in check order: a table of changes to a valid case, one
// per check, in the order the verifier runs its checks, with the error each must give.
// Each change is tried alone, and then with the changes of every later row applied
// first (its own change last), so that a check run out of order, or missing, shows as
// another row's error.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "signed_documents/verify_error.h"

namespace brenmar {

// Readable test messages: "kind 21 (an addon's id)".
inline void PrintTo(const VerifyError& error, std::ostream* os) {
  *os << "kind " << static_cast<int>(error.kind);
  if (!error.detail.empty()) *os << " (" << error.detail << ")";
}

}  // namespace brenmar

namespace brenmar::testing {

template <typename Case, typename Run>
void check_refusal_order(const Case& valid,
                         const std::vector<std::pair<std::string, std::function<void(Case&)>>>& changes,
                         const std::vector<VerifyError>& expected, Run run) {
  ASSERT_EQ(changes.size(), expected.size());
  {
    auto r = run(valid);
    ASSERT_TRUE(r) << "the valid case is refused: kind " << static_cast<int>(r.error().kind) << " " << r.error().detail;
  }
  for (std::size_t i = 0; i < changes.size(); ++i) {
    Case alone = valid;
    changes[i].second(alone);
    auto r = run(alone);
    ASSERT_FALSE(r) << changes[i].first;
    EXPECT_EQ(r.error(), expected[i]) << changes[i].first << " (alone)";

    Case with_later = valid;
    for (std::size_t j = changes.size(); j-- > i;) changes[j].second(with_later);
    r = run(with_later);
    ASSERT_FALSE(r) << changes[i].first;
    EXPECT_EQ(r.error(), expected[i]) << changes[i].first << " (with every later fault)";
  }
}

}  // namespace brenmar::testing
