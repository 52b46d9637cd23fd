// AutomaticMerge: the synchroniser's try at a conflict, one round without
// choices. A round that is refused, fails or leaves choices is remembered
// by its inputs (the item and the two revisions), which fully decide it, so
// later passes leave the pair to the review; a time-out or a stop is not
// remembered, since another try may end.
#include <exception>

#include "editors/merge/review.h"

namespace editors {

AutomaticMerge::Inputs AutomaticMerge::inputsOf(const storage::ConflictSnapshot& snapshot) {
  return {snapshot.itemId, snapshot.mine.revision, snapshot.theirs.revision};
}

bool AutomaticMerge::remembersRefusal(const storage::ConflictSnapshot& snapshot) const {
  return refused_.count(inputsOf(snapshot)) > 0;
}

platform::Task<std::optional<std::string>> AutomaticMerge::operator()(const storage::ConflictSnapshot& snapshot) {
  return attempt(snapshot);
}

platform::Task<std::optional<std::string>> AutomaticMerge::attempt(storage::ConflictSnapshot snapshot) {
  if (remembersRefusal(snapshot)) co_return std::nullopt;
  const Inputs inputs = inputsOf(snapshot);
  std::unique_ptr<DocumentMerge> merge = DocumentMerge::open(std::move(snapshot), assets_);
  if (startTimer) merge->host().startTimer = startTimer;
  std::optional<std::string> merged;
  bool refused = true;  // a round that leaves choices to the user, too
  try {
    if (co_await platform::after(&context_, merge->advance())) {
      merged = merge->result();
      refused = false;
    }
  } catch (const std::exception& failure) {
    // A stopped or timed-out round may end another time; anything else
    // these inputs will fail again.
    refused = std::string(failure.what()) != kMergeStopped;
  }
  merge->close();
  if (refused) refused_.insert(inputs);
  co_return merged;
}

}  // namespace editors
