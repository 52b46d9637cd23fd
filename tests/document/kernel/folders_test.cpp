/*
 * Exercises the folder organisation through the dispatcher: a new document is made, edits are
 * applied to it, and its view is flattened into one line of text to compare. An edit returns the
 * changed document, which the caller must pass to the next edit; a refused edit raises a message
 * and leaves its input as it was. The edit tables are therefore scripts whose steps depend on the
 * ones before. Trees that the edits refuse to produce, such as cycles, are built by hand to show
 * that both viewing and editing reject them. No document is shared between tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/kernel/folders.h"
#include "document/records/organisation.h"
#include "document/velmar.h"
#include "tests/document/kernel/support.h"

namespace {

using namespace kernel_test;
using namespace velmar::records;

// The document travels as the first argument, and the state slot stays null. The five arguments
// are always sent, with an empty text where an operation has no use for one. The identity names a
// folder or an item, depending on the operation.
Value edit(const Value& document, const char* operation, const char* identity, const char* destination,
           const char* name) {
  return velmar::f_velmar(
      L({T("organisation-edit"), Value(), L({document, T(operation), T(identity), T(destination), T(name)})}));
}
Value view(const Value& document) { return velmar::f_velmar(L({T("organisation-view"), Value(), L({document})})); }
Value fresh() { return velmar::f_velmar(L({T("organisation-new"), Value(), L({})})); }

// The view as "id:name:parent" rows and "item@folder" placements.
std::string describe(const Value& document) {
  Value v = view(document);
  std::string out;
  // Held in a local so that the list lasts for the whole loop: items() gives a reference, and a
  // temporary behind it could be gone before the first row is read.
  Value folders_list2 = organisation_view::folders(v);
  for (const Value& row : folders_list2.items()) {
    // A top-level folder has an empty parent, so it reads "A:Alpha: ", while a child reads
    // "B:Beta:A ". Each row ends in a space and each placement starts with one, so an organisation
    // without either is just "|".
    out += std::string(folder_row::id(row).text_view()) + ":" + std::string(folder_row::name(row).text_view()) + ":" +
           std::string(folder_row::parent(row).text_view()) + " ";
  }
  out += "|";
  Value placements = organisation_view::placements(v);
  for (const Value& p : placements.items()) {
    // An item at the top level has an empty folder and ends at the sign, as in "item-2@".
    out += " " + std::string(placement::item(p).text_view()) + "@" + std::string(placement::folder(p).text_view());
  }
  return out;
}

// The empty document already holds version 1 and both maps under "workspace". The version matters,
// since the view and the edits refuse version 2.
TEST(Folders, EmptyOrganisation) {
  Value empty = fresh();
  Value expected = node::map({entry(
      "workspace", node::map({entry("version", node::integer(1)), entry("folders", node::map({})),
                              entry("items", node::map({})), entry("name", node::text("velmar/organisation/v0"))}))});
  EXPECT_TRUE(rt::deep_equal(empty, expected));
  EXPECT_EQ(describe(empty), "|");
}

// One step of a script. The fields are bare pointers, so the strings behind them must live until
// run_edits returns. Temporaries written inside the call do, because they last to the end of the
// full expression; a step list stored in a variable first would be left with dangling pointers.
struct Edit {
  const char* operation;
  const char* identity;
  const char* destination;
  const char* name;
  const char* failure;  // nullptr when the edit succeeds
  const char* view;     // the view after the step (unchanged after a failure)
};

// Runs the steps on one document, starting from an empty organisation. Inserting or removing a
// step changes what the later ones see, so their expected views must be adjusted too.
void run_edits(const char* title, const std::vector<Edit>& steps) {
  Value document = fresh();
  for (size_t i = 0; i < steps.size(); ++i) {
    const Edit& e = steps[i];
    SCOPED_TRACE(std::string(title) + " step " + std::to_string(i) + " " + e.operation + " " + e.identity);
    if (e.failure) {
      // A deep copy is needed: a plain copy of the value could share its lists with the document
      // and would then show the same change, hiding an edit made in place.
      Value before = rt::r_import(document);
      EXPECT_EQ(failure([&] { edit(document, e.operation, e.identity, e.destination, e.name); }), e.failure);
      EXPECT_TRUE(rt::deep_equal(document, before));
    } else {
      document = edit(document, e.operation, e.identity, e.destination, e.name);
    }
    // Checked after refused steps as well, where the view must equal that of the step before.
    EXPECT_EQ(describe(document), e.view);
  }
}

TEST(Folders, Edits) {
  const char* cycle = "A folder cannot be placed inside itself or its children";
  // Creating D inside D fails as a missing destination, because the new folder does not exist yet
  // when its parent is looked up. Renaming ignores the destination, as "stale" shows, and names
  // keep their leading spaces. A cannot move into C while C lies in B and B in A; once C is moved
  // out it may go directly under A.
  run_edits("create, rename, move", {
      {"create", "A", "", "Alpha", nullptr, "A:Alpha: |"},
      {"create", "B", "A", "Beta", nullptr, "A:Alpha: B:Beta:A |"},
      {"create", "C", "B", "  Gamma", nullptr, "A:Alpha: B:Beta:A C:  Gamma:B |"},
      {"create", "A", "", "Again", "Folder identity already exists", "A:Alpha: B:Beta:A C:  Gamma:B |"},
      {"create", "D", "D", "Self", "The destination folder no longer exists", "A:Alpha: B:Beta:A C:  Gamma:B |"},
      {"create", "D", "Z", "Lost", "The destination folder no longer exists", "A:Alpha: B:Beta:A C:  Gamma:B |"},
      {"rename", "B", "stale", "Bee", nullptr, "A:Alpha: B:Bee:A C:  Gamma:B |"},
      {"rename", "Z", "", "Zed", "The folder no longer exists", "A:Alpha: B:Bee:A C:  Gamma:B |"},
      {"move-folder", "A", "A", "", cycle, "A:Alpha: B:Bee:A C:  Gamma:B |"},
      {"move-folder", "A", "C", "", cycle, "A:Alpha: B:Bee:A C:  Gamma:B |"},
      {"move-folder", "Z", "", "", "The folder no longer exists", "A:Alpha: B:Bee:A C:  Gamma:B |"},
      {"move-folder", "C", "", "", nullptr, "A:Alpha: B:Bee:A C:  Gamma: |"},
      {"move-folder", "C", "A", "", nullptr, "A:Alpha: B:Bee:A C:  Gamma:A |"},
  });
  // Removal needs a folder without subfolders or items. A is first blocked by both B and item-1,
  // is still blocked by item-1 once B is gone, and can go only after that item is forgotten. Items
  // need no creation step: the first move records them, and forgetting an unknown one succeeds
  // without effect.
  run_edits("items and removal", {
      {"create", "A", "", "Alpha", nullptr, "A:Alpha: |"},
      {"create", "B", "A", "Beta", nullptr, "A:Alpha: B:Beta:A |"},
      {"move-item", "item-1", "B", "", nullptr, "A:Alpha: B:Beta:A | item-1@B"},
      {"move-item", "item-2", "", "", nullptr, "A:Alpha: B:Beta:A | item-1@B item-2@"},
      {"move-item", "item-1", "A", "", nullptr, "A:Alpha: B:Beta:A | item-1@A item-2@"},
      {"move-item", "item-3", "Z", "", "The destination folder no longer exists",
       "A:Alpha: B:Beta:A | item-1@A item-2@"},
      {"remove", "A", "", "", "Move the contents out before removing this folder",
       "A:Alpha: B:Beta:A | item-1@A item-2@"},
      {"remove", "B", "", "", nullptr, "A:Alpha: | item-1@A item-2@"},
      {"remove", "A", "", "", "Move the contents out before removing this folder", "A:Alpha: | item-1@A item-2@"},
      {"forget-item", "item-1", "", "", nullptr, "A:Alpha: | item-2@"},
      {"forget-item", "item-9", "", "", nullptr, "A:Alpha: | item-2@"},
      {"remove", "A", "", "", nullptr, "| item-2@"},  // a top-level item never blocks a removal
      {"remove", "A", "", "", "The folder no longer exists", "| item-2@"},
  });
  std::string long_name(160, 'n');
  std::string too_long(161, 'n');
  std::string astral;
  // The limit counts characters, not storage units: these 160 take 640 bytes in UTF-8 and 320
  // units in UTF-16, and the name is still accepted.
  for (int i = 0; i < 160; ++i) astral += "\U0001F600";
  // The rows also fix the order of the checks. An empty identity is reported before an unknown
  // operation, as the two "rotate" rows show. An empty name breaks the length rule, while a name
  // of blanks alone has a message of its own.
  run_edits("names and identities", {
      {"create", "A", "", long_name.c_str(), nullptr, ("A:" + long_name + ": |").c_str()},
      {"create", "B", "", too_long.c_str(), "Enter a folder name of 1 to 160 characters",
       ("A:" + long_name + ": |").c_str()},
      {"create", "B", "", "", "Enter a folder name of 1 to 160 characters", ("A:" + long_name + ": |").c_str()},
      {"create", "B", "", " \t\r\n", "Enter a folder name", ("A:" + long_name + ": |").c_str()},
      {"rename", "A", "", "   ", "Enter a folder name", ("A:" + long_name + ": |").c_str()},
      {"rename", "A", "", astral.c_str(), nullptr, ("A:" + astral + ": |").c_str()},
      {"create", "", "", "x", "An identity is required", ("A:" + astral + ": |").c_str()},
      {"forget-item", "", "", "", "An identity is required", ("A:" + astral + ": |").c_str()},
      {"rotate", "", "", "", "An identity is required", ("A:" + astral + ": |").c_str()},
      {"rotate", "A", "", "", "Unknown organisation command", ("A:" + astral + ": |").c_str()},
  });
}

TEST(Folders, ForgettingAnUnplacedItemGivesAnEqualDocument) {
  // One item is placed first, so the comparison also shows that forgetting another id leaves
  // existing placements alone.
  Value document = edit(fresh(), "move-item", "item-1", "", "");
  EXPECT_TRUE(rt::deep_equal(edit(document, "forget-item", "item-2", "", ""), document));
}

// Documents that arrive broken (from a merge, a peer or an old version) are
// refused by the view and by every edit, with the first broken rule.
TEST(Folders, InvalidTreesAreRefused) {
  // An empty parent puts the folder at the top; any other text must be the id of a folder in the
  // same map.
  auto folder = [](const char* name, const char* parent) {
    return node::map({entry("name", node::text(name)), entry("parent", node::text(parent))});
  };
  // Takes the version and both maps as arguments so that a case can break one part and leave the
  // rest valid.
  auto organisation = [](Value version, Value folders, Value items) {
    return node::map({entry("workspace", node::map({entry("version", std::move(version)),
                                                    entry("folders", std::move(folders)),
                                                    entry("items", std::move(items))}))});
  };
  Value one = node::integer(1);
  // Folders are checked in map order, and the first broken one decides the message: x with its
  // missing parent comes before the cycle in one case and after it in another. The tail case walks
  // t, a, b, a and never returns to t, so a walk that looked only for its starting folder would
  // not end. The last case is valid: an annotated version is read through, and missing maps count
  // as empty.
  struct Case {
    const char* what;
    Value document;
    const char* message;
  } cases[] = {
      {"version 2", organisation(node::integer(2), node::map({}), node::map({})),
       "Unsupported workspace organisation version"},
      {"no workspace", node::map({}), "Unsupported workspace organisation version"},
      {"two-folder cycle", organisation(one, node::map({entry("a", folder("A", "b")), entry("b", folder("B", "a"))}), node::map({})),
       "A folder cannot be placed inside itself or its children"},
      {"own parent", organisation(one, node::map({entry("a", folder("A", "a"))}), node::map({})),
       "A folder cannot be placed inside itself or its children"},
      {"missing parent before a cycle",
       organisation(one, node::map({entry("x", folder("X", "gone")), entry("a", folder("A", "a"))}), node::map({})),
       "The destination folder no longer exists"},
      {"tail into a cycle first",
       organisation(one, node::map({entry("t", folder("T", "a")), entry("a", folder("A", "b")), entry("b", folder("B", "a")),
                                    entry("x", folder("X", "gone"))}), node::map({})),
       "A folder cannot be placed inside itself or its children"},
      {"placement in a missing folder", organisation(one, node::map({}), node::map({entry("item-1", node::text("f"))})),
       "A document refers to a folder that no longer exists"},
      {"folders not a map", organisation(one, node::seq({}), node::map({})), "expected map"},
      {"missing maps read as empty",
       node::map({entry("workspace", node::map({entry("version", annotated("v", node::integer(1)))}))}), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // failure() gives an empty text when nothing is raised, which is what the valid case expects.
    EXPECT_EQ(failure([&] { view(c.document); }), c.message ? c.message : "");
    // Moving an item to the top level names no folder, so this edit has no reason of its own to
    // fail; a message can only come from the check of the whole document.
    EXPECT_EQ(failure([&] { edit(c.document, "move-item", "item-9", "", ""); }), c.message ? c.message : "");
  }
}

// A repeated folder id: the lookup finds the first entry, and each entry's
// own chain is walked as written.
TEST(Folders, RepeatedIdsFollowTheFirstEntry) {
  auto folder = [](const char* parent) {
    return node::map({entry("name", node::text("F")), entry("parent", node::text(parent))});
  };
  auto organisation = [](Value folders) {
    return node::map({entry("workspace", node::map({entry("version", node::integer(1)), entry("folders", std::move(folders))}))});
  };
  // The second "a" points at "b", whose chain returns to "a": a cycle for
  // that entry although the first "a" is at the top.
  Value looped = organisation(node::map({entry("a", folder("")), entry("b", folder("a")), entry("a", folder("b"))}));
  EXPECT_EQ(failure([&] { view(looped); }), "A folder cannot be placed inside itself or its children");
  Value fine = organisation(node::map({entry("a", folder("")), entry("a", folder("")), entry("b", folder("a"))}));
  Value folders_list = organisation_view::folders(view(fine));
  // Repeated ids are not merged: the view has one row for each entry, both "a" folders included.
  EXPECT_EQ(folders_list.items().size(), 3u);
}

}  // namespace
