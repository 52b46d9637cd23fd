// The bound on an archive's central directory, tested on the archive's own
// bytes before libzip opens it. libzip keeps every directory entry in
// memory as it opens an archive, and it reads entries for as long as the
// directory's recorded size has bytes left, whatever the end record's count
// says; so both the count and the recorded size of every directory libzip
// could take are bounded first, and the headers inside each are counted.
#pragma once

#include <zip.h>

#include <cstdint>

#include "storage/package/package_parts.h"

namespace storage::package_internal {

// Raises FormatError kDocumentTooLarge when an end record that libzip could
// take (any complete one in the archive's last 65,577 bytes, and the ZIP64
// end record its locator names) counts more entries than the limit, records
// a directory larger than the limit, or records a directory that holds more
// entries than the limit. `size` is the source's size; the source is opened
// and closed again. Raises kNotOfficeDocument when the source cannot be read.
void checkDirectory(zip_source_t* source, uint64_t size, const UnpackLimits& limits);

}  // namespace storage::package_internal
