// The loading pipeline: blocks and their classes, subjects, tabs and the
// choice of vocabulary assets. The view choice itself is view_choice.cpp.
#include "viewer/prose_document.h"

#include "document/rich/spelling/spelling.h"
#include "notation/text.h"
#include "platform/failure.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar::viewer {

namespace nd = rt::node;

namespace {

// Wraps a piece of text as a value, for the command words and arguments of the list-shaped calls
// below.
rt::Value T(std::string_view s) { return rt::Value::text(s); }

// The pair values of a map node, exactly as written; empty for any other node.
std::vector<rt::Value> rawPairs(const ProseNode& node) {
  std::vector<rt::Value> out;
  const rt::Value b = node.bare();
  if (node.kind() != "map") return out;
  const rt::Value& payload = nd::payload(b);
  if (!payload.is_list()) return out;
  for (const rt::Value& pair : payload.items()) {
    // Keeps the pair value itself, where ProseNode::pairs would reduce the key to its text.
    // treeFor can thus build a smaller map whose keys and blocks still carry their annotations. An
    // item that is not a list of two is skipped.
    if (pair.is_list() && pair.items().size() == 2) out.push_back(pair);
  }
  return out;
}

// Whether text[at...] begins with the ASCII or Unicode white space that
// ECMAScript's \s matches; its byte length, else 0.
size_t spaceAt(std::string_view text, size_t at) {
  if (at >= text.size()) return 0;
  const unsigned char c = static_cast<unsigned char>(text[at]);
  if (c == ' ' || (c >= 9 && c <= 13)) return 1;
  static const char* const kWide[] = {"\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
                                      "\xE2\x81\x9F", "\xE3\x80\x80", "\xEF\xBB\xBF"};
  for (const char* w : kWide) {
    if (text.substr(at).starts_with(w)) return std::char_traits<char>::length(w);
  }
  // U+2000 to U+200A.
  if (text.substr(at).starts_with("\xE2\x80") && at + 2 < text.size()) {
    const unsigned char last = static_cast<unsigned char>(text[at + 2]);
    // The last byte runs from 0x80 for U+2000 to 0x8A for U+200A. Other characters with the same
    // first two bytes fall through to 0.
    if (last >= 0x80 && last <= 0x8A) return 3;
  }
  return 0;
}

// Answers `at` itself when no white space starts there. namesVocabulary relies on this to tell a
// missing gap from a present one.
size_t spacesFrom(std::string_view text, size_t at) {
  size_t end = at;
  while (size_t n = spaceAt(text, end)) end += n;
  return end;
}

bool identifierChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '/' || c == '-';
}

// Whether the text holds "over", white space, "->", white space, "@" and
// exactly the identifier (no identifier character after it).
bool namesVocabulary(std::string_view text, std::string_view identifier) {
  // Each search goes on one byte after the last "over", so a failed candidate does not hide a
  // later one.
  for (size_t at = text.find("over"); at != std::string_view::npos; at = text.find("over", at + 1)) {
    size_t p = at + 4;
    size_t q = spacesFrom(text, p);
    // q == p means that the required white space is absent. At the end of the text `substr` gives
    // an empty view, which matches neither "->" nor "@", so a text that is cut short is just no
    // match.
    if (q == p || text.substr(q, 2) != "->") continue;
    p = q + 2;
    q = spacesFrom(text, p);
    if (q == p || text.substr(q, 1) != "@") continue;
    p = q + 1;
    if (text.substr(p, identifier.size()) != identifier) continue;
    p += identifier.size();
    // Keeps a longer identifier from matching by its beginning: "over -> @vocab/ui/v01" does not
    // name "vocab/ui/v0". An identifier at the very end of the text is accepted.
    if (p < text.size() && identifierChar(text[p])) continue;
    return true;
  }
  return false;
}

}  // namespace

std::string failureDescription(const std::exception& failure) {
  // This test must come first: UnsupportedOutput is itself a platform::Failure, so the general
  // path below would otherwise take it and the prefix would be lost.
  if (auto* unsupported = dynamic_cast<const UnsupportedOutput*>(&failure))
    return std::string("Unsupported operation: ") + unsupported->what();
  return platform::Failure::of(failure).displayText();
}

ProseDocument::ProseDocument(ProseNode tree, std::optional<std::string> notice, std::vector<ProseTab> tabs)
    : tree_(std::move(tree)), notice_(std::move(notice)), tabs_(std::move(tabs)) {}

