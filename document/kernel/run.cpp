// The document library's entry for host values.
#include "document/velmar.h"
#include "value/runtime.h"

namespace velmar {

rt::Value run(const rt::Value& arguments) { return rt::r_export(f_velmar(rt::r_import(arguments))); }

}  // namespace velmar
