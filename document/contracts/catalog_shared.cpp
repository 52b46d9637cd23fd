// The definitions that the built-in contracts share, each with the same rule
// in every contract that holds it: numbers and decimal fractions, symbols,
// references, timestamps, external references and declarations (all three),
// hashes (rich document and graphic), integer typed arrays (spreadsheet and
// graphic) and the interface theme's colour tokens (rich document and
// graphic). A contract's copy is its own: a reference resolves only among the
// definitions of the contract that holds it.
#include "document/contracts/catalog_source.h"

namespace velmar::catalog {

namespace {

const Definition kShared[] = {
    {"number", "{any-of [{type :int}, {ref decimal}]}"},
    {"decimal", "{content {tuple [{type :int}, {type :int}], type :seq}, tag 4, type :tagged}"},
    {"symbol", "{content {min 1, type :text}, tag 70100, type :tagged}"},
    {"reference", "{content {min 1, type :text}, tag 70103, type :tagged}"},
    {"timestamp", "{content {min 1, type :text}, tag 70106, type :tagged}"},
    {"external-reference",
     "{tag 70101, type :tagged, content {type :seq, tuple [{tuple [{enum [:external]}], type :seq}, "
     "{ref reference}]}}"},
    {"declaration", "{any-of [{ref reference}, {ref external-reference}]}"},
    {"hash",
     "{tag 70104, type :tagged, content {tuple [{min 1, type :text}, {min 1, type :bytes}], type :seq}}"},
    {"integer-array",
     "{any-of [{content {type :bytes}, tag 64, type :tagged}, {content {type :bytes}, tag 65, "
     "type :tagged}, {content {type :bytes}, tag 66, type :tagged}, {content {type :bytes}, tag 67, "
     "type :tagged}, {content {type :bytes}, tag 72, type :tagged}, {content {type :bytes}, tag 73, "
     "type :tagged}, {content {type :bytes}, tag 74, type :tagged}, {content {type :bytes}, tag 75, "
     "type :tagged}]}"},
    {"@vocab/ui/v0#colour-token",
     "{enum [:surface, :surface-variant, :on-surface, :muted, :accent, :on-accent, :danger, :warning, "
     ":success, :info, :border]}"},
};

}  // namespace

const std::span<const Definition> kSharedDefinitions = kShared;

}  // namespace velmar::catalog
