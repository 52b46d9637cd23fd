// Internals shared by the CBOR encoder, the decoder, the float rules and the
// fixed-tag rules. Not for use outside value/: the public forms are in
// value/cbor.h.
//
// The encoder and the decoder apply the same content rules to fixed tags;
// only the failure differs (an argument error when writing, a ProgramError at
// the tag's head offset when reading). TagFailure carries that choice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "value/value.h"

namespace rt::cbor {

// At most this many containers nest, in a node and in its bytes.
inline constexpr size_t kDepthLimit = 4096;

// How a failed tag rule is raised: with an offset, a ProgramError there;
// without one, an argument error.
struct TagFailure {
  const Value* offset = nullptr;
  // The nodes were already read or written as nodes, so their payloads are
  // well formed and integer typed arrays need not be read byte by byte.
  bool checked_nodes = false;
  // Bytes that end where the tag's encoding ends, when the caller has them at
  // hand (read or just written): they end with the octets of the innermost
  // typed array, which are then not decoded from the node again.
  std::string_view encoded = {};
  [[noreturn]] void operator()(std::string_view message) const;
};

// The content rules of a fixed tag (every tag but 2 and 3), applied to a
// "tagged" node whose tag number is `tag`. Open tags pass untested.
void check_tag_content(uint64_t tag, const Value& tagged, const TagFailure& fail);

// The node of a completed tag item: an "int" node for the bignum tags 2 and
// 3, else a "tagged" node whose content passed the rules of its tag.
Value make_tag(uint64_t tag, const Value& tag_text, Value content, const TagFailure& fail);

// A runtime integer as a tag number: false when it lies outside 0 to 2^64 - 1.
bool tag_number_of(const Value& integer, uint64_t& out);

// Whether a tag number is one whose content check_tag_content tests.
bool is_fixed_tag(uint64_t tag) noexcept;

// The float rule on raw big-endian bits: strict is the canonical rule of
// float items, non-strict the rule of typed-array elements.
bool float_bits_valid(const unsigned char* bits, size_t length, bool strict) noexcept;
// The non-strict rule over a run of float elements of 2, 4 or 8 bytes each.
bool float_elements_valid(const unsigned char* elements, size_t length, size_t width) noexcept;

// Writes the CBOR form of a float node (initial byte, then the bits; at most
// 9 bytes) and returns its length, with the argument errors of
// f_float_encoding.
size_t float_encoding(char* out, const Value& node);

// The shortest head of a major type with a 64-bit argument: written to p (at
// most 9 bytes) with its length returned, or appended.
size_t put_head(char* p, unsigned major, uint64_t argument) noexcept;
void append_head(std::string& out, unsigned major, uint64_t argument);

// A head read from raw input; throws ProgramError as f_read_head does.
struct Head {
  unsigned major;
  unsigned info;
  uint64_t argument;
  size_t next;
};
Head read_head(const unsigned char* data, size_t length, size_t offset);

// What the last encode_remembering() on this thread that remembered spans
// wrote, for decode_remembering(): its output; the spans of it that are
// copies of bytes of `origin`, the input the last decode_remembering() read
// (through the outputs between, each made of copies of the one before); and
// the spans it remembers of its output for the next call, in the order they
// begin. decode_remembering() makes its input the origin, as one copy.
struct CopiedSpan {
  size_t at, from, length;  // bytes at `at` of the output were copied from `from`
};
struct EncodedSpan {
  size_t at, length;
  uint32_t depth;  // the containers around the node, or around a run's items
  size_t count;    // a run of items of one sequence; 0 for a node
};
struct RememberedEncoding {
  std::shared_ptr<const std::string> origin, now;
  std::vector<CopiedSpan> copied;
  std::vector<EncodedSpan> spans;
};
RememberedEncoding& remembered_encoding();
// The copies `outer` (of bytes some of which are in turn the copies
// `inner`, in the order they lie) as copies of what `inner` copied from.
std::vector<CopiedSpan> through(const std::vector<CopiedSpan>& outer, const std::vector<CopiedSpan>& inner);

}  // namespace rt::cbor
