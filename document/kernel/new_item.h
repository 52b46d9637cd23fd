// New items: the first document of a workspace item of kind "document",
// "spreadsheet" or "graphic". Its one subject is built key by key through
// the construction contract of its vocabulary (a hook), so a new item
// conforms before it is ever saved. Nothing random and no clock: the same arguments give the
// same document.
#pragma once

#include "value/value.h"

namespace velmar {

// {subject id: the begin subject of the vocabulary with every key of
// `content` set through the construction contract} (f_vc_create).
using CreateSubject = rt::Value (*)(const rt::Value& subject_id, const rt::Value& vocabulary,
                                    const rt::Value& content);

// [kind, title, timestamp] → {subject id: subject}; the title 1 to 160 code
// points, the kind one of the three.
rt::Value f_vk_new_item(const rt::Value& kind, const rt::Value& title, const rt::Value& timestamp,
                        CreateSubject create);

// The content of a new subject before the contract sees it: title, status
// and at, then the keys of the kind, in this order.
rt::Value new_item_content(const rt::Value& kind, const rt::Value& title, const rt::Value& timestamp);

}  // namespace velmar
