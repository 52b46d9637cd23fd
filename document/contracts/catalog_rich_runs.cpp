// The rich-document contract's inline content and the records its root
// keeps beside the content: runs and the `run-keys` family of 11 run kinds,
// destinations, notes, citation settings, bibliography entries and their
// contributors, resources, attachments, narrations, signatures, the source
// record and table-cell spans.
#include "document/contracts/catalog_source.h"

namespace velmar::catalog {

namespace {

// Holds the rules for inline content and its companion records as plain text; nothing here parses
// or validates them. Each entry pairs a name with a rule, and a rule reaches another one through
// `{ref name}`. Inline content enters at `runs`, goes to `run` for each item and, unless the item
// is plain text, on to one of the alternatives of `run-keys`. Links, ruby and image names lead
// back to `runs`, so the rules are recursive and cannot be expanded in full ahead of a value. The
// span at the end hands the table to the contract's source.
const Definition kRuns[] = {
    {"runs", "{items {ref run}, type :seq}"},
    {"run",
     "{any-of [{type :text}, {ref run-keys}, {tag 70101, type :tagged, content {tuple [{ref row-identity}, "
     "{ref run-keys}], type :seq}}]}"},
    {"run-keys",
     "{any-of [{ref run-keys/text}, {ref run-keys/link}, {ref run-keys/reference}, {ref run-keys/note}, "
     "{ref run-keys/image}, {ref run-keys/field}, {ref run-keys/break}, {ref run-keys/marker}, "
     "{ref run-keys/tab}, {ref run-keys/ruby}, {ref run-keys/cite}]}"},
    {"run-keys/text",
     "{closed true, required [kind, text], type :map, fields {"
     " actual-text {type :text},"
     " expansion {type :text},"
     " format {ref properties},"
     " kind {enum [:text]},"
     " language {min 1, type :text},"
     " style {ref reference},"
     " text {type :text}"
     "}}"},
    {"run-keys/link",
     "{closed true, required [kind, content, to], type :map, fields {"
     " content {ref runs},"
     " format {ref properties},"
     " fragment {ref reference},"
     " kind {enum [:link]},"
     " language {min 1, type :text},"
     " style {ref reference},"
     " to {ref destination}"
     "}}"},
    {"run-keys/reference",
     "{closed true, required [kind, to], type :map, fields {"
     " format {ref properties},"
     " kind {enum [:reference]},"
     " language {min 1, type :text},"
     " style {ref reference},"
     " to {ref destination}"
     "}}"},
    {"run-keys/note",
     "{closed true, required [kind, to], type :map, fields {"
     " format {ref properties},"
     " kind {enum [:note]},"
     " language {min 1, type :text},"
     " style {ref reference},"
     " to {ref destination}"
     "}}"},
    {"run-keys/image",
     "{closed true, required [kind, source], type :map, fields {"
     " actual-text {type :text},"
     " crop {ref edge-lengths},"
     " decorative {type :bool},"
     " format {ref properties},"
     " kind {enum [:image]},"
     " language {min 1, type :text},"
     " name {ref runs},"
     " rotate {enum [:none, :quarter-start, :quarter-end, :half]},"
     " source {ref figure-source},"
     " style {ref reference}"
     "}}"},
    {"run-keys/field",
     "{closed true, required [kind, field], type :map, fields {"
     " field {ref reference},"
     " format {ref properties},"
     " kind {enum [:field]},"
     " language {min 1, type :text},"
     " style {ref reference}"
     "}}"},
    {"run-keys/break",
     "{closed true, required [kind], type :map, fields {"
     " format {ref properties},"
     " kind {enum [:break]},"
     " language {min 1, type :text},"
     " style {ref reference}"
     "}}"},
    {"run-keys/marker",
     "{closed true, required [kind, text, for], type :map, fields {"
     " for {enum [:running-head, :sort, :index]},"
     " format {ref properties},"
     " kind {enum [:marker]},"
     " language {min 1, type :text},"
     " style {ref reference},"
     " text {type :text}"
     "}}"},
    {"run-keys/tab",
     "{closed true, required [kind], type :map, fields {"
     " format {ref properties},"
     " kind {enum [:tab]},"
     " language {min 1, type :text},"
     " style {ref reference}"
     "}}"},
    {"run-keys/ruby",
     "{closed true, required [kind, base, reading], type :map, fields {"
     " base {ref runs},"
     " format {ref properties},"
     " kind {enum [:ruby]},"
     " language {min 1, type :text},"
     " reading {ref runs},"
     " style {ref reference}"
     "}}"},
    {"run-keys/cite",
     "{closed true, required [kind, to], type :map, fields {"
     " format {ref properties},"
     " kind {enum [:cite]},"
     " language {min 1, type :text},"
     " locator {min 1, type :text},"
     " style {ref reference},"
     " to {ref destination}"
     "}}"},
    {"destination", "{any-of [{ref reference}, {min 1, type :text}, {ref external-reference}]}"},
    {"note-keys",
     "{closed true, required [doc, children], type :map, fields {"
     " children {items {ref block}, type :seq},"
     " doc {min 1, type :text},"
     " numbering {ref reference}"
     "}}"},
    {"citation-keys",
     "{closed true, required [style, sort], type :map, fields {"
     " ibid {type :bool},"
     " numbering {ref reference},"
     " sort {enum [:appearance, :author]},"
     " style {enum [:numeric, :author-date, :note]}"
     "}}"},
    {"bibliography-entry-keys",
     "{closed true, required [kind, title, contributors], type :map, fields {"
     " accessed {ref timestamp},"
     " container {ref runs},"
     " contributors {items {ref contributor-keys}, min 1, type :seq},"
     " doc {type :text},"
     " identifier {min 1, type :text},"
     " publisher {min 1, type :text},"
     " title {ref runs},"
     " url {min 1, type :text},"
     " year {type :int},"
     " kind {enum [:book, :chapter, :article, :thesis, :report, :standard, :legislation, :web, "
     ":manuscript]},"
     " locators {type :map, values {any-of [{type :text}, {type :int}]}}"
     "}}"},
    {"contributor-keys",
     "{closed true, required [name, role], type :map, fields {"
     " affiliation {min 1, type :text},"
     " identifier {min 1, type :text},"
     " name {min 1, type :text},"
     " role {enum [:author, :editor, :translator, :illustrator, :photographer, :reviewer, :typesetter, "
     ":publisher]}"
     "}}"},
    {"resource-keys",
     "{closed true, required [doc, media-type, digest], type :map, fields {"
     " bytes {min 1, type :bytes},"
     " digest {ref hash},"
     " doc {min 1, type :text},"
     " extent {ref extent-keys},"
     " external {ref declaration},"
     " media-type {min 3, type :text},"
     " resolution {min 1, type :int}"
     "}}"},
    {"attachment-keys",
     "{closed true, required [doc, resource, filename], type :map, fields {"
     " doc {min 1, type :text},"
     " filename {min 1, type :text},"
     " relation {enum [:source, :data, :alternative, :supplement]},"
     " resource {ref reference}"
     "}}"},
    {"narration-keys",
     "{closed true, required [doc, source, spans], type :map, fields {"
     " doc {min 1, type :text},"
     " language {min 1, type :text},"
     " source {ref reference},"
     " spans {items {ref narration-span-keys}, min 1, type :seq}"
     "}}"},
    {"narration-span-keys",
     "{closed true, required [at, start, end], type :map, fields {"
     " at {ref reference},"
     " end {ref number},"
     " start {ref number}"
     "}}"},
    {"signature-keys",
     "{closed true, required [algorithm, key, value, covers], type :map, fields {"
     " algorithm {enum [:ed25519]},"
     " at {ref timestamp},"
     " covers {ref hash},"
     " key {ref hash},"
     " value {min 1, type :bytes},"
     " by {any-of [{min 1, type :text}, {ref contributor-keys}]},"
     " custody {enum [:sovereign, :escrowed, :custodial, :threshold]}"
     "}}"},
    {"source-keys",
     "{closed true, required [doc, file, digest, tool, method], type :map, fields {"
     " bytes {min 0, type :int},"
     " digest {ref hash},"
     " doc {min 1, type :text},"
     " file {min 1, type :text},"
     " method {enum [:stated, :inferred]},"
     " tool {min 1, type :text},"
     " inferred {items {type :map, values {type :text}}, min 1, type :seq}"
     "}}"},
    {"span-keys", "{closed true, type :map, fields {columns {min 1, type :int}, rows {min 1, type :int}}}"},
};

}  // namespace

// The header's `extern` declaration gives this constant external linkage. A `const` at namespace
// scope is otherwise private to its file, so without that include the other files would fail to
// link against it. The span stores just a pointer and a length into `kRuns`, which has static
// storage and so outlives every user. The length is taken from the array, so a new entry needs no
// count changed here. Names that the rules use but this table does not define, such as `block`,
// `properties` and `figure-source`, have to come from another group of the same contract.
const std::span<const Definition> kRichRunDefinitions = kRuns;

}  // namespace velmar::catalog
