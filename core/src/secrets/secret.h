// Buffers for secrets (tokens, the sign-in state and verifier, listener buffers): their
// memory is overwritten with zeros before it is released, on every path, including
// the growth of the buffer. A SecretText never keeps its bytes in the string's inline
// (short-string) buffer, which growth would leave behind unwiped: it takes heap
// storage before its first byte is written.
//
// Copies made inside libcurl (request bodies and header lines while they are sent)
// and OpenSSL (TLS record buffers) are beyond these types and are not wiped by them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brenmar {

// Overwrites memory with zeros in a way the optimizer does not remove.
void wipe_memory(void* p, std::size_t n);

template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) {}
  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) {
    wipe_memory(p, n * sizeof(T));
    std::allocator<T>{}.deallocate(p, n);
  }
  template <class U>
  bool operator==(const WipingAllocator<U>&) const {
    return true;
  }
};

using SecretBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

// A secret UTF-8 text. Move-only; wiped when destroyed or cleared.
class SecretText {
 public:
  using Storage = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

  SecretText() = default;
  explicit SecretText(std::string_view text) { append(text); }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  SecretText(SecretText&& other) noexcept : s_(std::move(other.s_)) { other.clear(); }
  SecretText& operator=(SecretText&& other) noexcept {
    if (this != &other) {
      clear();
      s_ = std::move(other.s_);
      other.clear();
    }
    return *this;
  }
  ~SecretText() { clear(); }

  std::string_view view() const { return {s_.data(), s_.size()}; }
  std::size_t size() const { return s_.size(); }
  bool empty() const { return s_.empty(); }
  void append(std::string_view more) {
    if (more.empty()) return;
    if (s_.capacity() <= inline_capacity()) s_.reserve(std::max(inline_capacity() + 1, s_.size() + more.size()));
    s_.append(more);
  }
  // Zeros the whole capacity (the inline storage too), then empties the text.
  void clear() {
    wipe_memory(s_.data(), s_.capacity());
    s_.clear();
  }
  SecretText copy() const { return SecretText(view()); }
  friend bool operator==(const SecretText& a, const SecretText& b) { return a.view() == b.view(); }

 private:
  // What a string holds without a heap buffer.
  static std::size_t inline_capacity() { return Storage().capacity(); }

  Storage s_;
};

}  // namespace brenmar
