// Subject resolution and view choice: output already drawn, then the
// document's own embedded views, then its vocabulary's view, then the
// default presentation; each fallback leaves a notice. Rendering goes
// through the presentation library's host entry; the output checks run
// after every drawing step.
#include <exception>
#include <set>

#include "platform/failure.h"
#include "presentation/presentation.h"
#include "value/budget.h"
#include "value/node.h"
#include "viewer/limits.h"
#include "viewer/prose_document.h"

namespace velmar::viewer {

namespace nd = rt::node;

namespace {

// The order of the list is fixed: view, subject, then the library map. The libraries are taken as
// an rvalue and moved into the map, so a caller has to finish adding to them before this call.
rt::Value render(const ProseNode& view, const ProseNode& subject, rt::ValueList&& libraries) {
  return presentation::run(rt::Value::list({view.value(), subject.value(), nd::map(std::move(libraries))}));
}

// Every top-level UI library that has an identifier, keyed by it; a later
// block with the same identifier replaces the earlier one in its place.
rt::ValueList librariesOf(const ProseNode& tree, std::vector<std::string>& names) {
  // The names list must be empty on entry: names[i] and pairs[i] describe the same library, and an
  // index found in one is used on the other. Blocks a, b and a second a give the names a, b and
  // the pairs second a, b. The caller gets the names back to see which identifiers the document
  // already supplies.
  rt::ValueList pairs;
  for (const auto& [key, block] : tree.pairs()) {
    if (!ProseDocument::isLibrary(block)) continue;
    const std::optional<std::string> id = block.identifier();
    if (!id) continue;
    bool replaced = false;
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == *id) {
        pairs[i] = nd::pair(nd::text(*id), block.value());
        replaced = true;
      }
    }
    if (replaced) continue;
    names.push_back(*id);
    pairs.push_back(nd::pair(nd::text(*id), block.value()));
  }
  return pairs;
}