// Puts the tree into the four-item document list the notation works on, as the first half of the
// pair at index 2, with the other parts null or empty. An answer that is not text is a state
// failure.
std::string ProseDocument::format() const {
  rt::Value document = rt::Value::list(
      {rt::Value(), rt::Value(), rt::Value::list({tree_.value(), rt::Value()}), rt::Value::list()});
  rt::Value answer = text::run(rt::Value::list({T("format"), document}));
  if (!answer.is_text()) throw platform::Failure::state("The notation did not answer a text.");
  return std::string(answer.text_view());
}

const std::string& ProseDocument::output() const {
  // The cache is filled without a lock, so the first read must not run beside another read of the
  // same document. Once filled it is not replaced, and the returned reference stays good as long
  // as the document.
  if (!output_) output_ = format();
  return *output_;
}

const ProseNode& ProseDocument::readable() const {
  if (!readable_) readable_ = ProseNode(rich_document_spelling::run(rt::Value::list({T("expand"), tree_.value()})));
  return *readable_;
}

// Copies the tabs' documents first, each through its own `detached`, and then the tree. The notice
// and the labels are plain strings and are copied as such.
ProseDocumentPtr ProseDocument::detached() const {
  std::vector<ProseTab> tabs;
  tabs.reserve(tabs_.size());
  for (const ProseTab& tab : tabs_) tabs.push_back({tab.label, tab.document->detached()});
  auto copy = std::make_shared<ProseDocument>(ProseNode(rt::message_copy(tree_.value())), notice_, std::move(tabs));
  // The constructor does not take this flag, so it is set here, while the copy is still held by a
  // pointer to a non-const document.
  copy->drawnSubject_ = drawnSubject_;
  return copy;
}

// ---- Blocks --------------------------------------------------------------------

ProseNode ProseDocument::parse(std::string_view text) {
  rt::Value document = text::run(rt::Value::list({T("parse"), T(text)}));
  return ProseNode(text::document_root(document));
}

// A block without a "conforms" field gives "", because an absent field reads as the null node and
// that has no text. Callers use "" as "declares nothing".
std::string ProseDocument::declares(const ProseNode& block) { return block.field("conforms").text(); }

bool ProseDocument::isView(const ProseNode& block) { return declares(block) == "vocab/presentation/v0"; }

bool ProseDocument::isLibrary(const ProseNode& block) {
  // The "surface" field decides: a UI vocabulary block that has one is no library, so isCarried is
  // false for it and it counts as a subject.
  return declares(block) == "vocab/ui/v0" && block.field("surface").isNull();
}

bool ProseDocument::isRegistries(const ProseNode& block) { return declares(block) == "vocab/registries/v0"; }

bool ProseDocument::isCarried(const ProseNode& block) {
  return isView(block) || isLibrary(block) || isRegistries(block);
}

// Keeps the order of the source and blocks that share a key text, since it walks `pairs` and not
// `fields`.
std::vector<std::pair<std::string, ProseNode>> ProseDocument::subjectsIn(const ProseNode& tree) {
  std::vector<std::pair<std::string, ProseNode>> out;
  for (auto& entry : tree.pairs()) {
    if (!isCarried(entry.second)) out.push_back(std::move(entry));
  }
  return out;
}

ProseDocumentPtr ProseDocument::rendered(const ProseNode& node) {
  auto document = std::make_shared<ProseDocument>(node, std::nullopt, std::vector<ProseTab>{});
  document->drawnSubject_ = true;
  return document;
}

// Cuts the tree down to what one subject needs: the entries under its key, the libraries, and the
// views whose "of" names the subject's identifier. For a subject @a, a view of @b is left out, and
// so is a registries block under another key.
ProseNode ProseDocument::treeFor(const ProseNode& tree, std::string_view key) {
  // Without an identifier no view can point at the subject, so `viewOfSubject` stays false for all
  // blocks below.
  const std::optional<std::string> subject = tree.field(key).identifier();
  rt::ValueList kept;
  for (const rt::Value& pair : rawPairs(tree)) {
    const ProseNode keyNode(nd::pair_key(pair));
    const ProseNode block(nd::pair_value(pair));
    const bool own = keyNode.text() == key;
    const bool viewOfSubject = subject && isView(block) && !block.field("of").isNull() &&
                               block.field("of").text() == *subject;
    if (own || isLibrary(block) || viewOfSubject) kept.push_back(pair);
  }
  return ProseNode(nd::map(std::move(kept)));
}

