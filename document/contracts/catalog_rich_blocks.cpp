// The rich-document contract: the catalog entry, the order of its 99
// definitions and its 86 diagnostic codes, and the definitions of the
// document's top level and of its blocks: the root `keys`, metadata and
// locale, the three shapes of a block, the `block-keys` family of 20 block
// kinds, code lines, figure sources, column layouts, derived blocks, the
// `check-keys` family of the document's own checks, and variants.
#include "document/contracts/catalog.h"
#include "document/contracts/catalog_source.h"

namespace velmar::catalog {

namespace {

// Supplies the block half of the rich-document contract as name and rule-literal pairs, and
// assembles the source object that joins these pairs with the run and format tables. A rule points
// to another through `ref` by name, so a chain such as `block`, `kernel-block`, `block-tree`,
// `entry` can lead back to `block`, and a rule here can lean on one from another table, as
// `column-keys` does on `border-keys`. The arrays are constant data with static storage, and the
// exported span and the source object refer to them. A definition added here also needs its name
// in kOrder, which fixes the sequence independently of this table.
const Definition kBlocks[] = {
    {"keys",
     "{closed true, type :map, fields {"
     " at {ref timestamp},"
     " attachments {type :map, values {ref attachment-keys}},"
     " bibliography {type :map, values {ref bibliography-entry-keys}},"
     " checks {items {ref check-keys}, min 1, type :seq},"
     " citations {ref citation-keys},"
     " conforms {ref declaration},"
     " content {items {ref block}, type :seq},"
     " defaults {ref properties},"
     " derived {type :map, values {ref derived-block-keys}},"
     " doc {type :text},"
     " flow {enum [:paginated, :reflowable]},"
     " fonts {type :map, values {ref font-keys}},"
     " inks {type :map, values {ref ink-keys}},"
     " intents {type :map, values {type :map}},"
     " locale {ref locale-keys},"
     " metadata {ref metadata-keys},"
     " narration {type :map, values {ref narration-keys}},"
     " notes {type :map, values {ref note-keys}},"
     " numbering {type :map, values {ref numbering-keys}},"
     " pages {type :map, values {ref page-keys}},"
     " requires {items {ref symbol}, min 1, type :seq},"
     " resources {type :map, values {ref resource-keys}},"
     " signatures {items {ref signature-keys}, min 1, type :seq},"
     " source {ref source-keys},"
     " state {type :map, values {type :map}},"
     " status {enum [:draft, :provisional, :final, :superseded]},"
     " styles {type :map, values {ref style-keys}},"
     " targets {items {ref declaration}, min 1, type :seq},"
     " title {min 1, type :text},"
     " types {type :map, values {type :map}},"
     " uses {items {ref declaration}, min 1, type :seq},"
     " variants {type :map, values {ref variant-keys}}"
     "}, required [conforms, title, status, at, locale, flow, defaults]}"},
    {"metadata-keys",
     "{closed true, type :map, fields {"
     " author {min 1, type :text},"
     " contributors {items {ref contributor-keys}, min 1, type :seq},"
     " follows {ref reference},"
     " identifier {min 1, type :text},"
     " keywords {items {min 1, type :text}, min 1, type :seq},"
     " published {ref timestamp},"
     " rights {min 1, type :text},"
     " subject {min 1, type :text}"
     "}}"},
    {"locale-keys",
     "{closed true, required [language, direction], type :map, fields {"
     " direction {enum [:ltr, :rtl]},"
     " language {min 1, type :text}"
     "}}"},
    {"block",
     "{any-of [{ref kernel-block}, {ref derived-use-keys}, {tag 70101, type :tagged, content {type :seq, "
     "tuple [{ref row-identity}, {any-of [{ref kernel-block}, {ref derived-use-keys}]}]}}]}"},
    {"kernel-block", "{all-of [{ref block-keys}, {ref block-tree}]}"},
    {"block-tree",
     "{type :map, fields {"
     " children {items {ref entry}, type :seq},"
     " instead {items {ref block}, type :seq}"
     "}}"},
    {"entry", "{any-of [{ref block}, {type :text}, {ref runs}]}"},
    {"row-identity", "{items {ref identifier}, max 1, min 1, type :seq}"},
    {"identifier", "{content {min 1, type :text}, tag 70102, type :tagged}"},
    {"block-keys",
     "{any-of [{ref block-keys/section}, {ref block-keys/group}, {ref block-keys/paragraph}, "
     "{ref block-keys/quotation}, {ref block-keys/code}, {ref block-keys/list}, "
     "{ref block-keys/list-item}, {ref block-keys/definition-list}, {ref block-keys/term}, "
     "{ref block-keys/definition}, {ref block-keys/table}, {ref block-keys/table-row}, "
     "{ref block-keys/table-cell}, {ref block-keys/table-header}, {ref block-keys/figure}, "
     "{ref block-keys/caption}, {ref block-keys/separator}, {ref block-keys/form}, "
     "{ref block-keys/contents}, {ref block-keys/include}]}"},
    {"block-keys/section",
     "{closed true, required [block, name, children], type :map, fields {"
     " block {enum [:section]},"
     " children {type :seq},"
     " format {ref properties},"
     " instead {type :seq},"
     " master {ref reference},"
     " name {ref runs},"
     " numbering {ref reference},"
     " only-when {ref variant-selection},"
     " requires {items {ref symbol}, min 1, type :seq},"
     " role {ref symbol},"
     " style {ref reference}"
     "}}"},
    {"block-keys/group",
     "{closed true, required [block, children], type :map, fields {"
     " block {enum [:group]},"
     " children {type :seq},"
     " format {ref properties},"
     " instead {type :seq},"
     " only-when {ref variant-selection},"
     " requires {items {ref symbol}, min 1, type :seq},"
     " style {ref reference}"
     "}}"},
    {"block-keys/paragraph",
     "{closed true, required [block, content], type :map, fields {"
     " block {enum [:paragraph]},"
     " content {ref runs},"
     " format {ref properties},"
     " instead {type :seq},"
     " only-when {ref variant-selection},"
     " requires {items {ref symbol}, min 1, type :seq},"
     " style {ref reference}"
     "}}"},
    {"block-keys/quotation",
     "{closed true, required [block, children, source], type :map, fields {"
     " block {enum [:quotation]},"
     " children {type :seq},"
     " format {ref properties},"
     " instead {type :seq},"
     " only-when {ref variant-selection},"
     " requires {items {ref symbol}, min 1, type :seq},"
     " source {ref runs},"
     " style {ref reference}"
     "}}"},
    {"block-keys/code",
     "{closed true, required [block, lines], type :map, fields {"
     " block {enum [:code]},"
     " description {ref runs},"
     " format {ref properties},"
     " instead {type :seq},"
     " lines {items {ref code-line}, type :seq},"
     " only-when {ref variant-selection},"
     " requires {items {ref symbol}, min 1, type :seq},"
     " style {ref reference}"
     "}}"},
    {"block-keys/list",
     "{closed true, required [block, children], type :map, fields {"
     " block {enum [:list]},"
     " children {type :seq},"
     " continues {ref reference},"
     " format {ref properties},"
     " instead {type :seq},"
     " numbering {ref reference},"
     " only-when {ref variant-selection},"
     " requires {items {ref symbol}, min 1, type :seq},"
     " style {ref reference}"
     "}}"},
    {"block-keys/list-item",
     "{closed true, required [block], type :map, fields {"
     " block {enum [:list-item]},"
     " children {type :seq},"
     " content {ref runs},"
     " format {ref properties},"
     " instead {type :seq},"
     " only-when {ref variant-selection},"
     " requires {items {ref symbol}, min 1, type :seq},"
     " style {ref reference}"
     "}}"},
    {"block-keys/definition-list",
     "{closed true, required [block, children], type :map, fields {"
     " block {enum [:definition-list]},"
     " children {type :seq},"
     " format {ref properties},"
     " instead {type :seq},"
     " only-when {ref variant-selection},"
     " requires {items {ref symbol}, min 1, type :seq},"
     " style {ref reference}"
     "}}"},
    {"block-keys/term",
     "{closed true, required [block, content], type :map, fields {"
     " block {enum [:term]},"
     " content {ref runs},"
     " format {ref properties},"
     " instead {type :seq},"
     " only-when {ref variant-selection},"
     " requires {items {ref symbol}, min 1, type :seq},"
     " style {ref reference}"
     "}}"},
    {"block-keys/definition",
     "{closed true, required [block], type :map, fields {"
     " block {enum [:definition]},"
     " children {type :seq},"
     " content {ref runs},"
     " format {ref properties},"
     " instead {type :seq},"
     " only-when {ref variant-selection},"
     " requires {items {ref symbol}, min 1, type :seq},"
     " style {ref reference}"
     "}}"},
    {"block-keys/table",
     "{closed true, required [block, name, children], type :map, fields {"
     " block {enum [:table]},"
     " children {type :seq},"
     " description {ref runs},"
     " format {ref properties},"
     " instead {type :seq},"
     " name {ref runs},"
     " only-when {ref variant-selection},"
     " requires {items {ref symbol}, min 1, type :seq},"
     " style {ref reference}"
     "}}"},
    {"block-keys/table-row",
     "{closed true, required [block, children], type :map, fields {"
     " block {enum [:table-row]},"
     " children {type :seq},"
     " format {ref properties},"
     " instead {type :seq},"
     " only-when {ref variant-selection},"
     " requires {items {ref symbol}, min 1, type :seq},"
     " style {ref reference},"
     " repeat {any-of [{type :bool}, {enum [:header, :footer]}]}"
     "}}"},
    {"block-keys/table-cell",
     "{closed true, required [block], type :map, fields {"
     " block {enum [:table-cell]},"
     " children {type :seq},"
     " content {ref runs},"
     " format {ref properties},"
     " headers {items {ref reference}, min 1, type :seq},"
     " instead {type :seq},"
     " only-when {ref variant-selection},"
     " requires {items {ref symbol}, min 1, type :seq},"
     " span {ref span-keys},"
     " style {ref reference}"
     "}}"},
    {"block-keys/table-header",
     "{closed true, required [block, scope], type :map, fields {"
     " block {enum [:table-header]},"
     " children {type :seq},"
     " content {ref runs},"
     " format {ref properties},"
     " instead {type :seq},"
     " only-when {ref variant-selection},"
     " requires {items {ref symbol}, min 1, type :seq},"
     " scope {enum [:column, :row]},"
     " span {ref span-keys},"
     " style {ref reference}"
     "}}"},
    {"block-keys/figure",
     "{closed true, required [block, source], type :map, fields {"
     " block {enum [:figure]},"
     " children {type :seq},"
     " crop {ref edge-lengths},"
     " decorative {type :bool},"
     " description {ref runs},"
     " format {ref properties},"
     " instead {type :seq},"
     " name {ref runs},"
     " only-when {ref variant-selection},"
     " poster {ref reference},"
     " requires {items {ref symbol}, min 1, type :seq},"
     " rotate {enum [:none, :quarter-start, :quarter-end, :half]},"
     " source {ref figure-source},"
     " style {ref reference},"
     " transcript {ref reference}"
     "}}"},
    {"block-keys/caption",
     "{closed true, required [block, content], type :map, fields {"
     " block {enum [:caption]},"
     " content {ref runs},"
     " format {ref properties},"
     " instead {type :seq},"
     " only-when {ref variant-selection},"
     " requires {items {ref symbol}, min 1, type :seq},"
     " style {ref reference}"
     "}}"},
    {"block-keys/separator",
     "{closed true, required [block], type :map, fields {"
     " block {enum [:separator]},"
     " format {ref properties},"
     " instead {type :seq},"
     " only-when {ref variant-selection},"
     " requires {items {ref symbol}, min 1, type :seq},"
     " style {ref reference}"
     "}}"},
    {"block-keys/form",
     "{closed true, required [block, name, children, controls], type :map, fields {"
     " block {enum [:form]},"
     " children {type :seq},"
     " controls {min 1, type :map, values {type :map}},"
     " format {ref properties},"
     " instead {type :seq},"
     " name {ref runs},"
     " only-when {ref variant-selection},"
     " requires {items {ref symbol}, min 1, type :seq},"
     " style {ref reference}"
     "}}"},
    {"block-keys/contents",
     "{closed true, required [block, over], type :map, fields {"
     " block {enum [:contents]},"
     " depth {min 1, type :int},"
     " format {ref properties},"
     " from {ref reference},"
     " instead {type :seq},"
     " numbering {ref reference},"
     " of {ref reference},"
     " only-when {ref variant-selection},"
     " requires {items {ref symbol}, min 1, type :seq},"
     " style {ref reference},"
     " over {enum [:sections, :figures, :tables, :notes, :landmarks, :bibliography]}"
     "}}"},
    {"block-keys/include",
     "{closed true, required [block, of-document], type :map, fields {"
     " block {enum [:include]},"
     " format {ref properties},"
     " fragment {ref reference},"
     " instead {type :seq},"
     " of-document {ref external-reference},"
     " only-when {ref variant-selection},"
     " requires {items {ref symbol}, min 1, type :seq},"
     " style {ref reference}"
     "}}"},
    {"code-line", "{any-of [{type :text}, {items {ref run}, type :seq}]}"},
    {"figure-source",
     "{any-of [{ref reference}, {fields {scene {type :seq}, space {type :map}}, required [space, scene], "
     "type :map}]}"},
    {"column-keys",
     "{closed true, required [count, gap], type :map, fields {"
     " count {min 1, type :int},"
     " gap {ref length},"
     " rule {ref border-keys},"
     " widths {items {any-of [{ref length}, {ref number}]}, min 1, type :seq}"
     "}}"},
    {"derived-block-keys",
     "{closed true, required [doc, body], type :map, fields {"
     " body {items {ref block}, type :seq},"
     " doc {min 1, type :text},"
     " parameters {type :map}"
     "}}"},
    {"derived-use-keys",
     "{closed true, required [block], type :map, fields {"
     " block {ref reference},"
     " format {ref properties},"
     " instead {items {ref block}, type :seq},"
     " only-when {ref variant-selection},"
     " requires {items {ref symbol}, min 1, type :seq},"
     " style {ref reference},"
     " with {type :map}"
     "}}"},
    {"check-keys",
     "{any-of [{ref check-keys/expect-tree}, {ref check-keys/expect-format}, {ref check-keys/expect-page}, "
     "{ref check-keys/expect-refused}]}"},
    {"check-keys/expect-tree",
     "{closed true, required [check, doc, at, node], type :map, fields {"
     " at {ref reference},"
     " check {enum [:expect-tree]},"
     " doc {min 1, type :text},"
     " node {type :map},"
     " variants {items {ref variant-name}, type :seq}"
     "}}"},
    {"check-keys/expect-format",
     "{closed true, required [check, doc, at, properties], type :map, fields {"
     " at {ref reference},"
     " check {enum [:expect-format]},"
     " doc {min 1, type :text},"
     " properties {ref properties},"
     " variants {items {ref variant-name}, type :seq}"
     "}}"},
    {"check-keys/expect-page",
     "{closed true, required [check, doc, at, page], type :map, fields {"
     " at {ref reference},"
     " check {enum [:expect-page]},"
     " doc {min 1, type :text},"
     " page {min 1, type :int},"
     " variants {items {ref variant-name}, type :seq}"
     "}}"},
    {"check-keys/expect-refused",
     "{closed true, required [check, doc, document], type :map, fields {"
     " check {enum [:expect-refused]},"
     " doc {min 1, type :text},"
     " document {type :map},"
     " error {any-of [{min 1, type :text}, {ref symbol}]},"
     " variants {items {ref variant-name}, type :seq}"
     "}}"},
    {"variant-keys",
     "{closed true, required [doc, default], type :map, fields {"
     " default {type :bool},"
     " doc {min 1, type :text},"
     " excludes {items {ref variant-name}, min 1, type :seq}"
     "}}"},
    {"variant-name", "{any-of [{ref reference}, {ref symbol}, {min 1, type :text}]}"},
    {"variant-selection", "{any-of [{ref variant-name}, {items {ref variant-name}, min 1, type :seq}]}"},
};

// The order of the contract's definitions, which belongs to its value.
const std::string_view kOrder[] = {
    "colour-or-none", "family", "length-or-edges", "logical-edge", "number", "row-identity", "runs",
    "weight", "@vocab/ui/v0#colour-token", "attachment-keys", "bibliography-entry-keys", "block",
    "block-keys", "block-keys/caption", "block-keys/code", "block-keys/contents", "block-keys/definition",
    "block-keys/definition-list", "block-keys/figure", "block-keys/form", "block-keys/group",
    "block-keys/include", "block-keys/list", "block-keys/list-item", "block-keys/paragraph",
    "block-keys/quotation", "block-keys/section", "block-keys/separator", "block-keys/table",
    "block-keys/table-cell", "block-keys/table-header", "block-keys/table-row", "block-keys/term",
    "block-tree", "border-keys", "check-keys", "check-keys/expect-format", "check-keys/expect-page",
    "check-keys/expect-refused", "check-keys/expect-tree", "citation-keys", "code-line", "colour",
    "column-keys", "contributor-keys", "decimal", "declaration", "decoration-keys", "derived-block-keys",
    "derived-use-keys", "destination", "edge-lengths", "entry", "extent-keys", "external-reference",
    "face-keys", "figure-source", "font-keys", "hash", "identifier", "initial-letter-keys", "ink-keys",
    "kernel-block", "keys", "length", "line-number-keys", "locale-keys", "metadata-keys", "narration-keys",
    "narration-span-keys", "note-keys", "numbering-keys", "page-keys", "properties", "reference",
    "resource-keys", "run", "run-keys", "run-keys/break", "run-keys/cite", "run-keys/field",
    "run-keys/image", "run-keys/link", "run-keys/marker", "run-keys/note", "run-keys/reference",
    "run-keys/ruby", "run-keys/tab", "run-keys/text", "signature-keys", "source-keys", "span-keys",
    "style-keys", "symbol", "tab-keys", "timestamp", "variant-keys", "variant-name", "variant-selection",
};

// No function raises these codes; they name the vocabulary's checks beyond the contract.
const std::string_view kCodes[] = {
    "required-key", "property-value", "not-a-block", "not-a-run", "unknown-block", "unknown-run-kind",
    "unknown-property", "key-not-for-block", "key-not-for-run", "property-as-key", "property-applies-to",
    "child-refused", "run-only-text", "code-line", "content-or-children", "plain-written-long",
    "entry-one-string", "authored-derived", "length-no-unit", "float-refused", "logical-edges",
    "resolution-total", "pages-and-flow", "page-reference-reflowable", "note-placement", "style-undeclared",
    "style-applies-to", "based-on-undeclared", "based-on-cycle", "family-undeclared", "font-stack",
    "font-no-licence", "face-carrier", "face-digest", "digest-mismatch", "embedded-fonts-none",
    "axes-refused", "ink-undeclared", "ink-no-fallback", "resource-undeclared", "resource-unused",
    "attachment", "figure-name", "figure-source", "scene-path-reference", "role-value", "master",
    "master-collision", "marks-no-bleed", "numbering-undeclared", "numbering-incomplete", "continues",
    "contents-entries", "contents-of", "contents-empty", "table-ragged", "table-overlap", "table-repeat",
    "headers", "destination", "destination-external-qualifier", "destination-path",
    "destination-unresolved", "fragment-unresolved", "derived-destination-position", "identifier-collision",
    "identifier-reserved", "cite", "bibliography", "ruby", "narration-span", "variant-undeclared",
    "variant-excluded", "include-unresolved", "include-style", "derived-cycle", "form-controls",
    "field-form", "control-role", "state-binding", "inferred-not-final", "signature", "capability-refused",
    "licence-refused", "resolution-refused", "check-failed",
};

}  // namespace

// The array sits in the unnamed namespace and cannot be named from another source file; this span
// is its way out. A const at namespace scope has internal linkage unless an earlier declaration
// makes it extern, so such a declaration must be visible before this line for other files to link
// to it. The length is taken from the array, so a new entry needs no count changed here.
const std::span<const Definition> kRichBlockDefinitions = kBlocks;

// Builds the source object on the first call and returns a reference to that same object on later
// ones, so callers may keep the reference for as long as the program runs normal code.
// Initialisation of a local static is guarded by the language, which makes concurrent first calls
// build it once. Waiting for the first call also matters because two of the spans may be defined
// in other source files: a namespace-scope object built at startup could copy a span before its
// own file had set it.
const ContractSource& rich_document_source() {
  // The array is static because the source object may keep a view of it, and a view of an
  // automatic array would dangle once the function returned. The elements are spans, so the
  // definitions themselves are not copied. The group order here is not the contract's order:
  // `keys` opens the first group but stands between `kernel-block` and `length` in kOrder, and
  // `colour-or-none`, which comes from the last group, is the first name there. A table left out
  // of this list would leave names in kOrder with no definition behind them.
  static const std::span<const Definition> groups[] = {kRichBlockDefinitions, kRichRunDefinitions,
                                                       kRichFormatDefinitions};
  // The initialisers are matched by position. kOrder and kCodes are both arrays of string views,
  // so exchanging them could still compile while making the codes pass for definition names. The
  // long hexadecimal text is a fixed constant and is not computed from the tables here, so editing
  // a literal, the order or the codes does not change it. Each name in kOrder must match the
  // spelling in its table exactly, including long ones such as `@vocab/ui/v0#colour-token`,
  // because the two are tied by text alone.
  static const ContractSource source{
      kRichDocumentVocabulary,
      "2682dd039242f9bed10e4c570308201c8c8666d695f383c5a8a16df466b275cc",
      groups, kOrder, kCodes};
  // The reference is good after the return because the object has static storage. A caller that
  // copies the object would still depend on the same static arrays for whatever views it holds.
  return source;
}

}  // namespace velmar::catalog
