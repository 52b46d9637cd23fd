// The document merge library: three-way merge of value-node documents under
// merge policies. f_document_merge is its one entry (["encode", node],
// ["decode", bytes], ["display", path], ["lookup", value, path], and the
// round commands "merge", "resolve" and "resume"); run is the same entry for
// host values. Everything is pure: no clock, no files, nothing kept between
// calls, and no list the caller gave is changed.
#pragma once

#include "value/value.h"

namespace document_merge {

// [command, arguments...] -> the command's result.
rt::Value f_document_merge(const rt::Value& request);
// r_import -> f_document_merge -> r_export (every integer a big integer).
rt::Value run(const rt::Value& arguments);
// f_document_merge on runtime values, the result unchanged.
rt::Value runNative(const rt::Value& value);
rt::Value toNative(const rt::Value& host);    // r_import
rt::Value fromNative(const rt::Value& value);  // r_export

}  // namespace document_merge