// The first word that yields a label wins. With {"title", "name"}, a block titled "Plan" is
// labelled "Plan", and one without a title gets its key. Words other than these two are passed
// over, and a list that runs out also ends at the key.
std::string ProseDocument::labelFor(std::string_view key, const ProseNode& block,
                                    const std::vector<std::string>& labelOrder) {
  for (const std::string& word : labelOrder) {
    if (word == "title") {
      std::string title = block.field("title").text();
      if (!title.empty()) return title;
    } else if (word == "name") {
      return std::string(key);
    }
  }
  return std::string(key);
}

// ---- The pipeline --------------------------------------------------------------

ProseNode defaultViewOf(std::string_view defaultPresentation) {
  std::vector<std::pair<std::string, ProseNode>> blocks = ProseDocument::parse(defaultPresentation).pairs();
  if (blocks.size() != 1) throw platform::Failure::state("The default presentation must hold exactly one block.");
  return blocks.front().second;
}

std::vector<std::string> relevantVocabularies(std::string_view source,
                                              const std::vector<std::pair<std::string, std::string>>& assets) {
  try {
    std::vector<std::string> declared;
    for (const auto& [key, block] : ProseDocument::subjectsIn(ProseDocument::parse(source))) {
      std::string vocabulary = ProseDocument::declares(block);
      if (vocabulary.empty()) continue;
      bool seen = false;
      // Keeps each declared vocabulary once, in order of first use, so that the assets are not
      // searched twice for the same identifier.
      for (const std::string& d : declared) seen = seen || d == vocabulary;
      if (!seen) declared.push_back(std::move(vocabulary));
    }
    // With nothing declared even the library assets are left out, so this return must stand before
    // the loop over the assets.
    if (declared.empty()) return {};
    std::vector<std::string> kept;
    for (const auto& [name, text] : assets) {
      bool keep = name.find("library") != std::string::npos || text.find("library @") != std::string::npos;
      // Runs only for an asset not already kept as a library, and stops at the first declared
      // vocabulary that its text names.
      for (size_t i = 0; !keep && i < declared.size(); ++i) keep = namesVocabulary(text, declared[i]);
      if (keep) kept.push_back(text);
    }
    return kept;
  } catch (const std::exception&) {
    return {};  // a source that does not parse fails the load itself, with its own message
  }
}

ProseDocumentPtr loadPresentationOrDefault(std::string_view source, std::string_view defaultPresentation,
                                           const std::vector<std::string>& vocabularies) {
  const ProseNode tree = ProseDocument::parse(source);
  std::vector<ProseNode> vocabularyDocuments;
  vocabularyDocuments.reserve(vocabularies.size());
  // Parsed once, before the subjects are looked at, because all of them are resolved against the
  // same vocabulary documents.
  for (const std::string& text : vocabularies) vocabularyDocuments.push_back(ProseDocument::parse(text));
  const auto subjects = ProseDocument::subjectsIn(tree);
  // With one subject or none the tree is resolved whole, and no tabs are made.
  if (subjects.size() <= 1) return resolveSubject(tree, defaultPresentation, vocabularyDocuments);

  const ProseNode presentation = defaultViewOf(defaultPresentation);
  std::vector<std::string> labelOrder;
  for (const ProseNode& word : presentation.field("subjects").field("label").items()) labelOrder.push_back(word.text());
  // The default presentation may list no label words; then the title is tried first and the key is
  // the fallback.
  if (labelOrder.empty()) labelOrder = {"title", "name"};

  std::vector<ProseTab> tabs;
  rt::ValueList joined;
  for (const auto& [key, block] : subjects) {
    ProseTab tab{ProseDocument::labelFor(key, block, labelOrder),
                 resolveSubject(ProseDocument::treeFor(tree, key), defaultPresentation, vocabularyDocuments)};
    // Must come before the move below, which empties `tab`. The joined map holds one entry per
    // tab, in tab order, with the label as its key.
    joined.push_back(nd::pair(nd::text(tab.label), tab.document->tree().value()));
    tabs.push_back(std::move(tab));
  }
  return std::make_shared<ProseDocument>(ProseNode(nd::map(std::move(joined))), std::nullopt, std::move(tabs));
}

}  // namespace velmar::viewer
