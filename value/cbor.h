// The deterministic CBOR form of value nodes: the encoder writes the one
// canonical encoding of a node; the decoder reads only canonical bytes and
// refuses everything else with a ProgramError at a byte offset.
//
// Whatever the encoder writes, the decoder reads back: the encoder also
// applies the content rules of the fixed tags (as argument errors with the
// decoder's messages) and refuses an integer beyond 64 bits inside 4096
// containers, whose bignum tag would be a 4097th.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "value/value.h"

namespace rt {

Value f_encode(const Value& node);                    // byte string; ArgumentError on a bad node
Value f_decode(const Value& input);                   // value node; ProgramError on bad bytes
Value f_head(const Value& major, const Value& argument);
Value f_integer(const Value& n);
// Direct forms for C++ callers: the same rules and failures on raw octets.
std::string encode(const Value& node);
// As encode(), with the same bytes and failures, for a value encoded again
// and again as edits change parts of it: the encoding of each large frozen
// sequence or map that the last call on this thread wrote is copied rather
// than walked, so the work follows what changed since.
std::string encode_remembering(const Value& node);
Value decode(std::string_view bytes);
// As decode(), with the same refusals and an equal tree, for the output of
// the last encode_remembering() on this thread: the spans of it that were
// copied from the output before, which the last call read, are not read
// again; their nodes are taken from that call's tree. The tree is frozen.
Value decode_remembering(std::string_view bytes);
// As decode(), with the same refusals, except that each array that is the
// value of a map entry keyed `key` and holds plain data only (null, booleans,
// integers, texts, byte strings and arrays of these) is read
// straight into runtime data. In the tree it stands as an empty sequence node
// of its own, and `taken` gets [that node, the data] in the order of the
// bytes, so that the caller tells it from any other node by identity
// (Value::same). Any other array under that key is decoded as nodes.
Value decode_taking(std::string_view bytes, std::string_view key, ValueList& taken);
// As decode_taking(), and each item of a taken array is handed to `each`
// (with `context`) as soon as it is read, before the next one is: `each` may
// change the item in place, and the array keeps what it leaves. So a caller
// builds its own form of each item while the bytes are read, never holding
// the whole array twice. When an array turns out not to be plain data, it is
// read as nodes and the items `each` saw are dropped.
using TakenItem = void (*)(Value& item, void* context);
Value decode_taking(std::string_view bytes, std::string_view key, ValueList& taken, TakenItem each, void* context);
// Appends the canonical CBOR of the node that plain data becomes (null,
// booleans, integers, texts and byte strings as their scalar nodes, lists as
// sequences) when it lies at `depth` inside an enclosing node: the bytes
// encode() writes for that node, without building it. Any other kind fails
// "expected list"; a lone surrogate and the depth limit fail as in encode().
void encode_plain_to(std::string& out, const Value& data, size_t depth = 0);
// The number of bytes encode_plain_to appends, with its failures.
size_t plain_size(const Value& data, size_t depth = 0);
// The same bytes written at p, which has room for plain_size(data, depth) of
// them (the caller sized them, so the failures have been met); answers the
// end of what was written.
char* encode_plain_at(char* p, const Value& data, size_t depth = 0);
// The same bytes written at p in one walk when they fit before `end`,
// answering the end of what was written; null when they would not (with the
// failures met, and the bytes from p on left undefined).
char* encode_plain_within(char* p, char* end, const Value& data, size_t depth = 0);
// The head of a sequence of `count` items as the plain encoding writes it:
// its size, and the head written at p (answering its end).
size_t plain_list_head_size(size_t count) noexcept;
char* put_plain_list_head(char* p, size_t count) noexcept;
// A byte string over a block that std::malloc or std::realloc made:
// kBytesHeader bytes of room, then the `length` bytes, so that a record
// written in place becomes a value without a copy. The block is given over
// in every case, as Value::text_adopt's is.
inline constexpr size_t kBytesHeader = sizeof(BytesObject);
Value bytes_adopt(void* block, size_t length);
Value f_read_head(const Value& input, const Value& offset);  // a head record
// The slots of f_read_head's record [major, argument, next, info] and of
// f_float_encoding's [initial byte, bits].
namespace head_slot {
inline constexpr size_t kMajor = 0, kArgument = 1, kNext = 2, kInfo = 3;
}
namespace float_encoding_slot {
inline constexpr size_t kInitial = 0, kBits = 1;
}

// Floats and fixed tags.
Value f_float_valid(const Value& bits, const Value& strict);
Value f_float_fits(const Value& significand, const Value& exponent, const Value& precision,
                   const Value& largest_exponent);
Value f_float_encoding(const Value& node);  // [initial byte, bits], both byte strings
Value f_make_tag(const Value& tag, const Value& payload, const Value& offset);
Value f_typed_array(const Value& node, const Value& offset);  // null, or a ProgramError
Value f_payload(const Value& node, const Value& kind, const Value& offset);
Value f_two_items(const Value& node, const Value& offset);

}  // namespace rt