bool contains(const std::vector<std::string>& list, std::string_view text) {
  for (const std::string& item : list) {
    if (item == text) return true;
  }
  return false;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace

// Only a first letter from a to z is changed, so an empty text, or one that starts with a capital
// or a non-ASCII character, comes back as it was.
std::string capitalised(std::string_view text) {
  std::string out(text);
  if (!out.empty() && out.front() >= 'a' && out.front() <= 'z') out.front() = static_cast<char>(out.front() - 'a' + 'A');
  return out;
}

// A view counts here only when its "of" field names a subject. A view without "of" is the general
// kind that vocabularyView looks for, and it must not make a document look as if it had its own
// view.
std::vector<std::pair<std::string, ProseNode>> ProseDocument::viewsIn(const ProseNode& tree) {
  std::vector<std::pair<std::string, ProseNode>> views;
  for (auto& entry : tree.pairs()) {
    if (isView(entry.second) && !entry.second.field("of").isNull()) views.push_back(std::move(entry));
  }
  return views;
}

// Collects the identifiers that the value refers to, each once, in the order they are first met. A
// reference is a list that starts with the texts "tagged" and "70103", followed by a list that
// starts with "text" and the identifier. The explicit stack keeps deep nesting off the call stack;
// its pointers lead into the caller's value, which has to outlive the walk.
std::vector<std::string> ProseDocument::referencesIn(const rt::Value& value) {
  std::vector<std::string> found;
  std::set<std::string> seen;
  std::vector<const rt::Value*> stack{&value};
  rt::Budget work(kWalkNodeLimit, "Document walk limit");
  while (!stack.empty()) {
    const rt::Value* v = stack.back();
    stack.pop_back();
    // Each value taken off the stack costs one unit, plain texts included, so the limit is on
    // values visited and not on references found. The budget belongs to one call, so viewOrder
    // starts a new one for each block.
    work.spend(1);
    if (!v->is_list()) continue;
    const rt::ValueList& items = v->items();
    if (items.size() >= 3 && items.front().is_text() && items.front().text_view() == "tagged" &&
        items[1].is_text() && items[1].text_view() == "70103" && items[2].is_list()) {
      const rt::ValueList& inner = items[2].items();
      if (inner.size() >= 2 && inner.front().is_text() && inner.front().text_view() == "text" && inner[1].is_text()) {
        std::string id(inner[1].text_view());
        if (seen.insert(id).second) found.push_back(std::move(id));
      }
    }
    // Pushing from the back makes the first item the next one popped, which keeps the walk in
    // reading order: a, b, c are pushed as c, b, a. The decrement inside the condition lets the
    // unsigned index stop at zero, also for an empty list.
    for (size_t i = items.size(); i-- > 0;) stack.push_back(&items[i]);
  }
  return found;
}

// Puts views that no other block refers to ahead of those that are referred to, keeping tree order
// within both groups. With views v1 and v2, where the subject's text refers to v1's identifier,
// the order is v2, v1. References made inside views do not count, and a view without an identifier
// goes in the first group.
std::vector<std::string> ProseDocument::viewOrder(const ProseNode& tree) {
  std::vector<std::string> referenced;
  for (const auto& [key, block] : tree.pairs()) {
    if (isView(block)) continue;
    for (std::string& id : referencesIn(block.value())) {
      if (!contains(referenced, id)) referenced.push_back(std::move(id));
    }
  }
  std::vector<std::string> first, later;
  for (const auto& [key, view] : viewsIn(tree)) {
    const std::optional<std::string> id = view.identifier();
    (id && contains(referenced, *id) ? later : first).push_back(key);
  }
  first.insert(first.end(), later.begin(), later.end());
  return first;
}

ProseDocumentPtr ProseDocument::drawBeside(const ProseNode& tree, const ProseNode& view,
                                           const std::vector<std::string>& /*order*/,
                                           const std::vector<std::string>& failedKeys) {
  std::optional<std::string> notice;
  if (!failedKeys.empty()) {
    std::vector<std::string> names;
    const auto views = viewsIn(tree);
    for (const std::string& key : failedKeys) {
      std::string title;
      for (const auto& [k, v] : views) {
        if (k == key) title = v.field("title").text();
      }
      names.push_back(title.empty() ? key : title);
    }
    // The failed keys are those of the views tried before this one. A view without a title appears
    // under its key, so a failed view titled Map and an untitled one with key b give "Map, b could
    // not be drawn."
    notice = joined(names, ", ") + " could not be drawn.";
  }
  const std::string of = view.field("of").text();
  std::vector<ProseNode> drawn;
  for (const auto& [key, block] : tree.pairs()) {
    // A block without an identifier compares unequal to every text, so it cannot match even an
    // empty "of". No match and several matches both throw below, and fromTree then goes on to the
    // next view.
    if (block.identifier() == of) drawn.push_back(block);
  }
  if (drawn.size() != 1) throw platform::Failure::state("The display view does not identify a local subject.");
  std::vector<std::string> names;
  rt::Value output = render(view, drawn.front(), librariesOf(tree, names));
  return std::make_shared<ProseDocument>(ProseNode(output), notice, std::vector<ProseTab>{});
}

// Returns the first view in viewOrder that can be drawn. Each failure adds its key to the list
// that drawBeside turns into the notice.
ProseDocumentPtr ProseDocument::fromTree(const ProseNode& tree) {
  const auto views = viewsIn(tree);
  std::vector<std::string> order = viewOrder(tree);
  std::vector<std::string> failed;
  std::exception_ptr first;
  for (const std::string& key : order) {
    for (const auto& [k, view] : views) {
      if (k != key) continue;
      try {
        return drawBeside(tree, view, order, failed);
      } catch (const rt::Cancelled&) {
        // Cancellation leaves at once; it must not count as a failed view and start the next
        // drawing.
        throw;
      } catch (const std::exception&) {
        if (!first) first = std::current_exception();
        failed.push_back(key);
      }
      break;
    }
  }
  // When every view has failed, the caller gets the first exception, which belongs to the
  // preferred view. Without any view there is no such exception and the general failure below is
  // thrown.
  if (first) std::rethrow_exception(first);
  throw platform::Failure::state("The display view does not identify a local subject.");
}

ProseNode ProseDocument::subjectOf(const ProseNode& tree) {
  const auto subjects = subjectsIn(tree);
  if (subjects.size() != 1)
    throw platform::Failure::state("A view needs one subject block; found " + std::to_string(subjects.size()) + ".");
  return subjects.front().second;
}

ProseDocumentPtr ProseDocument::withView(const ProseNode& tree, const ProseNode& view,
                                         const std::vector<ProseNode>& vocabularyBlocks,
                                         std::optional<std::string> notice) {
  std::vector<std::string> names;
  rt::ValueList libraries = librariesOf(tree, names);
  std::vector<std::string> uses;
  for (const ProseNode& use : view.field("uses").items()) uses.push_back(use.text());
  for (const ProseNode& block : vocabularyBlocks) {
    const std::optional<std::string> id = block.identifier();
    // A vocabulary library is added only if the view lists it under "uses" and its identifier is
    // not taken yet. The document's own library therefore wins over a vocabulary one, and among
    // vocabulary blocks the first wins, while in librariesOf the last does.
    if (!id || !contains(uses, *id) || contains(names, *id)) continue;
    names.push_back(*id);
    libraries.push_back(nd::pair(nd::text(*id), block.value()));
  }
  const ProseNode subject = subjectOf(tree);
  rt::Value output = render(view, subject, std::move(libraries));
  return std::make_shared<ProseDocument>(ProseNode(output), std::move(notice), std::vector<ProseTab>{});
}

// The result carries a notice in either case: the one handed in about earlier failures, or
// kNoLayerNotice when nothing failed before.
ProseDocumentPtr ProseDocument::withDefault(const ProseNode& tree, std::string_view defaultPresentation,
                                            std::optional<std::string> notice) {
  const ProseNode view = defaultViewOf(defaultPresentation);
  return withView(tree, view, {}, notice ? std::move(notice) : std::optional<std::string>(kNoLayerNotice));
}

// Looks for a view bound to no subject whose "over" field equals the identifier; the first match
// in document and block order is taken.
std::optional<ProseNode> vocabularyView(std::string_view identifier, const std::vector<ProseNode>& vocabularyDocuments) {
  for (const ProseNode& document : vocabularyDocuments) {
    for (const auto& [key, block] : document.pairs()) {
      if (ProseDocument::isView(block) && block.field("of").isNull() && block.field("over").text() == identifier)
        return block;
    }
  }
  return std::nullopt;
}

ProseDocumentPtr loadTree(const ProseNode& tree) {
  ProseDocumentPtr result;
  if (!ProseDocument::viewsIn(tree).empty()) {
    result = ProseDocument::fromTree(tree);
  } else {
    // Without a view of its own the single subject is itself taken as the drawn output, so nothing
    // is rendered here.
    result = ProseDocument::rendered(ProseDocument::subjectOf(tree));
  }
  requireSupportedView(result->tree());
  return result;
}

ProseDocumentPtr resolveSubject(const ProseNode& tree, std::string_view defaultPresentation,
                                const std::vector<ProseNode>& vocabularyDocuments) {
  const auto subjects = ProseDocument::subjectsIn(tree);
  // With no subject or several, the already-drawn and vocabulary steps are skipped. The document's
  // own views can still succeed, since they find their subject through "of"; otherwise the default
  // step ends in subjectOf's failure.
  const std::optional<ProseNode> subject =
      subjects.size() == 1 ? std::optional<ProseNode>(subjects.front().second) : std::nullopt;
  const bool ownView = !ProseDocument::viewsIn(tree).empty();
  const bool drawn = subject && (!subject->field("surface").isNull() || !subject->field("scene").isNull() ||
                                 !subject->field("flow").isNull());
  // This call stands outside the try blocks: if the output already drawn fails to load, the
  // failure goes to the caller and no other view is tried.
  if (!ownView && drawn) return loadTree(tree);

  std::vector<std::string> failures;
  if (ownView) {
    try {
      return loadTree(tree);
    } catch (const rt::Cancelled&) {
      throw;
    } catch (const std::exception&) {
      failures.push_back("Its own view");
    }
  }
  const std::string vocabulary = subject ? ProseDocument::declares(*subject) : "";
  if (!vocabulary.empty()) {
    if (std::optional<ProseNode> view = vocabularyView(vocabulary, vocabularyDocuments)) {
      try {
        // Blocks come from all vocabulary documents, not just the one that holds the view, because
        // a library the view uses may be in another.
        std::vector<ProseNode> blocks;
        for (const ProseNode& document : vocabularyDocuments) {
          for (auto& entry : document.pairs()) blocks.push_back(std::move(entry.second));
        }
        std::optional<std::string> notice;
        if (!failures.empty()) notice = failures.front() + " could not be drawn, so it is shown with its vocabulary's view.";
        ProseDocumentPtr result = ProseDocument::withView(tree, *view, blocks, notice);
        requireSupportedView(result->tree());
        return result;
      } catch (const rt::Cancelled&) {
        throw;
      } catch (const std::exception&) {
        failures.push_back("its vocabulary's view");
      }
    }
  }
  std::optional<std::string> notice;
  // After both failures the notice begins "Its own view and its vocabulary's view could not be
  // drawn". If only the vocabulary's view failed, its lower-case phrase comes first, which is why
  // the text is capitalised.
  if (!failures.empty())
    notice = capitalised(joined(failures, " and ")) + " could not be drawn, so it is shown with the default view.";
  ProseDocumentPtr result = ProseDocument::withDefault(tree, defaultPresentation, notice);
  requireSupportedView(result->tree());
  return result;
}

}  // namespace velmar::viewer
