// The compiled tree the matcher walks and the matcher's reusable memory.
// Nodes live in a deque owned by the program, so pointers between them stay
// valid for the program's life; the tree is never changed after compiling.
#pragma once

#include <bitset>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "sql/regex/regex.h"

namespace pg_library::regex_detail {

enum class Kind : uint8_t {
  kChar,      // cp
  kAny,       // "."
  kSet,       // negated, items
  kCat,       // kids in order
  kAlt,       // kids: two or more branches
  kRep,       // kids[0] atom, min, max (-1 unbounded), greedy
  kGroup,     // kids[0] body, index
  kNoCapture, // kids[0] body
  kLook,      // kids[0] body, positive
  kBol,
  kEol,
  kBos,
  kEos,
  kWordBound,
  kNotWordBound,
  kWordStart,
  kWordEnd,
  kRef,       // index
};

enum class CharClass : uint8_t {
  kAlpha, kDigit, kAlnum, kUpper, kLower, kSpace, kPunct, kXdigit, kWord, kBlank, kCntrl, kGraph, kPrint
};

struct SetItem {
  bool is_class = false;
  CharClass cls = CharClass::kAlpha;
  int64_t lo = 0, hi = 0;
};

// Preference of a node's extent: longest, shortest, or none of its own.
enum class Pref : uint8_t { kNone, kLongest, kShortest };

struct Node {
  Kind kind = Kind::kCat;
  bool flag = false;  // set: negated; rep: greedy; look: positive
  bool has_groups = false;  // dissection can set a capture inside
  bool chars = false;       // cat: every kid is a kChar, so it matches as one string
  Pref pref = Pref::kNone;
  int64_t cp = 0;     // escapes may give values past U+10FFFF: they never match
  int32_t min = 0, max = 0;
  int32_t index = 0;  // group number or back-reference
  std::vector<const Node*> kids;
  std::vector<SetItem> items;
};

// The code points a match can begin with, when every match consumes at
// least one; lets a search skip start positions without running the matcher.
struct StartSet {
  bool any = true;  // no filter: a match may be empty or begin anywhere
  std::bitset<128> ascii;
  bool other = false;  // some code point from U+0080 up may begin a match
  bool admits(char32_t c) const { return any || (c < 128 ? ascii.test(c) : other); }
};

// One node of the prefix with the ASCII code points it admits, read off the
// node once; any other code point is tested on the node.
struct PrefixItem {
  const Node* node;
  std::bitset<128> ascii;
};

struct ProgramData {
  std::deque<Node> nodes;
  const Node* root = nullptr;
  std::string flags;
  bool icase = false, newline_stop = false, newline_anchors = false;
  int32_t captures = 0;
  bool has_refs = false;  // a back-reference makes a match depend on captures
  StartSet start;
  // One-character nodes every match begins with, in order (at most
  // kPrefixMost): a start position is tried only when they all fit.
  std::vector<PrefixItem> prefix;
  // The leading kids of a concatenation root that the prefix consumes
  // whole: a search whose prefix fits goes on from the next kid.
  size_t prefix_kids = 0;
  int32_t prefix_points = 0;  // the code points those kids consume
};
inline constexpr size_t kPrefixMost = 8;

// Sets the start set and the prefix of a compiled tree (its root must be set).
void prepare_search(ProgramData& program);

// A continuation cell: what is left to match, as a linked list in an arena
// (rest is an index, -1 for the end).
enum class Op : uint8_t { kNode, kRepIter, kGroupEnd, kEndAt };
struct Cell {
  const Node* node;
  Op op;
  int32_t a;  // kRepIter: iterations done; kGroupEnd: group; kEndAt: position
  int32_t b;  // kRepIter: where the last iteration began; kGroupEnd: start
  int32_t rest;
};

enum class Resume : uint8_t { kGoto, kAltNext, kSingleNext };
struct Choice {
  Resume how;
  const Node* node;
  int32_t cont;
  int32_t pos;
  int32_t a, b;  // kAltNext: next branch; kSingleNext: next count, last count
  uint32_t trail;
  uint32_t cells;
};

struct TrailEntry {
  int32_t group;
  RegexSpan old;
};

struct Scratch {
  std::vector<Cell> cells;
  std::vector<Choice> choices;
  std::vector<TrailEntry> trail;
  std::vector<RegexSpan> caps;  // entry 0 unused
  std::vector<char> ends;        // per position: reachable end (collect_ends)
  std::vector<int32_t> touched;  // the marked positions of `ends`
  int64_t steps_left = 0;        // of the current call (RegexScratch::open_budget)
};

}  // namespace pg_library::regex_detail
