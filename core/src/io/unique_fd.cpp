/*
 * Closes the held descriptor on destruction and before a move assignment replaces it.
 */
#include "io/unique_fd.h"

#include <unistd.h>

namespace brenmar {

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this test a self-move would close the descriptor yet keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

}  // namespace brenmar
